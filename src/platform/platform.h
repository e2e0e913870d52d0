// What the program needs of the operating system, and nothing more: reading
// standard input, writing whole buffers, and replacing the design file. This
// is the floor under src/text/; nothing above it makes a system call or names
// a system type.
//
// Each platform has its own implementation in this directory: posix_streams.cc
// with posix_files.cc, windows.cc, web_streams.cc (the web edition, with the
// POSIX file code), and memory_platform.cc, which keeps standard input and
// output and every file in memory for the unit tests and fuzzers. A program
// links exactly one of them.
#pragma once

#include <cstddef>

namespace platform {

// Readies the process and its two standard streams: output is written as
// bytes, unchanged, and a write to a reader that has gone fails like any
// other write instead of ending the process.
void prepare_streams(int input_fd, int output_fd) noexcept;

// Whether the descriptor is a regular (disk) file.
bool is_regular_file(int fd) noexcept;

// Whether input is read in text mode, where CR LF arrives as LF and a
// Ctrl-Z ends the input.
bool reads_text_mode() noexcept;

// Standard input, read block by block. `carried` belongs to the platform:
// what a text-mode reading carries from one read to the next.
struct input {
  explicit input(int descriptor) noexcept : fd(descriptor) {}
  int fd;
  int carried = 0;
};

// Reads what one read of the input delivers, at most `size` (at least 2)
// characters, waiting while none are ready. Returns how many were read, 0 at
// the end of input, or -1 if the read failed.
std::ptrdiff_t read_some(input& in, char* buffer, std::size_t size) noexcept;

// Writes all of `data`, going on after short and interrupted writes. False if
// a write failed.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

// A file being written under a name, as the platform keeps it. Where nobody
// can tell it from writing the file itself, a regular file is written under
// a random name of its own in the same directory, flushed to the disk and
// put in the name's place only when it is complete, with the earlier file's
// owner, group, permission bits and extended attributes, so that nobody ever
// sees it half written and a failed write leaves the earlier file as it was.
// Any other regular file is written in place, its whole content at once at
// the finish; a device or a FIFO is written as the data comes.
struct output_file;

// Opens the file `name` for writing, relative to the current directory.
// Null (and nothing created or changed) if it cannot be written: a
// directory, a read-only file, a directory that may not be written, a new
// file that cannot be made (a full disk, too many open files), or no memory
// for the platform's record of it.
output_file* open_output(const char* name) noexcept;

// Whether what is written reaches the file at once (a device, a FIFO), so
// that a run ending early leaves it there.
bool writes_as_it_comes(const output_file& file) noexcept;

// Writes all of `data` to the file, or holds it for the finish. False if a
// write failed.
bool write_output(output_file& file, const char* data, std::size_t size) noexcept;

// Writes what is held, flushes the file to the disk, closes it, puts it in
// place of the earlier one and frees it. False if any of that failed; then
// the earlier file is as it was and no new file is left, except where only
// the flush of the directory after the file took its place failed: the
// design is there, but not known to be on the disk.
bool finish_output(output_file* file) noexcept;

// Closes the file without putting it in place, and frees it: a new file is
// removed, a regular file written in place is left as it was, a device or
// FIFO keeps what it was given.
void abandon_output(output_file* file) noexcept;

}  // namespace platform
