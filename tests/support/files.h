// Temporary directories and whole-file reads and writes, for the tests that
// use a real file system (the platform's tests and the end-to-end tests).
#pragma once

#include <set>
#include <string>

// A fresh temporary directory, removed with everything in it at the end.
class temporary_directory {
 public:
  temporary_directory();
  ~temporary_directory();
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh temporary directory that is the current directory for the
// object's life.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return directory_.path(); }

 private:
  std::string previous_;
  temporary_directory directory_;
};

// The whole content of a file ("" if it cannot be read); a file made to hold
// exactly `content`; whether anything (even a dangling link) has the name.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// The names of the entries of a directory.
std::set<std::string> names_in(const std::string& directory);
