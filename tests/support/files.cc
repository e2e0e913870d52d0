/*
 * Gives tests throwaway directories on the real file system and whole-file helpers to use in them.
 * A scratch directory moves the whole process into a temporary one, so relative paths land there
 * until it ends. Failing to make a directory throws, while teardown drops the error codes it
 * collects.
 */
#include "files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

temporary_directory::temporary_directory() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("vd-test-" + std::to_string(random()));
    std::error_code failed;
    // False without an error when the name is already taken, so a directory that exists is never
    // adopted; another number is tried.
    if (fs::create_directory(candidate, failed)) {
      // Open to everyone, so that a test can run the program as another user.
      fs::permissions(candidate, fs::perms::all, failed);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

temporary_directory::~temporary_directory() {
  std::error_code ignored;
  // Let the test's own locked directories be emptied too.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Changing permissions follows links, so a link is skipped to spare its target outside the
    // tree.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

scratch_directory::scratch_directory() : previous_(fs::current_path().string()) {
  fs::current_path(directory_.path());
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  // Runs before directory_ is destroyed, so the process has left the directory when it is removed.
  fs::current_path(previous_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings out a buffered write's failure, which the stream's destructor would
  // swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // A status that cannot be determined also counts as existing.
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}
