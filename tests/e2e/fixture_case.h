// The end-to-end fixture set, read in one place for the tests that compare a
// run with it and for the update that writes a run into it. Each directory
// under cases/ is one run of the program:
//   input               standard input
//   stdout              the expected standard output, byte for byte
//   status              the expected exit status (0 when absent)
//   before.VEHICLE.TXT  a design file left by an earlier run (optional)
//   VEHICLE.TXT         the expected design file; when absent, the file must
//                       be as it was before the run (or still missing)
//   modes               "file" or "pipe" when the case holds for one kind of
//                       standard input only; otherwise both are run
//   platforms           the platforms whose reading the case shows, when not
//                       all: "posix" (LF ends a line, CR is a character) or
//                       "windows" (text mode: CR LF is LF, Ctrl-Z ends input)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run_binary.h"

// One case, as its directory holds it.
struct fixture_case {
  std::string name;
  std::string input;
  std::vector<stdin_mode> modes;  // the kinds of standard input it holds for, file first
  std::string platforms;          // the readings it shows; empty: all
  std::optional<std::string> earlier_design;  // before.VEHICLE.TXT
  // What a run must give:
  int status = 0;
  std::string output;
  std::optional<std::string> design;  // VEHICLE.TXT
};

// What a run of a case gave; `design` is the design file it left, if any.
struct fixture_run {
  int status = 0;
  std::string output;
  std::string errors;
  std::optional<std::string> design;
};

// The names of the cases, in order.
std::vector<std::string> fixture_names();

fixture_case read_fixture(const std::string& name);

// How the platform under test reads standard input: "windows" in text mode,
// every other (Node.js included) "posix".
std::string input_reading();

// Whether the case shows how `reading` reads its input.
bool shows(const fixture_case& c, const std::string& reading);

// The input as text mode delivers it to the program: CR LF as LF, and
// nothing from a Ctrl-Z on.
std::string in_text_mode(const std::string& input);

// Runs the program under test on `input` from `mode`, in a fresh directory
// holding the case's earlier design file, if any.
fixture_run run_fixture(const fixture_case& c, const std::string& input, stdin_mode mode);

// The design file the case expects after its run; none: no file at all.
std::optional<std::string> expected_design(const fixture_case& c);

// Makes the case's expected results those of `run`. A design file that a
// run leaves as it found it is recorded by the case's having none.
void write_fixture(const fixture_case& c, const fixture_run& run);
