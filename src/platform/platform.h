// What the program needs of the operating system, and nothing more: reading
// standard input, writing whole buffers, and replacing the design file. This
// is the floor under src/text/; nothing above it makes a system call or names
// a system type.
//
// Each platform has its own implementation in this directory: posix_streams.cc
// with posix_files.cc, windows.cc, web_streams.cc (the web edition: with the
// POSIX file code for Node.js, with page_files.cc, its one file in memory,
// for the page), and memory_platform.cc, which keeps standard input and
// output and every file in memory for the unit tests and fuzzers. A program
// links exactly one of them.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Readies the process and its two standard streams: output is written as
// bytes, unchanged, and a write to a reader that has gone fails like any
// other write instead of ending the process.
void prepare_streams(int input_fd, int output_fd) noexcept;

// Whether the descriptor is a regular (disk) file.
bool is_regular_file(int fd) noexcept;

// Whether input is read in text mode, where CR LF is one LF and a Ctrl-Z
// ends the input (the console reads it so).
bool reads_text_mode() noexcept;

// Reads what one read of the input `fd` delivers, at most `size`
// characters, as they are, waiting while none are ready. Returns how many
// were read, 0 at the end of input, or -1 if the read failed.
std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept;

// Writes all of `data`, going on after short and interrupted writes. False if
// a write failed.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

// The design file's save is made of the steps below; src/save/save.cc
// puts them together, by the rules of src/save/save_table.h, the same on
// every platform. Each step does what it says and decides nothing: the
// platform gathers facts and reports what the system said.
//
// A signal that ends the process waits while a file is named, renamed or
// written in place, and otherwise takes the save's own named files away
// first (posix_save.h; on Windows, a console event). What nothing can hold
// (SIGKILL, the C library's own signals, a process ended from outside) can
// leave: the file the open made, empty, until put_new or the design is in
// it (part of the design while it is written there); the new file under a
// name of its own, from when it has one until put_new or drop_new, which
// for a new file made with no name is only between its naming by put_new
// and the rename, since no call puts a file with no name in another's
// place; and a file written in place, part written.

// What a descriptor is.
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
  // Another save's file held the name for a moment (it had lost its name by
  // the time it was asked, or was held open to be moved), or a lease on the
  // file is being broken: looked at again a moment later.
  bool passing = false;
  // The new file, or its name, was refused. Set by the save, never by a
  // platform.
  bool new_refused = false;
};

// How a step ended: `refused` where this directory, mount or file system
// takes no new file or name there; `busy` while another holds what the step
// needs for a moment (another writer's or reader's lock, a lease, a sharing
// violation), so that the save tries it again a moment later; `failed` where
// the system was short of something.
enum class step : unsigned char { done, refused, busy, failed };

// One save of the name, as the platform keeps it: the descriptor the open
// reached, the directory that holds its name, and the new file.
struct save_file;

// Opens `name` (which has no directory part) in the current directory,
// held open first, as a writer in place opens it, and fills `seen`. A file
// the open made is removed by an ending signal until put_new, drop_made or
// the design written into it.
// Null only if there is no memory for the record.
save_file* look(const char* name, save_facts& seen) noexcept;

// Opens the earlier file again, for reading back. True if it can be read;
// asked once, or again with the same answer. On POSIX it is opened by its
// name in the held directory, and must be found there to be that very file.
bool open_reader(save_file& file) noexcept;

// A device or FIFO: writes straight to it, and closes it.
bool write_through(save_file& file, const char* data, std::size_t size) noexcept;
bool close_through(save_file& file) noexcept;

// Makes the new file beside the earlier one, with nothing in it and no
// name anyone can open: as a new file of the name would be made, or,
// `replacing`, with the earlier file's owner, group, bits, extended
// attributes and flags, exactly. On Windows it has a random name of its own
// beside the earlier file from the first, and anyone its access list lets in
// may open it until it takes the name or is removed.
step make_new(save_file& file, bool replacing) noexcept;

// Writes all of `data` to the new file and flushes it to the disk.
bool write_new(save_file& file, const char* data, std::size_t size) noexcept;

// Tries once to take the lock on the earlier file that every save of it
// takes: `busy` while another writer or reader holds it. Once it is
// taken, an ending signal waits until unlock. A file system without locks
// gives it at once.
step lock(save_file& file) noexcept;
void unlock(save_file& file) noexcept;

// Waits a moment (10 ms) before a step is tried again.
void pause() noexcept;

// Gives the new file the name, in one step, over the earlier file. After
// `refused`, `busy` or `failed` the earlier file is held as before, and the
// new file has no name. Where a file must be closed to be replaced (Windows), the
// lock goes with it, and the earlier file is opened again by the name (the
// file the open made is held again only if it is that very file).
step put_new(save_file& file) noexcept;

// Flushes the directory, so that the name is on the disk. On Windows, where
// the file system flushes no folder (FAT, some network shares), it is done
// once the renamed file is flushed: the name is there, and on the disk when
// the file system writes its own records; any other refusal fails.
bool flush_directory(save_file& file) noexcept;

// Takes the new file away, if there is one. False if a name it had could
// not be taken away.
bool drop_new(save_file& file) noexcept;

// Takes away the file the open made, if the name is still that file's.
void drop_made(save_file& file) noexcept;

// Whether the earlier file has lost its name to another save since the
// open. Asked with the lock held. On POSIX, the name is looked up in the
// held directory: gone where it is no longer that very file.
bool name_gone(save_file& file) noexcept;

// Keeps what the earlier file holds now (nothing, for a name that had no
// file), to be put back: on POSIX in a copy beside it, flushed, so that the
// earlier design outlives a crash while the file is written in place, and
// in memory, for a small file, where the directory takes no such copy; on
// Windows in memory. False, with nothing written, if it cannot be kept, or
// `size` bytes would be past the file size limit.
bool read_back(save_file& file, std::size_t size) noexcept;

// Writes `data` over the earlier file from its start, cut to length first
// where it is longer (so that a file system that refuses the cut has nothing
// changed), and flushes it to the disk; the kept copy then goes. A name that
// had no file is first given one, as a writer in place makes it; the file
// the open made at a link's end gets what a new file of the name gets (on
// POSIX, the bits the umask leaves).
bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept;

// Writes what read_back kept over the file again, cut to its length, and
// flushes it; the kept copy then goes. Where it fails, the copy stays.
bool put_back(save_file& file) noexcept;

// Closes everything the save holds and frees its record.
void release(save_file* file) noexcept;

}  // namespace platform
