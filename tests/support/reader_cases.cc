/*
 * Builds one table of inputs with the values, leftover text and failures they should give, which
 * the console harness walks case by case. Two compact lists of forms are expanded into full cases,
 * then longer hand-written ones follow. The table is built once and shared by reference. The
 * expected tallies at the end are literal counts of this table, so adding or removing a case means
 * changing them too.
 */
#include "reader_cases.h"

#include <cstdio>

using text_stream::error_kind;

namespace {

struct accepted_form {
  const char* text;
  std::int32_t value;
};

// Each followed by a line end, which stays unread.
const accepted_form kAccepted[] = {
    {"0", 0},
    {"+5", 5},
    {"-0", 0},
    {"007", 7},
    {"1_2_3", 123},
    {"12E2", 1200},
    {"12e2", 1200},
    {"1E+2", 100},
    {"1E0", 1},
    {"16#FF#", 255},
    {"16:ff:", 255},
    {"2#1111_1111#", 255},
    {"16#FF#E1", 4080},
    {"8#777#", 511},
    {"16#1E1#", 481},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"  \t\n\n 42", 42},
    {"2_147_483_647", 2147483647},
    {"0E1_0", 0},
};

// Each followed by a line end: DATA_ERROR.
const char* const kRefused[] = {
    "- 5",  "1__0",  "12_",    "_1",     "12e",        "1Ex",         "1E-2", "16#FF:",
    "1#1#", "17#1#", "2#102#", "16#_F#", "2147483648", "-2147483649", "3E9",  "99999999999",
    "+",    "-",     "x",      "#1#",    "16#",        "16#FF",       "0#0#", "16##",
    "1_E5", "1E+",   "\r5",    "\x01",   "\xff",       "16#FF#E-1",   "1E2_", "2#1_#",
};

std::vector<reader_case> make_cases() {
  std::vector<reader_case> cases;
  for (const accepted_form& form : kAccepted) {
    // An accepted form checks its value and then that the line end is still unread, but attempts
    // no failing read. "16#FF#E1" gives 255 * 16 = 4080 and leaves "\n".
    cases.push_back({std::string(form.text) + "\n", inputs::both, {form.value}, "\n", {}});
  }
  for (const char* text : kRefused) {
    // With no values listed, the first read is the one that must fail; what it leaves unread is
    // not checked.
    cases.push_back({std::string(text) + "\n", inputs::both, {}, {}, error_kind::DATA_ERROR});
  }
  const std::vector<reader_case> others = {
      // The first character that does not fit stays for the next read, and
      // fails it unless it is a blank.
      {"12abc\n", inputs::both, {12}, "abc\n", {}},
      {"3.5\n", inputs::both, {3}, ".5\n", {}},
      {"1,000\n", inputs::both, {1}, ",000\n", {}},
      {"0x10\n", inputs::both, {0}, "x10\n", {}},
      {"12\r5\n", inputs::both, {12}, "\r5\n", error_kind::DATA_ERROR},
      {"3 4\n", inputs::both, {3}, " 4\n", {}},
      {"16#FF#:\n", inputs::both, {255}, ":\n", {}},
      {"5-3\n", inputs::both, {5}, "-3\n", {}},
      {"12abc 3 4", inputs::both, {12}, {}, error_kind::DATA_ERROR},
      {"3 4\n\t 5\n\n-6", inputs::both, {3, 4, 5, -6}, {}, error_kind::END_ERROR},
      // The end of input.
      {"", inputs::both, {}, {}, error_kind::END_ERROR},
      {" \n\t\n", inputs::both, {}, {}, error_kind::END_ERROR},
      {"12", inputs::both, {12}, {}, error_kind::END_ERROR},
      {"-", inputs::both, {}, {}, error_kind::DATA_ERROR},
      {"16#F", inputs::both, {}, {}, error_kind::DATA_ERROR},
      // A form feed is a blank only in a regular file.
      {"\f7", inputs::file, {7}, {}, {}},
      {"\f7", inputs::pipe, {}, {}, error_kind::DATA_ERROR},
      // A number of at most 255 characters; inputs longer than a read's
      // block (and than a pipe holds).
      {std::string(254, '0') + "9 1", inputs::both, {9, 1}, {}, {}},
      {std::string(255, '0') + "9", inputs::both, {}, {}, error_kind::DATA_ERROR},
      {std::string(65536 * 2 - 2, ' ') + "12345 -6", inputs::file, {12345, -6}, {}, {}},
      // CR LF and Ctrl-Z, as the platform reads them.
      {"12\r\n", inputs::both, {12}, {}, error_kind::DATA_ERROR, line_reading::plain},
      {"12\r\n", inputs::both, {12}, {}, error_kind::END_ERROR, line_reading::text_mode},
      {"7\n\x1a 8\n", inputs::both, {7}, {}, error_kind::DATA_ERROR, line_reading::plain},
      {"7\n\x1a 8\n", inputs::both, {7}, {}, error_kind::END_ERROR, line_reading::text_mode},
      {std::string(65535, ' ') + "\r\n3",
       inputs::file,
       {},
       {},
       error_kind::DATA_ERROR,
       line_reading::plain},
      {std::string(65535, ' ') + "\r\n3", inputs::file, {3}, {}, {}, line_reading::text_mode},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

}  // namespace

const std::vector<reader_case>& reader_cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // between tests.
  static const std::vector<reader_case> cases = make_cases();
  return cases;
}

std::string shown(const std::string& input) {
  std::string text;
  // The cut is at 40 input characters, before escaping, so the shown text can reach 160. A shorter
  // input is taken whole.
  for (char c : input.substr(0, 40)) {
    // Plain char may be signed; without the cast, byte 0xff would reach the format as a negative
    // int and print as more than two digits.
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is escaped as well, so that a literal one cannot be mistaken for the start of an
    // escape.
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  if (input.size() > 40) text += "... (" + std::to_string(input.size()) + " characters)";
  return "input \"" + text + "\"";
}

reader_runs expected_reader_runs(bool text_mode) {
  // Files are 20 accepted, 32 refused and 22 others, which makes 74. Rests are 28 cases through
  // two kinds, which makes 56. Errors differ by one because the 65535 blanks before CR LF end in a
  // failure when read plainly, but in the value 3 in text mode.
  return text_mode ? reader_runs{74, 72, 56, 87} : reader_runs{74, 72, 56, 88};
}
