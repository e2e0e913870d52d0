// Every row of the save's table (src/platform/save_table.h), and what each
// failure leaves, through the platform seam on the in-memory platform: the
// same decisions every platform makes, run on every target.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "platform/save_table.h"

namespace {

using memory_platform::file_traits;
using platform::save::way;

constexpr const char* kName = "VEHICLE.TXT";
constexpr const char* kEarlier = "earlier\n";
constexpr const char* kDesign = "the new design\n";

enum class earlier_file : unsigned char { none, regular, device, directory };
enum class fault : unsigned char { none, finish_fails };
// At each offset a byte of the earlier content or of the design, not wholly either.
enum class left_at_name : unsigned char { earlier, design, nothing, mixed };

struct save_case {
  const char* name;
  earlier_file earlier;
  file_traits traits;
  fault injected;
  int row;            // the table's row that decides
  way written;        // the way it is written in the end
  bool saved;         // the run says the design is there
  left_at_name left;  // what is at the name afterwards
};

constexpr file_traits with(bool file_traits::*trait, bool file_traits::*also = nullptr) {
  file_traits traits{};
  traits.*trait = true;
  if (also != nullptr) traits.*also = true;
  return traits;
}

constexpr file_traits in_place_because_linked(bool file_traits::*also = nullptr) {
  return with(&file_traits::other_names, also);
}

constexpr save_case kCases[] = {
    {"ReadOnlyFileIsRefused", earlier_file::regular, with(&file_traits::refused), fault::none,
     /*row=*/1, way::refused, /*saved=*/false, left_at_name::earlier},
    {"DirectoryIsRefused",
     earlier_file::directory,
     {},
     fault::none,
     /*row=*/1,
     way::refused,
     /*saved=*/false,
     left_at_name::nothing},
    {"UnknownKindIsRefused", earlier_file::regular, with(&file_traits::kind_unknown), fault::none,
     /*row=*/2, way::refused, /*saved=*/false, left_at_name::earlier},
    {"DeviceTakesTheDesignAsItComes",
     earlier_file::device,
     {},
     fault::none,
     /*row=*/3,
     way::as_it_comes,
     /*saved=*/true,
     left_at_name::design},
    {"MissingNameGetsANewFile",
     earlier_file::none,
     {},
     fault::none,
     /*row=*/4,
     way::made,
     /*saved=*/true,
     left_at_name::design},
    {"MissingNameWithAFailedWriteLeavesNothing",
     earlier_file::none,
     {},
     fault::finish_fails,
     /*row=*/4,
     way::made,
     /*saved=*/false,
     left_at_name::nothing},
    {"MadeFileWhoseDirectoryCannotBeHeldIsRefused", earlier_file::none,
     with(&file_traits::directory_unheld), fault::none, /*row=*/5, way::refused,
     /*saved=*/false, left_at_name::nothing},
    {"UnreadAttributesAreADoubt", earlier_file::regular, with(&file_traits::attributes_unread),
     fault::none, /*row=*/6, way::refused, /*saved=*/false, left_at_name::earlier},
    {"OwnFileIsReplaced",
     earlier_file::regular,
     {},
     fault::none,
     /*row=*/7,
     way::replaced,
     /*saved=*/true,
     left_at_name::design},
    {"ReplacedFileWithAFailedWriteIsKept",
     earlier_file::regular,
     {},
     fault::finish_fails,
     /*row=*/7,
     way::replaced,
     /*saved=*/false,
     left_at_name::earlier},
    {"ReplacedFileLockedPastTheWaitIsKept", earlier_file::regular, with(&file_traits::locked),
     fault::none, /*row=*/7, way::replaced, /*saved=*/false, left_at_name::earlier},
    {"RefusedNewFileWritesInPlace", earlier_file::regular, with(&file_traits::new_file_refused),
     fault::none, /*row=*/7, way::in_place,
     /*saved=*/true, left_at_name::design},
    {"RefusedNewFileOfAWriteOnlyFileKeepsIt", earlier_file::regular,
     with(&file_traits::new_file_refused, &file_traits::write_only), fault::none, /*row=*/7,
     way::replaced, /*saved=*/false, left_at_name::earlier},
    {"LinkedFileIsWrittenInPlace", earlier_file::regular, in_place_because_linked(), fault::none,
     /*row=*/8, way::in_place, /*saved=*/true, left_at_name::design},
    {"AnotherUsersFileIsWrittenInPlace", earlier_file::regular, with(&file_traits::others_own),
     fault::none, /*row=*/8, way::in_place, /*saved=*/true, left_at_name::design},
    {"UnheldDirectoryWritesInPlace", earlier_file::regular, with(&file_traits::directory_unheld),
     fault::none, /*row=*/8, way::in_place,
     /*saved=*/true, left_at_name::design},
    {"InPlaceFailedWritePutsTheEarlierBack", earlier_file::regular, in_place_because_linked(),
     fault::finish_fails, /*row=*/8, way::in_place, /*saved=*/false, left_at_name::earlier},
    {"InPlaceFailedPutBackLeavesAMix", earlier_file::regular,
     in_place_because_linked(&file_traits::put_back_fails), fault::finish_fails, /*row=*/8,
     way::in_place, /*saved=*/false, left_at_name::mixed},
    {"InPlaceLockedPastTheWaitIsUntouched", earlier_file::regular,
     in_place_because_linked(&file_traits::locked), fault::none, /*row=*/8, way::in_place,
     /*saved=*/false, left_at_name::earlier},
    {"WriteOnlyFileThatWouldBeWrittenInPlaceIsRefused", earlier_file::regular,
     in_place_because_linked(&file_traits::write_only), fault::none, /*row=*/9, way::refused,
     /*saved=*/false, left_at_name::earlier},
};

class SaveTable : public testing::TestWithParam<save_case> {};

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
  memory_platform::set_traits(kName, c.traits);
  if (c.injected == fault::finish_fails) memory_platform::fail_finish();

  platform::output_file* file = platform::open_output(kName);
  EXPECT_EQ(memory_platform::last_row(), c.row);
  EXPECT_EQ(memory_platform::last_way(), c.written);
  bool saved = false;
  if (file != nullptr) {
    EXPECT_EQ(platform::writes_as_it_comes(*file), c.written == way::as_it_comes);
    EXPECT_TRUE(platform::write_output(*file, kDesign, std::string(kDesign).size()));
    saved = platform::finish_output(file);
  }
  EXPECT_EQ(saved, c.saved);
  EXPECT_EQ(c.written == way::refused, file == nullptr);

  const auto kept = memory_platform::file(kName);
  switch (c.left) {
    case left_at_name::earlier:
      EXPECT_EQ(kept, kEarlier);
      break;
    case left_at_name::design:
      EXPECT_EQ(kept, kDesign);
      break;
    case left_at_name::nothing:
      EXPECT_EQ(kept, std::nullopt);
      break;
    case left_at_name::mixed: {
      const std::string earlier = kEarlier;
      const std::string design = kDesign;
      ASSERT_TRUE(kept.has_value());
      EXPECT_LE(kept->size(), design.size());
      EXPECT_NE(kept, earlier);
      EXPECT_NE(kept, design);
      for (std::size_t at = 0; at < kept->size(); ++at) {
        EXPECT_TRUE((at < earlier.size() && (*kept)[at] == earlier[at]) ||
                    (*kept)[at] == design[at])
            << at;
      }
      break;
    }
  }
  // What is left is what the table says a failure leaves.
  if (file != nullptr && !saved) {
    using platform::save::leaves;
    const leaves said = c.left == left_at_name::earlier   ? leaves::earlier
                        : c.left == left_at_name::nothing ? leaves::nothing
                                                          : leaves::mixed;
    EXPECT_EQ(memory_platform::last_leaves(), said);
  }
}

void PrintTo(const save_case& c, std::ostream* out) {
  *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<save_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(SaveTable, EveryRowHasACase) {
  std::set<int> rows;
  for (const save_case& c : kCases) rows.insert(c.row);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(platform::save::kRowCount));
}

TEST(SaveTable, WhatEachFailureLeaves) {
  using platform::save::after;
  using platform::save::failure;
  using platform::save::leaves;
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
}

}  // namespace
