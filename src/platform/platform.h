// What the program needs of the operating system, and nothing more: reading
// standard input, writing whole buffers, and replacing the design file. This
// is the floor under src/text/; nothing above it makes a system call or names
// a system type. Each platform implements it in this directory (posix_*.cc,
// windows.cc, web_streams.cc with the POSIX file code for Node.js or with
// page_files.cc, its one file in memory, for the page, and
// memory_platform.cc for the unit tests and fuzzers); a program links one.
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

// The design file's save is made of the steps below, which src/save/save.cc
// puts together by the rules of src/save/save_table.h. Each step does what it
// says and decides nothing: the platform gathers facts and reports what the
// system said, sorted in one function of its own.
//
// A signal that ends the process waits while a file is named, renamed or
// written in place, and otherwise takes the save's own named files away
// first (on Windows, a console event does). What nothing can hold (SIGKILL, a
// process ended from outside) can leave a new file under a name of its own,
// beside the design file, and, from a write in place, a file part written
// with the earlier design whole in the copy beside it; at a name that had no
// file, on POSIX nothing or the whole design, on Windows the empty file that
// its open made.

enum class file_kind : unsigned char { regular, other, unknown };

// What one open of the name, as a writer in place opens it, found; what
// each fact means is said in save_table.h. `readable` is open_reader's.
struct save_facts {
  bool opened = false;
  file_kind kind = file_kind::unknown;
  bool made = false;
  bool facts_held = false;
  bool one_name = false;
  bool own = false;
  bool directory_held = false;
  bool readable = false;
  // Another save's file held the name for a moment, a lease on the file is
  // being broken, or a FIFO has no reader yet: looked at again a moment later.
  bool passing = false;
  // The new file, or its name, was refused. Set by the save, never by a
  // platform.
  bool new_refused = false;
};

// How a step ended: `refused` where this directory, mount or file system
// takes no such file or name there; `busy` while another holds what the step
// needs for a moment (a lock, a lease, a sharing violation), to be tried
// again; `failed` where the system was short of something.
enum class step : unsigned char { done, refused, busy, failed };

// One save of the name: the descriptor the open reached, the directory that
// holds its name, and the new file.
struct save_file;

// Opens `name` (which has no directory part) in the current directory, held
// open first, as a writer in place opens it, and fills `seen`. Null only if
// there is no memory for the record.
save_file* look(const char* name, save_facts& seen) noexcept;

// Opens the earlier file again, for reading back: true if it can be read. On
// POSIX it is opened by its name in the held directory, and must be found
// there to be that very file.
bool open_reader(save_file& file) noexcept;

// A device or FIFO: writes straight to it, and closes it.
bool write_through(save_file& file, const char* data, std::size_t size) noexcept;
bool close_through(save_file& file) noexcept;

// Makes the new file beside the earlier one, empty, with no name anyone can
// open: as a new file of the name would be made, or, `replacing`, with the
// earlier file's owner, group, bits, extended attributes and flags, exactly.
// On Windows it has a random name of its own from the first.
step make_new(save_file& file, bool replacing) noexcept;

// Writes all of `data` to the new file and flushes it to the disk.
bool write_new(save_file& file, const char* data, std::size_t size) noexcept;

// Tries once to take the lock on the earlier file that every save of it
// takes (`busy` while another writer or reader holds it); a file system
// without locks gives it at once. Until unlock, an ending signal waits.
step lock(save_file& file) noexcept;
void unlock(save_file& file) noexcept;

// Waits a moment (10 ms) before a step is tried again.
void pause() noexcept;

// Gives the new file the name, in one step: over the earlier file, or, for a
// name that had none, only if it still has none. After anything but `done`
// the earlier file is held as before and the new file has no name. Where a
// file must be closed to be replaced (Windows), the lock goes with it, and
// the earlier file is opened again by the name.
step put_new(save_file& file) noexcept;

// Flushes the directory, so that the name is on the disk. Where the file
// system flushes no directory it is done once the renamed file is flushed;
// any other refusal fails.
bool flush_directory(save_file& file) noexcept;

// Takes the new file away, if there is one. False if a name it had could
// not be taken away.
bool drop_new(save_file& file) noexcept;

// Takes away the file made at a name that had none (by the open on Windows,
// by write_at_start on POSIX), if the name is still that file's.
void drop_made(save_file& file) noexcept;

// Whether the earlier file has lost its name to another save since the
// open (for a name that had no file, whether it has one now). Asked with the
// lock held.
bool name_gone(save_file& file) noexcept;

// Keeps what the earlier file holds now, to be put back: on POSIX in a copy
// beside it, flushed, so that it outlives a crash while the file is written
// in place, or in memory, for a small file, where the directory takes no such
// copy; on Windows in memory. False, with nothing written, if it cannot be
// kept, or `size` bytes would be past the file size limit.
bool read_back(save_file& file, std::size_t size) noexcept;

// Writes `data` over the earlier file from its start, cut to length first
// where it is longer (so that a file system that refuses the cut has nothing
// changed), and flushes it; the kept copy then goes. A name that had no file
// is first given one, as `echo >` makes it.
bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept;

// Writes what read_back kept over the file again, cut to its length, and
// flushes it; the kept copy then goes. Where it fails, the copy stays.
bool put_back(save_file& file) noexcept;

// Closes everything the save holds and frees its record.
void release(save_file* file) noexcept;

}  // namespace platform
