// Every row of the save's table (src/save/save_table.h), each step's
// failure and what it leaves, through the save on the in-memory platform:
// the same decisions and steps as on every platform, run on every target.
#include "save/save_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "save/save.h"

namespace {

using memory_platform::file_traits;
using platform::step;

constexpr const char* kName = "VEHICLE.TXT";
// At 8 bytes against the design's 15, and different from its first byte, so a kept, a replaced and
// a mixed file can be told apart by content alone.
constexpr const char* kEarlier = "earlier\n";
constexpr const char* kDesign = "the new design\n";

// What is at the name before the save. Only `regular` puts content there that a failed save has to
// keep.
enum class earlier_file : unsigned char { none, regular, device, directory };
// At each offset a byte of the earlier content or of the design, not wholly either.
enum class left_at_name : unsigned char { earlier, design, nothing, mixed };

// The steps of the ways, as save.cc takes them.
#define VD_NEW_FILE "make_new write_new lock put_new unlock "
// `name_gone` is the asking, not the finding: it is in the list of a save that goes on too. When
// the name turns out to be gone, `unlock` follows it in place of `read_back`. Every step ends in a
// space, since the lists are joined as they stand and compared whole.
#define VD_IN_PLACE "lock name_gone read_back write_at_start unlock "

// One save from set-up to outcome. The members up to `writes_fail` are set up on the platform
// before the save opens; the rest is what must be seen afterwards. An added, missing or reordered
// step fails the case, even if the right content ends up at the name.
struct save_case {  // NOLINT(clang-analyzer-optin.performance.Padding): in reading order
  const char* name;
  earlier_file earlier;
  file_traits traits;
  bool writes_fail;   // the design's writes to a disk file fail, halfway
  // Counted from 1, and taken once all facts are known: an own file whose new file is refused
  // starts out as row 8 but is listed under 9, or under 10 if it cannot be read.
  int row;            // the table's row that decides
  std::string steps;  // the save's steps, in order
  // Not the same as the design being at the name: when the directory's flush fails, the design is
  // there and this is still false.
  bool saved;         // the run says the design is there
  left_at_name left;  // what is at the name afterwards
};

// Traits with the members given set.
template <typename... Members>
constexpr file_traits with(Members... members) {
  // Members not named keep their defaults, so a case states only what sets its file apart:
  // `with(linked, &file_traits::write_only)` sets two members and nothing else.
  file_traits traits{};
  ((traits.*members = true), ...);
  return traits;
}

// Sets what the `make_new` step comes to. `refused` and `failed` differ: after a refusal the save
// goes on in place if it can, after a failure it gives up.
constexpr file_traits making(step how, file_traits traits = {}) {
  traits.make_new = how;
  return traits;
}

// The same for `put_new`, which comes after the new file is written and the lock is taken. Other
// traits can be passed in, as for a write-only file whose new name is refused.
constexpr file_traits naming(step how, file_traits traits = {}) {
  traits.put_new = how;
  return traits;
}

constexpr auto linked = &file_traits::other_names;  // so written in place

// `steps` tried once and then again after each of the 300 moments of the
// bounded wait.
std::string waited_out(const std::string& steps) {
  // The first try comes before any pause, so 300 pauses make 301 tries: "lock pause lock ... pause
  // lock ". `steps` must end in a space for the joins to match.
  std::string all = steps;
  for (int moment = 0; moment < 300; ++moment) all += "pause " + steps;
  return all;
}

// A save written in place whose name another save takes every time: it is
// started again, as often as the bounded wait allows.
std::string saved_again_and_again() {
  std::string all = "look open_reader ";
  for (int moment = 0; moment < 300; ++moment) {
    // The next save looks and opens its reader before the one it follows is released, so `release`
    // closes the round rather than opening it. No pause is taken between rounds.
    all += "lock name_gone unlock look open_reader release ";
  }
  // The 301st try finds its name gone as well, and now no further look follows, only the release
  // of what is still held.
  return all + "lock name_gone unlock release ";
}

// A refused `make_new` or `put_new` moves a case from row 4 to 5, or from 8 to 9 or 10; a failed
// or busy one leaves the row as it was. Where the name was missing, a failed save takes
// `drop_made` before `release`, and a good one flushes the directory even when written in place. A
// file that was there before never gets `drop_made`, and is opened for reading before it is
// written in place.
std::vector<save_case> cases() {
  const file_traits made_refused = making(step::refused);
  return {
      {"ReadOnlyFileIsRefused", earlier_file::regular, with(&file_traits::refused), false, 1,
       "look release ", false, left_at_name::earlier},
      {"DirectoryIsRefused",
       earlier_file::directory,
       {},
       false,
       1,
       "look release ",
       false,
       left_at_name::nothing},
      {"UnknownKindIsRefused", earlier_file::regular, with(&file_traits::kind_unknown), false, 2,
       "look release ", false, left_at_name::earlier},
      {"DeviceTakesTheDesignAsItComes",
       earlier_file::device,
       {},
       false,
       3,
       "look write_through close_through release ",
       true,
       left_at_name::design},
      {"MissingNameGetsANewFile",
       earlier_file::none,
       {},
       false,
       4,
       "look " VD_NEW_FILE "flush_directory release ",
       true,
       left_at_name::design},
      {"MissingNameWithAFailedWriteLeavesNothing",
       earlier_file::none,
       {},
       true,
       4,
       "look make_new write_new drop_new drop_made release ",
       false,
       left_at_name::nothing},
      {"MissingNameWhoseNewFileFailsLeavesNothing", earlier_file::none, making(step::failed), false,
       4, "look make_new drop_new drop_made release ", false, left_at_name::nothing},
      {"MissingNameWhoseNewFileIsRefusedTakesTheDesignInPlace", earlier_file::none, made_refused,
       false, 5, "look make_new drop_new " VD_IN_PLACE "flush_directory release ", true,
       left_at_name::design},
      {"MissingNameWhoseRenameIsRefusedTakesTheDesignInPlace", earlier_file::none,
       naming(step::refused), false, 5,
       "look " VD_NEW_FILE "drop_new " VD_IN_PLACE "flush_directory release ", true,
       left_at_name::design},
      {"MadeFileThatFailsInPlaceLeavesNothing", earlier_file::none, made_refused, true, 5,
       "look make_new drop_new lock name_gone read_back write_at_start put_back unlock "
       "drop_made release ",
       false, left_at_name::nothing},
      {"MadeFileWhoseDirectoryCannotBeHeldIsRefused", earlier_file::none,
       with(&file_traits::directory_unheld), false, 6, "look drop_made release ", false,
       left_at_name::nothing},
      {"UnreadAttributesAreADoubt", earlier_file::regular, with(&file_traits::attributes_unread),
       false, 7, "look release ", false, left_at_name::earlier},
      {"OwnFileIsReplaced",
       earlier_file::regular,
       {},
       false,
       8,
       "look " VD_NEW_FILE "flush_directory release ",
       true,
       left_at_name::design},
      {"ReplacedFileWithAFailedWriteIsKept",
       earlier_file::regular,
       {},
       true,
       8,
       "look make_new write_new drop_new release ",
       false,
       left_at_name::earlier},
      {"ReplacedFileLockedPastTheWaitIsKept", earlier_file::regular, with(&file_traits::locked),
       false, 8, "look make_new write_new " + waited_out("lock ") + "drop_new release ", false,
       left_at_name::earlier},
      {"NameBusyPastTheWaitKeepsTheEarlierFile", earlier_file::regular, naming(step::busy), false,
       8, "look make_new write_new " + waited_out("lock put_new unlock ") + "drop_new release ",
       false, left_at_name::earlier},
      {"RefusedNewFileIsWrittenInPlace", earlier_file::regular, made_refused, false, 9,
       "look make_new drop_new open_reader " VD_IN_PLACE "release ", true, left_at_name::design},
      {"NewFileThatFailsIsRefused", earlier_file::regular, making(step::failed), false, 8,
       "look make_new drop_new release ", false, left_at_name::earlier},
      {"RefusedNameIsWrittenInPlace", earlier_file::regular, naming(step::refused), false, 9,
       "look " VD_NEW_FILE "drop_new open_reader " VD_IN_PLACE "release ", true,
       left_at_name::design},
      {"RefusedNameOfAWriteOnlyFileKeepsIt", earlier_file::regular,
       naming(step::refused, with(&file_traits::write_only)), false, 10,
       "look " VD_NEW_FILE "drop_new open_reader release ", false, left_at_name::earlier},
      {"NameThatFailsKeepsTheEarlierFile", earlier_file::regular, naming(step::failed), false, 8,
       "look " VD_NEW_FILE "drop_new release ", false, left_at_name::earlier},
      {"NewFileWhoseNameStaysIsStillWrittenInPlace", earlier_file::regular,
       naming(step::refused, with(&file_traits::drop_fails)), false, 9,
       "look " VD_NEW_FILE "drop_new open_reader " VD_IN_PLACE "release ", true,
       left_at_name::design},
      {"UnflushedDirectoryLeavesTheDesignButFails", earlier_file::regular,
       with(&file_traits::flush_fails), false, 8, "look " VD_NEW_FILE "flush_directory release ",
       false, left_at_name::design},
      {"LinkedFileIsWrittenInPlace", earlier_file::regular, with(linked), false, 9,
       "look open_reader " VD_IN_PLACE "release ", true, left_at_name::design},
      {"AnotherUsersFileIsWrittenInPlace", earlier_file::regular, with(&file_traits::others_own),
       false, 9, "look open_reader " VD_IN_PLACE "release ", true, left_at_name::design},
      {"UnheldDirectoryWritesInPlace", earlier_file::regular, with(&file_traits::directory_unheld),
       false, 9, "look open_reader " VD_IN_PLACE "release ", true, left_at_name::design},
      {"InPlaceFailedWritePutsTheEarlierBack", earlier_file::regular, with(linked), true, 9,
       "look open_reader lock name_gone read_back write_at_start put_back unlock release ", false,
       left_at_name::earlier},
      {"InPlaceFailedPutBackLeavesAMix", earlier_file::regular,
       with(linked, &file_traits::put_back_fails), true, 9,
       "look open_reader lock name_gone read_back write_at_start put_back unlock release ", false,
       left_at_name::mixed},
      {"InPlaceLockedPastTheWaitIsUntouched", earlier_file::regular,
       with(linked, &file_traits::locked), false, 9,
       "look open_reader " + waited_out("lock ") + "release ", false, left_at_name::earlier},
      {"NamePassingPastTheWaitIsRefused", earlier_file::regular, with(&file_traits::passing), false,
       8, waited_out("look release "), false, left_at_name::earlier},
      {"InPlaceWhoseNameIsTakenSavesAgain", earlier_file::regular,
       with(linked, &file_traits::name_gone), false, 9,
       "look open_reader lock name_gone unlock look open_reader release " VD_IN_PLACE "release ",
       true, left_at_name::design},
      {"InPlaceWhoseNameIsTakenEveryTimeStopsSavingAgain", earlier_file::regular,
       with(linked, &file_traits::name_keeps_going), false, 9, saved_again_and_again(), false,
       left_at_name::earlier},
      {"WriteOnlyFileThatWouldBeWrittenInPlaceIsRefused", earlier_file::regular,
       with(linked, &file_traits::write_only), false, 10, "look open_reader release ", false,
       left_at_name::earlier},
  };
}

// Keeps no state of its own: each case counts on the platform having been emptied before it
// starts, as the tests' main does.
class SaveTable : public testing::TestWithParam<save_case> {};

// Sets the platform up from the case, runs one save, then compares the deciding row, the steps,
// the answer, the content at the name and the number of entries. The checks mostly go on after a
// mismatch, so one run shows how far a case is off.
TEST_P(SaveTable, Row) {
  const save_case& c = GetParam();
  switch (c.earlier) {
    case earlier_file::none:
      break;
    case earlier_file::regular:
      memory_platform::put_file(kName, kEarlier);
      break;
    case earlier_file::device:
      memory_platform::put_file(kName, "");
      memory_platform::put_device(kName);
      break;
    case earlier_file::directory:
      memory_platform::put_directory(kName);
      break;
  }
  // Traits belong to the name, not to a file at it: cases that start with nothing there set them
  // too. They have to be in place before the save opens.
  memory_platform::set_traits(kName, c.traits);
  if (c.writes_fail) memory_platform::fail_finish();

  save::output* out = save::open(kName);
  bool saved = false;
  // A save can end at the open. The checks below run all the same, with `saved` false, because the
  // steps taken and the file kept matter there too.
  if (out != nullptr) {
    EXPECT_EQ(save::writes_as_it_comes(*out), c.row == 3);
    // Expected to succeed even where the design's writes are set to fail: that failure shows only
    // in what `finish` returns.
    EXPECT_TRUE(save::write(*out, kDesign, std::string(kDesign).size()));
    saved = save::finish(out);
  }
  // The platform's facts, and the one the save learns itself: a refused new
  // file or name, whether or not it could be taken away again.
  platform::save_facts seen = memory_platform::last_facts();
  // Only a refusal counts. For an own, readable file, a refused `put_new` gives row 9, while a
  // failed one leaves this fact false and the row at 8.
  seen.new_refused = c.traits.make_new == step::refused || c.traits.put_new == step::refused;
  EXPECT_EQ(save::row_for(seen), c.row);
  EXPECT_EQ(memory_platform::steps(), c.steps);
  EXPECT_EQ(saved, c.saved);

  // Empty for a directory as well as for a missing name, which is why `DirectoryIsRefused` expects
  // nothing here.
  const auto kept = memory_platform::file(kName);
  switch (c.left) {
    case left_at_name::earlier:
      EXPECT_EQ(kept, kEarlier);
      break;
    case left_at_name::design:
      EXPECT_EQ(kept, kDesign);
      EXPECT_FALSE(memory_platform::open_to_nobody(kName));
      break;
    case left_at_name::nothing:
      EXPECT_EQ(kept, std::nullopt);
      break;
    case left_at_name::mixed: {
      const std::string earlier = kEarlier;
      const std::string design = kDesign;
      // Fatal, unlike the checks around it, because the lines below look into the content.
      ASSERT_TRUE(kept.has_value());
      EXPECT_LE(kept->size(), design.size());
      EXPECT_NE(kept, earlier);
      EXPECT_NE(kept, design);
      // "the new" followed by the earlier file's newline would pass: seven bytes of the design,
      // then one of the earlier content. Beyond the earlier 8 bytes only the design's can stand,
      // so the length is tested before the index.
      for (std::size_t at = 0; at < kept->size(); ++at) {
        EXPECT_TRUE((at < earlier.size() && (*kept)[at] == earlier[at]) ||
                    (*kept)[at] == design[at])
            << at;
      }
      break;
    }
  }
  // No new file left behind, but the one whose name could not be taken away.
  const bool at_name = kept.has_value() || c.earlier == earlier_file::directory;
  // A directory has no content to read back but is still an entry. Two entries are right only when
  // a new file could not be dropped beside a file at the name; a failed save of a missing name
  // leaves 0.
  EXPECT_EQ(memory_platform::entry_count(), (at_name ? 1u : 0u) + (c.traits.drop_fails ? 1u : 0u));
}

// GoogleTest finds this by the argument's namespace; without it a failing case would be shown as
// raw bytes.
void PrintTo(const save_case& c, std::ostream* out) {
  *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<save_case>& info) {
                           // Becomes part of the test's name, so case names must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Waits add up to the one bounded wait of a save, however many there are:
// here a lock busy for a few moments at every save of a name that other
// saves keep taking.
TEST(SaveTable, WaitsAddUpToOneBoundedWait) {
  memory_platform::put_file(kName, kEarlier);
  file_traits traits = with(linked, &file_traits::name_keeps_going);
  // Far below 300, so no single wait for the lock reaches the bound: only a count carried over
  // from one restart to the next stops the pauses at exactly 300.
  traits.busy_locks = 7;
  memory_platform::set_traits(kName, traits);
  save::output* out = save::open(kName);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(save::write(*out, kDesign, std::string(kDesign).size()));
  EXPECT_FALSE(save::finish(out));
  const std::string steps = memory_platform::steps();
  std::size_t pauses = 0;
  // Going on one character further is enough, as "pause " cannot overlap itself.
  for (std::size_t at = steps.find("pause "); at != std::string::npos;
       at = steps.find("pause ", at + 1)) {
    ++pauses;
  }
  EXPECT_EQ(pauses, 300u);
  EXPECT_EQ(memory_platform::file(kName), kEarlier);
}

// Counting distinct numbers is enough because `Row` holds each case's number against the table. A
// row added to the table without a case fails here.
TEST(SaveTable, EveryRowHasACase) {
  std::set<int> rows;
  for (const save_case& c : cases()) rows.insert(c.row);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(save::kRowCount));
}

// The third argument goes with a name that was missing before the save: with no earlier file to
// keep, a failure that would leave `earlier` or `mixed` leaves `nothing`. A failed directory flush
// is the exception, since the design is already at the name by then.
TEST(SaveTable, WhatEachFailureLeaves) {
  using save::after;
  using save::failure;
  using save::leaves;
  using save::way;
  EXPECT_EQ(after(way::refused, failure::content), leaves::earlier);
  EXPECT_EQ(after(way::as_it_comes, failure::content), leaves::written);
  EXPECT_EQ(after(way::made, failure::content), leaves::nothing);
  EXPECT_EQ(after(way::made, failure::directory_flush), leaves::design_unsynced);
  EXPECT_EQ(after(way::replaced, failure::lock_wait), leaves::earlier);
  EXPECT_EQ(after(way::replaced, failure::new_file_refused), leaves::earlier);
  EXPECT_EQ(after(way::replaced, failure::directory_flush), leaves::design_unsynced);
  EXPECT_EQ(after(way::in_place, failure::lock_wait), leaves::earlier);
  EXPECT_EQ(after(way::in_place, failure::name_gone), leaves::earlier);
  EXPECT_EQ(after(way::in_place, failure::content), leaves::earlier);
  EXPECT_EQ(after(way::in_place, failure::put_back), leaves::mixed);
  EXPECT_EQ(after(way::refused, failure::content, true), leaves::nothing);
  EXPECT_EQ(after(way::in_place, failure::put_back, true), leaves::nothing);
  EXPECT_EQ(after(way::in_place, failure::directory_flush, true), leaves::design_unsynced);
}

// Readability only decides between rows 9 and 10. A linked file gets that far; an own file with
// one name in a held directory is replaced unread, until a refused new file sends it there too. A
// made file with the same facts is written in place whether readable or not, so nothing is asked.
TEST(SaveTable, ReadabilityIsAskedOnlyWhereItChangesTheWay) {
  save::facts linked_file;
  linked_file.opened = true;
  linked_file.kind = save::file_kind::regular;
  linked_file.facts_held = true;
  EXPECT_TRUE(save::asks_readable(linked_file));
  save::facts own = linked_file;
  own.one_name = own.own = own.directory_held = true;
  EXPECT_FALSE(save::asks_readable(own));
  own.new_refused = true;
  EXPECT_TRUE(save::asks_readable(own));
  save::facts made = own;
  made.made = true;
  EXPECT_FALSE(save::asks_readable(made));
}

}  // namespace
