// A platform that keeps everything in memory, for the unit tests and fuzzers:
// standard streams made of given bytes, and files in a table of names, whose
// save steps work from the facts and faults a file is given here, so that
// each row of the save's table and each step's failure runs as a unit test.
// Its state is the process's own; `reset` empties it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace memory_platform {

// Forgets every stream and file.
void reset();

// A new standard input holding `bytes`. A regular file gives at most what a
// read asks for; otherwise (a pipe, a terminal) a read gives at most one
// line, as a terminal does. Returns its descriptor.
int add_input(std::string_view bytes, bool regular_file = true);

// A new standard output that keeps what is written. Returns its descriptor.
int add_output();

// From now on, consoles read their input in text mode, as on Windows.
void read_in_text_mode();

// From now on, every read of `fd` fails, or every write to it does.
void fail_reads(int fd);
void fail_writes(int fd);

// What an output was given; what an input has not yet delivered.
std::string written(int fd);
std::string undelivered(int fd);

// Files, by name, in the one directory the program sees.
void put_file(const std::string& name, std::string_view content);
void put_directory(const std::string& name);
void make_read_only(const std::string& name);
// A device: written as the data comes.
void put_device(const std::string& name);
std::optional<std::string> file(const std::string& name);
std::size_t entry_count();  // files and directories
// Whether the file is still the one a save's open made, open to nobody.
bool open_to_nobody(const std::string& name);

// What a real platform would see of a file, and the steps of its save that fail.
struct file_traits {
  bool refused = false;            // the system refuses it to a writer (read-only)
  bool kind_unknown = false;       // asking what it is fails
  bool attributes_unread = false;  // its attributes cannot all be read
  bool other_names = false;        // it has hard links
  bool others_own = false;         // another user's, whose owner cannot be given
  bool directory_unheld = false;   // its name's directory cannot be held, or takes no rename
  bool write_only = false;         // it may be written but not read
  bool locked = false;             // another writer holds its lock past the wait (busy)
  int busy_locks = 0;              // at each save, its lock is busy this many tries first
  bool passing = false;            // another save's file holds the name past the wait
  platform::step make_new = platform::step::done;  // how making the new file ends
  platform::step put_new = platform::step::done;   // how giving it the name ends, every time
  bool drop_fails = false;                         // the new file's name cannot be taken away
  bool flush_fails = false;                        // the directory cannot be flushed
  bool name_gone = false;         // another save takes the name once, while it is locked
  bool name_keeps_going = false;  // another save takes the name at every save
  bool put_back_fails = false;    // in place, writing its earlier content again fails too
};
void set_traits(const std::string& name, const file_traits& traits);

// From now on, every write to a file fails (a full disk); or the writes of
// the design to a disk file fail, halfway.
void fail_file_writes();
void fail_finish();

// The facts the last save's look found, `readable` as open_reader answered,
// and the steps saves took since the reset, in order, each name followed by
// a space. A pause takes no time here.
platform::save_facts last_facts();
std::string steps();

}  // namespace memory_platform
