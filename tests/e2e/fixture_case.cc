/*
 * Loads test cases from directories under VD_CASES_DIR, runs the program on them and writes a
 * run's results back as the new expectation. read_fixture() turns a name into a fixture_case,
 * run_fixture() turns that and an input into a fixture_run, and write_fixture() stores such a run
 * under the case's name. The directories are all that reading and writing share.
 */
#include "fixture_case.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path directory_of(const std::string& name) {
  return fs::path(VD_CASES_DIR) / name;
}

std::optional<std::string> optional_file(const fs::path& path) {
  if (!exists(path.string())) return std::nullopt;
  return read_file(path.string());
}

}  // namespace

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(VD_CASES_DIR)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

fixture_case read_fixture(const std::string& name) {
  const fs::path dir = directory_of(name);
  fixture_case c;
  c.name = name;
  c.input = read_file(dir / "input");
  const std::string modes = read_file(dir / "modes");
  // An empty text stands for both kinds; "pipe\n" fails this test and passes the next, giving the
  // pipe alone.
  if (modes.empty() || modes.find("file") != std::string::npos)
    c.modes.push_back(stdin_mode::regular_file);
  if (modes.empty() || modes.find("pipe") != std::string::npos) c.modes.push_back(stdin_mode::pipe);
  c.platforms = read_file(dir / "platforms");
  c.earlier_design = optional_file(dir / "before.VEHICLE.TXT");
  const std::string status = read_file(dir / "status");
  // std::stoi stops at the newline write_fixture() adds, so "1\n" gives 1; text that starts with
  // no number throws.
  c.status = status.empty() ? 0 : std::stoi(status);
  c.output = read_file(dir / "stdout");
  c.design = optional_file(dir / "VEHICLE.TXT");
  return c;
}

std::string input_reading() {
  return platform_under_test() == "windows" ? "windows" : "posix";
}

bool shows(const fixture_case& c, const std::string& reading) {
  return c.platforms.empty() || c.platforms.find(reading) != std::string::npos;
}

std::string in_text_mode(const std::string& input) {
  std::string delivered;
  for (std::size_t i = 0; i < input.size() && input[i] != '\x1a'; ++i) {
    // Drops a CR just before an LF and keeps one at the very end: "a\r\nb\r" gives "a\nb\r".
    if (input[i] != '\r' || i + 1 == input.size() || input[i + 1] != '\n') delivered += input[i];
  }
  return delivered;
}

fixture_run run_fixture(const fixture_case& c, const std::string& input, stdin_mode mode) {
  temporary_directory work;
  const std::string design_file = work.file("VEHICLE.TXT");
  if (c.earlier_design) write_file(design_file, *c.earlier_design);
  const run_result result = run_binary(program_path(), work.path(), answers(input, mode));
  fixture_run run{result.status, result.output, result.errors, std::nullopt};
  if (exists(design_file)) run.design = read_file(design_file);
  return run;
}

std::optional<std::string> expected_design(const fixture_case& c) {
  return c.design ? c.design : c.earlier_design;
}

void write_fixture(const fixture_case& c, const fixture_run& run) {
  const fs::path dir = directory_of(c.name);
  write_file(dir / "stdout", run.output);
  if (run.status == 0) {
    fs::remove(dir / "status");
  } else {
    write_file(dir / "status", std::to_string(run.status) + "\n");
  }
  // A design the run left unchanged is stored only where the case already had a VEHICLE.TXT;
  // otherwise the file's absence says so, as expected_design() reads it.
  if (run.design && (c.design || run.design != c.earlier_design)) {
    write_file(dir / "VEHICLE.TXT", *run.design);
  } else {
    fs::remove(dir / "VEHICLE.TXT");
  }
}
