// What the program needs of the operating system, and nothing more: reading
// standard input, writing whole buffers, and replacing the design file. This
// is the floor under src/text/; nothing above it makes a system call or names
// a system type.
//
// Each platform has its own implementation in this directory: posix_streams.cc
// with posix_files.cc, windows.cc, web_streams.cc (the web edition, with the
// POSIX file code), and memory_platform.cc, which keeps standard input and
// output and every file in memory for the unit tests and fuzzers. A program
// links exactly one of them. How a save writes is theirs to carry out and
// save_table.h's to decide.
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

// A file being written under a name, as the platform keeps it. How it is
// written is decided by save_table.h, the same on every platform, from what
// the one open of the name (as a writer in place opens it) reached: a new
// file that takes the name only when it is complete and has all the earlier
// file had; the earlier file itself, the whole design at once at the
// finish; a device or FIFO as the data comes; or not at all.
struct output_file;

// Opens the file `name` (which has no directory part) for writing, in the
// current directory, held open first.
// Null if the save is refused: the system refuses the open (a directory, a
// read-only file or directory, a protected file or link, a full inode table,
// too many open files), something about the file cannot be known, a file
// that would be written in place cannot be read back, or no memory for the
// platform's record of it. Then the earlier file is untouched and no file is
// left, except that a name that had none keeps the empty file, open to
// nobody, that the open made, where it cannot be taken away (an append-only
// directory, or one reached through a link that could not be found).
output_file* open_output(const char* name) noexcept;

// Whether what is written reaches the file at once (a device, a FIFO), so
// that a run ending early leaves it there.
bool writes_as_it_comes(const output_file& file) noexcept;

// Writes all of `data` to the file, or holds it for the finish. False if a
// write failed.
bool write_output(output_file& file, const char* data, std::size_t size) noexcept;

// Writes what is held, flushes it to the disk, puts it in its place and
// frees the file. True only if the design is at the name (or another save
// replaced it since) and on the disk. False if any of it failed, or a lock
// that another program held was not given up within the bounded wait; then
// the save leaves, case by case (save::after):
//   - refused, replaced, in place: the earlier file as it was, no other file;
//   - made (a name that had none): no file;
//   - a device or FIFO: what it was given;
//   - only the flush of the directory failed: the design, not known to be on
//     the disk;
//   - in place, the write failed and putting the earlier content back failed
//     too: at each offset a byte of the earlier content or of the design, no
//     longer than the longer of the two, not known to be on the disk.
bool finish_output(output_file* file) noexcept;

// Closes the file without putting it in place, and frees it: a new file is
// removed, and so is the file the open made; a file written in place is left
// as it was; a device or FIFO keeps what it was given.
void abandon_output(output_file* file) noexcept;

}  // namespace platform
