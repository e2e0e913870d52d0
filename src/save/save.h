// The design file's save: the one place where the steps of platform.h are
// put together, by the rules of save_table.h, on every platform alike. A
// save is opened, given the design, and finished or abandoned. It sits
// between the text floor, whose design file it is, and the platform.
//
// What it leaves:
//   - refused (open gives null): the earlier file as it was, and no other
//     file; on Windows, a name that had none keeps the empty file that its
//     open made only where it cannot be taken away;
//   - finished: true only if the design is at the name (or a later save
//     replaced it) and on the disk. Otherwise, case by case (save::after):
//     the earlier file as it was and no other file (replaced, in place);
//     no file (a name that had none); what it was given (a device or FIFO);
//     the design, not known to be on the disk (only the directory's flush
//     failed); or, in place, where putting the earlier content back failed
//     too, at each offset a byte of the earlier content or of the design,
//     no longer than the longer of the two;
//   - where a new file's name cannot be taken away again (drop_new fails),
//     that file as well, holding the design or part of it;
//   - abandoned: the earlier file as it was; no file where there was none; a
//     device or FIFO keeps what it was given.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "save/save_table.h"

namespace save {

struct output {
  platform::save_file* file = nullptr;
  save::way way = way::refused;
  facts seen;                       // what the table decides on
  bool asked_reader = false;        // open_reader has answered seen.readable
  int moments = 0;                  // moments the save may still wait
  bool made = false;                // the open made the file
  bool failed = false;              // the content could not be held
  failure what = failure::content;  // what failed, if the save fails
  std::string content;              // held for the finish, but as it comes
  std::string name;
};

// Opens the save of `name`. Null if it is refused, or there is no memory.
output* open(const char* name) noexcept;

// Whether what is written reaches the file at once (a device, a FIFO), so
// that a run ending early leaves it there.
bool writes_as_it_comes(const output& out) noexcept;

// Writes `data` to the file, or holds it for the finish. False if a write
// failed.
bool write(output& out, const char* data, std::size_t size) noexcept;

// Puts the design in its place and frees the save (see above). Where the
// file lost its name to another save and the save made again at the name
// as it is then is refused, as open would refuse it, `refused` says so.
bool finish(output* out, bool* refused = nullptr) noexcept;

// Frees the save without putting the design in place (see above).
void abandon(output* out) noexcept;

}  // namespace save
