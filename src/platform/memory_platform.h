// A platform that keeps everything in memory: standard streams made of
// given bytes, and files in a table of names. The unit tests and fuzzers
// link it in place of a real platform, so that they run the same on every
// target with no pipe, no temporary file and no file system. Its state is
// the process's own; `reset` empties it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace memory_platform {

// Forgets every stream and file.
void reset();

// A new standard input holding `bytes`. A regular file gives at most what a
// read asks for; otherwise (a pipe, a terminal) a read gives at most one
// line, as a terminal does. Returns its descriptor.
int add_input(std::string_view bytes, bool regular_file = true);

// A new standard output that keeps what is written. Returns its descriptor.
int add_output();

// From now on, every read of `fd` fails, or every write to it does.
void fail_reads(int fd);
void fail_writes(int fd);

// What has been written to an output; what an input has not yet delivered.
std::string written(int fd);
std::string undelivered(int fd);

// Files, by name, in the one directory the program sees.
void put_file(const std::string& name, std::string_view content);
void put_directory(const std::string& name);
void make_read_only(const std::string& name);
// A device: written as the data comes, so a run that ends early leaves what
// it wrote there.
void put_device(const std::string& name);
std::optional<std::string> file(const std::string& name);
std::size_t entry_count();  // files and directories

// From now on, every write to a file fails (a full disk); or the writes
// succeed and putting a finished file in place fails.
void fail_file_writes();
void fail_finish();

}  // namespace memory_platform
