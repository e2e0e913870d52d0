// What the program needs of the operating system: reading standard input,
// writing whole buffers, and the steps of the design file's save. Nothing
// above this floor makes a system call or names a system type. Each platform
// implements it in this directory (posix_*.cc; windows.cc; web_streams.cc with
// the POSIX file code for Node.js, or with page_files.cc for the page); the
// unit tests and fuzzers link the in-memory one of tests/support/.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Readies the process and its two standard streams: output is written as
// bytes, unchanged, and a write to a reader that has gone fails like any
// other write instead of ending the process.
void prepare_streams(int input_fd, int output_fd) noexcept;

bool is_regular_file(int fd) noexcept;

// Whether input is read in text mode, where CR LF is one LF and a Ctrl-Z
// ends the input (the console reads it so).
bool reads_text_mode() noexcept;

// What one read of `fd` delivers, at most `size` characters, waiting while
// none are ready: how many, 0 at the end of input, or -1 if the read failed.
std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept;

// Writes all of `data`, going on after short and interrupted writes. False if
// a write failed.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

// The steps of the design file's save, which src/save/save.cc puts together
// by the rules of src/save/save_table.h. Each step does what it says and
// decides nothing; a platform sorts what its system answered in one function.
// An ending signal (on Windows, a console event) waits while a file is named,
// renamed or written in place, and otherwise first takes the save's own
// named files away.

enum class file_kind : unsigned char { regular, other, unknown };

// What one open of the name found; save_table.h says what each fact means.
struct save_facts {
  bool opened = false;
  file_kind kind = file_kind::unknown;
  bool made = false;
  bool facts_held = false;
  bool one_name = false;
  bool own = false;
  bool directory_held = false;
  bool readable = false;
  bool passing = false;      // the name is another's for a moment: looked at again
  bool new_refused = false;  // set by the save, never by a platform
};

// How a step ended: refused where this directory, mount or file system takes
// no such file or name; busy while another holds what it needs for a moment;
// failed where the system was short of something.
enum class step : unsigned char { done, refused, busy, failed };

// One save of the name: the descriptor the open reached, the directory that
// holds its name, and the new file.
struct save_file;

// Opens `name` in the current directory as a writer in place would, and
// fills `seen`; null only if there is no memory for the record.
save_file* look(const char* name, save_facts& seen) noexcept;

// Opens the earlier file again for reading back; true if it can be read.
bool open_reader(save_file& file) noexcept;

// A device or FIFO: writes straight to it, and closes it.
bool write_through(save_file& file, const char* data, std::size_t size) noexcept;
bool close_through(save_file& file) noexcept;

// Makes the new, empty file beside the earlier one, with no name anyone can
// open yet: as a new file, or, `replacing`, with all the earlier file has.
step make_new(save_file& file, bool replacing) noexcept;

// Writes all of `data` to the new file and flushes it to the disk.
bool write_new(save_file& file, const char* data, std::size_t size) noexcept;

// Tries once to take the earlier file's lock (done where there are no locks);
// an ending signal waits until unlock.
step lock(save_file& file) noexcept;
void unlock(save_file& file) noexcept;

// Waits the moment (10 ms) before a busy step is tried again.
void pause() noexcept;

// Gives the new file the name in one step, over the earlier file or a name
// still without one; after anything but done, the earlier file is held again.
step put_new(save_file& file) noexcept;

// Flushes the directory, so that the name is on the disk.
bool flush_directory(save_file& file) noexcept;

// Takes the new file away, if any; false if its name stays.
bool drop_new(save_file& file) noexcept;

// Takes away the file made at a name that had none, if it is still there.
void drop_made(save_file& file) noexcept;

// Whether the earlier file has lost its name (or a name that had no file
// gained one) since the open; asked with the lock held.
bool name_gone(save_file& file) noexcept;

// Keeps what the earlier file holds, to be put back; false, with nothing
// written, if it cannot be kept or `size` bytes could not be written.
bool read_back(save_file& file, std::size_t size) noexcept;

// Writes `data` over the earlier file, cut to its length, and flushes it.
bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept;

// Writes what read_back kept over the file again, and flushes it.
bool put_back(save_file& file) noexcept;

// Closes everything the save holds and frees its record.
void release(save_file* file) noexcept;

}  // namespace platform
