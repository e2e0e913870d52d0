// The reader's cases (text_stream::get), one table for every console the
// tests build: the in-memory one of the program tests and the real one of
// the platform tests. Each case is a standard input and what successive
// reads of it give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "input_kind.h"
#include "text/text_stream.h"

// How the platform under test reads a line end. In text mode (Windows) CR LF
// arrives as LF and a Ctrl-Z ends the input; otherwise both are characters.
enum class line_reading { any, plain, text_mode };

// The kinds of standard input a case holds for.
enum class inputs { both, file, pipe };

struct reader_case {
  std::string input;
  inputs kinds;
  std::vector<std::int32_t> values;              // what successive reads return
  std::optional<std::string> rest;               // then what is left unread, if checked
  std::optional<text_stream::error_kind> error;  // and how the next read fails, if checked
  line_reading reading = line_reading::any;
};

// Every case, in groups: accepted forms, refused forms, what a read leaves
// for the next one, the end of input, form feeds, long numbers and inputs,
// and line ends.
const std::vector<reader_case>& reader_cases();

// The input as a test's message shows it: escaped, and cut when long.
std::string shown(const std::string& input);

// What a run of the cases did: the runs through a file and through a pipe,
// and the checks of what was left and of the failing read. A test compares
// it with literal counts, so that a harness that skips cases fails.
struct reader_runs {
  int files = 0;
  int pipes = 0;
  int rests = 0;
  int errors = 0;
  bool operator==(const reader_runs& o) const {
    return files == o.files && pipes == o.pipes && rests == o.rests && errors == o.errors;
  }
};

inline std::ostream& operator<<(std::ostream& out, const reader_runs& r) {
  return out << "{files " << r.files << ", pipes " << r.pipes << ", rests " << r.rests
             << ", errors " << r.errors << "}";
}

// What every run of the cases must do on a platform that reads plainly and
// on one that reads in text mode.
reader_runs expected_reader_runs(bool text_mode);

// Runs every case that holds for this platform's reading through a
// `Console` made of (input, kind), with `get`, and `unread_input()` for the
// rest.
template <typename Console>
reader_runs expect_every_reader_case() {
  const line_reading here =
      platform::reads_text_mode() ? line_reading::text_mode : line_reading::plain;
  reader_runs runs;
  for (const reader_case& c : reader_cases()) {
    if (c.reading != line_reading::any && c.reading != here) continue;
    for (input_kind kind : {input_kind::regular_file, input_kind::pipe}) {
      if (c.kinds == (kind == input_kind::pipe ? inputs::file : inputs::pipe)) continue;
      SCOPED_TRACE(shown(c.input) + (kind == input_kind::pipe ? " (pipe)" : " (file)"));
      Console con(c.input, kind);
      ++(kind == input_kind::pipe ? runs.pipes : runs.files);
      bool failed_early = false;
      for (std::int32_t value : c.values) {
        try {
          EXPECT_EQ(text_stream::get(con.io()), value);
        } catch (const text_stream::error& e) {
          ADD_FAILURE() << "read failed with " << text_stream::full_name(e.kind)
                        << " instead of returning " << value;
          failed_early = true;
          break;
        }
      }
      if (failed_early) continue;
      if (c.rest) {
        ++runs.rests;
        EXPECT_EQ(con.unread_input(), *c.rest);
      }
      if (c.error) {
        ++runs.errors;
        try {
          const std::int32_t value = text_stream::get(con.io());
          ADD_FAILURE() << "read returned " << value << " instead of failing with "
                        << text_stream::full_name(*c.error);
        } catch (const text_stream::error& e) {
          EXPECT_EQ(e.kind, *c.error);
        }
      }
    }
  }
  return runs;
}
