// Every set of facts the save's table decides on, against the rules read
// plainly, as the manual page states them, and every cell of every row shown
// to matter. Slow beside the unit tests, so a program of its own.
#include <gtest/gtest.h>

#include "save/save_table.h"

namespace {

using save::facts;
using save::file_kind;
using save::way;

// The rules as the manual page words them, one after another.
way plainly(const facts& f) {
  if (!f.opened) return way::refused;                       // 1: the system refuses the open
  if (f.kind == file_kind::unknown) return way::refused;    // 2: what it is cannot be asked
  if (f.kind == file_kind::other) return way::as_it_comes;  // 3: a device or FIFO
  if (f.made) {
    if (!f.directory_held) return way::refused;        // 6
    return f.new_refused ? way::in_place : way::made;  // 5, 4
  }
  if (!f.facts_held) return way::refused;                                               // 7
  if (f.one_name && f.own && f.directory_held && !f.new_refused) return way::replaced;  // 8
  return f.readable ? way::in_place : way::refused;                                     // 9, 10
}

TEST(SaveRules, EverySetOfFactsIsDecidedAsTheRulesSay) {
  for (int number = 0; number < save::kFactSets; ++number) {
    const facts f = save::fact_set(number);
    ASSERT_NE(save::row_for(f), 0) << number;
    EXPECT_EQ(save::decide(f), plainly(f)) << number;
  }
}

// Each fact a row names, flipped in some set of facts that row decides,
// makes another row decide: no cell of a row could be another's.
TEST(SaveRules, EveryCellOfEveryRowMatters) {
  using fact = bool facts::*;
  const fact kFacts[] = {&facts::opened,      &facts::made,    &facts::facts_held,
                         &facts::one_name,    &facts::own,     &facts::directory_held,
                         &facts::new_refused, &facts::readable};
  save::when save::row::*const kCells[] = {&save::row::opened,      &save::row::made,
                                           &save::row::facts_held,  &save::row::one_name,
                                           &save::row::own,         &save::row::directory_held,
                                           &save::row::new_refused, &save::row::readable};
  for (int row = 1; row <= save::kRowCount; ++row) {
    const save::row& r = save::kRows[row - 1];
    for (std::size_t cell = 0; cell < std::size(kCells); ++cell) {
      if (r.*kCells[cell] == save::when::any) continue;
      bool matters = false;
      for (int number = 0; number < save::kFactSets && !matters; ++number) {
        facts f = save::fact_set(number);
        if (save::row_for(f) != row) continue;
        f.*kFacts[cell] = !(f.*kFacts[cell]);
        matters = save::row_for(f) != row;
      }
      EXPECT_TRUE(matters) << "row " << row << ", cell " << cell;
    }
    if (!r.kind) continue;
    bool kind_matters = false;
    for (int number = 0; number < save::kFactSets && !kind_matters; ++number) {
      facts f = save::fact_set(number);
      if (save::row_for(f) != row) continue;
      for (const file_kind other : {file_kind::regular, file_kind::other, file_kind::unknown}) {
        if (other == f.kind) continue;
        facts changed = f;
        changed.kind = other;
        kind_matters = kind_matters || save::row_for(changed) != row;
      }
    }
    EXPECT_TRUE(kind_matters) << "row " << row << ", kind";
  }
}

}  // namespace
