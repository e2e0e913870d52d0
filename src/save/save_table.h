// How a save writes the design file, decided once for every platform: a pure
// function from what the platform saw of the name, through the one
// descriptor that writing in place would have opened, to the way the design
// is written, and from a way and what failed to what the failure leaves.
// The platforms gather the facts (platform::save_facts) and carry out the
// steps that save.cc puts together; they decide nothing. The rows are read
// from the top; the first that matches decides.
//
//  #  opened kind    made  facts held  one name  own  directory  new refused  readable  way
//  1  no     -       -     -           -         -    -          -            -         refused
//  2  yes    unknown -     -           -         -    -          -            -         refused
//  3  yes    other   -     -           -         -    -          -            -         as it comes
//  4  yes    regular yes   -           -         -    held       no           -         made
//  5  yes    regular yes   -           -         -    held       yes          -         in place
//  6  yes    regular yes   -           -         -    -          -            -         refused
//  7  yes    regular no    no          -         -    -          -            -         refused
//  8  yes    regular no    yes         yes       yes  held       no           -         replaced
//  9  yes    regular no    yes         -         -    -          -            yes       in place
// 10  yes    regular no    yes         -         -    -          -            no        refused
//
// opened: the system let the name be opened for writing as a writer in place
//   opens it (links followed, O_CREAT): its links, permissions, ACLs,
//   protected links and files, read-only mounts and immutable and
//   append-only flags are the system's verdict.
// kind: what that descriptor is: a regular file, anything else (a device, a
//   FIFO), or unknown (it could not be asked).
// made: the name had no file, at the end of a link too. On POSIX it gets
//   none until the new file, whole, is linked to it; on Windows the open
//   made one, empty, which anyone the folder's access list lets in may open
//   until the new file takes its place.
// facts held: its owner, group, bits, extended attributes and flags were all
//   read.
// one name: it has no other name (hard link).
// own: the user may give the new file the earlier file's owner (the user's
//   own file, or root).
// directory: the directory that holds the file's name is held open, the
//   name is found there to be this very file, and the directory is not
//   known to refuse a name's replacing (append-only or immutable); where its
//   flags cannot be read, the system judges the rename as it judged the open.
// new refused: the new file, or its name, was refused (the save's own fact,
//   learnt by trying rows 4 and 8): the design goes into the file in place
//   instead, into a file at the name that had none (row 5) or, where its content
//   can be read back, the earlier one (row 9).
// readable: the earlier content can be read, to be put back if writing in
//   place fails. Asked only where it changes the row.
//
// A doubt never writes: whatever is not known refuses the save (NAME_ERROR)
// and leaves the earlier file untouched.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace save {

using platform::file_kind;
using facts = platform::save_facts;

enum class way {
  refused,      // nothing is written: NAME_ERROR
  as_it_comes,  // a device or FIFO: each write goes straight to it
  made,         // a new file takes the name that had none
  replaced,     // a new file, given all the earlier one had, takes its place
  in_place,     // the whole design over the earlier file at the finish
};

// A row's condition on a fact: yes, no, or either.
enum class when { yes, no, any };

struct row {
  when opened;
  std::optional<file_kind> kind;  // none: any kind
  when made, facts_held, one_name, own, directory_held, new_refused, readable;
  save::way way;
};

// The rows above, as data.
namespace table {
constexpr when Y = when::yes;
constexpr when N = when::no;
constexpr when A = when::any;
constexpr file_kind regular = file_kind::regular;
constexpr file_kind other = file_kind::other;
constexpr file_kind unknown = file_kind::unknown;
constexpr std::nullopt_t any = std::nullopt;

// clang-format off
constexpr row kRows[] = {
    //        opened kind   made held names own dir new read way
    /*  1 */ {N, any,     A, A, A, A, A, A, A, way::refused},
    /*  2 */ {Y, unknown, A, A, A, A, A, A, A, way::refused},
    /*  3 */ {Y, other,   A, A, A, A, A, A, A, way::as_it_comes},
    /*  4 */ {Y, regular, Y, A, A, A, Y, N, A, way::made},
    /*  5 */ {Y, regular, Y, A, A, A, Y, Y, A, way::in_place},
    /*  6 */ {Y, regular, Y, A, A, A, A, A, A, way::refused},
    /*  7 */ {Y, regular, N, N, A, A, A, A, A, way::refused},
    /*  8 */ {Y, regular, N, Y, Y, Y, Y, N, A, way::replaced},
    /*  9 */ {Y, regular, N, Y, A, A, A, A, Y, way::in_place},
    /* 10 */ {Y, regular, N, Y, A, A, A, A, N, way::refused},
};
// clang-format on
}  // namespace table
using table::kRows;
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

constexpr bool matches(when condition, bool fact) {
  return condition == when::any || (condition == when::yes) == fact;
}

constexpr bool matches(const row& r, const facts& f) {
  return matches(r.opened, f.opened) && (!r.kind || *r.kind == f.kind) && matches(r.made, f.made) &&
         matches(r.facts_held, f.facts_held) && matches(r.one_name, f.one_name) &&
         matches(r.own, f.own) && matches(r.directory_held, f.directory_held) &&
         matches(r.new_refused, f.new_refused) && matches(r.readable, f.readable);
}

// The number (1 to kRowCount) of the first row that matches `f`, or 0 if
// none does.
constexpr int row_for(const facts& f) {
  for (int number = 1; number <= kRowCount; ++number)
    if (matches(kRows[number - 1], f)) return number;
  return 0;
}

// Every set of facts the table decides on, numbered from 0 to
// kFactSets - 1: each yes-or-no fact a bit, and the kind.
constexpr int kFactSets = 3 << 8;
constexpr facts fact_set(int number) {
  facts f;
  f.opened = (number & 1) != 0;
  f.made = (number & 2) != 0;
  f.facts_held = (number & 4) != 0;
  f.one_name = (number & 8) != 0;
  f.own = (number & 16) != 0;
  f.directory_held = (number & 32) != 0;
  f.new_refused = (number & 64) != 0;
  f.readable = (number & 128) != 0;
  f.kind = static_cast<file_kind>(number >> 8);
  return f;
}

constexpr bool every_fact_set_has_a_row() {
  for (int number = 0; number < kFactSets; ++number)
    if (row_for(fact_set(number)) == 0) return false;
  return true;
}
static_assert(every_fact_set_has_a_row(), "a set of facts that no row decides");

constexpr way decide(const facts& f) {
  return kRows[row_for(f) - 1].way;
}

// Whether `readable` changes the way for `f`, so that it must be asked.
constexpr bool asks_readable(facts f) {
  f.readable = true;
  const way if_readable = decide(f);
  f.readable = false;
  return decide(f) != if_readable;
}

// What can fail once the way is chosen, in the order a save meets it.
enum class failure {
  lock_wait,         // another writer of the file held it, or its name, past the wait
  name_gone,         // in place: the file kept losing its name to other saves meanwhile
  content,           // the design could not be held, written or flushed
  new_file_refused,  // the directory, a mount or the file system refused the new file
                     // (its making, its owner, attributes or bits, or the name)
  put_back,          // in place: writing failed and putting the earlier content back failed
  directory_flush,   // the new file has the name, but the directory could not be flushed
};

// What a failed save leaves at the name.
enum class leaves {
  earlier,          // the earlier file, untouched, and no other file
  nothing,          // no file (one made at the name is taken away again)
  written,          // a device or FIFO keeps what it was given
  design_unsynced,  // the design, not known to be on the disk
  mixed,            // in place, the earlier content could not be put back: at each
                    // offset a byte of it or of the design, no longer than the longer
};

// What a failure of a save written `how` leaves; `made`: at a name that had
// no file.
constexpr leaves after(way how, failure what, bool made = false) {
  if (how == way::as_it_comes) return leaves::written;
  if (how != way::refused && what == failure::directory_flush) return leaves::design_unsynced;
  if (how == way::made || made) return leaves::nothing;
  if (how == way::refused) return leaves::earlier;
  if (what == failure::put_back) return leaves::mixed;
  return leaves::earlier;
}

}  // namespace save
