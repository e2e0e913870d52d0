// The save's steps for the web page's copy of the program, on the one file
// it has, kept in memory. The page starts a new program for each run, so the
// name is free at the first look, as in a fresh directory where every step
// is able; a later save of the same run replaces the file, as anywhere.
#include <new>
#include <optional>

#include "platform/page_files.h"
#include "platform/platform.h"

namespace {

std::optional<std::string>& design() {
  static std::optional<std::string> file;
  return file;
}

}  // namespace

namespace page_files {

const std::string* saved() noexcept {
  return design() ? &*design() : nullptr;
}

}  // namespace page_files

namespace platform {

struct save_file {
  bool made = false;
  std::string fresh;    // the new file's content
  std::string earlier;  // what read_back kept, to be put back
};

save_file* look(const char*, save_facts& seen) noexcept {
  save_file* file = new (std::nothrow) save_file;
  if (file == nullptr) return nullptr;
  file->made = !design();
  if (file->made) design().emplace();
  seen = save_facts{};
  seen.opened = seen.facts_held = seen.one_name = seen.own = seen.directory_held = true;
  seen.kind = file_kind::regular;
  seen.made = file->made;
  return file;
}

bool open_reader(save_file&) noexcept {
  return true;
}

bool write_through(save_file&, const char* data, std::size_t size) noexcept {
  design()->append(data, size);
  return true;
}

bool close_through(save_file&) noexcept {
  return true;
}

step make_new(save_file& file, bool) noexcept {
  file.fresh.clear();
  return step::done;
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  file.fresh.assign(data, size);
  return true;
}

step lock(save_file&) noexcept {
  return step::done;
}

void unlock(save_file&) noexcept {}

void pause() noexcept {}

step put_new(save_file& file) noexcept {
  design()->swap(file.fresh);
  return step::done;
}

bool flush_directory(save_file&) noexcept {
  return true;
}

bool drop_new(save_file& file) noexcept {
  file.fresh.clear();
  return true;
}

void drop_made(save_file& file) noexcept {
  if (file.made) design().reset();
}

bool name_gone(save_file&) noexcept {
  return false;
}

bool read_back(save_file& file, std::size_t) noexcept {
  file.earlier = *design();
  return true;
}

bool write_at_start(save_file&, const char* data, std::size_t size) noexcept {
  design()->assign(data, size);
  return true;
}

bool put_back(save_file& file) noexcept {
  *design() = file.earlier;
  return true;
}

void release(save_file* file) noexcept {
  delete file;
}

}  // namespace platform
