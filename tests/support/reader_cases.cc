#include "reader_cases.h"

#include <cstdio>

using text_stream::error_kind;

namespace {

const std::vector<input_kind> kBoth = {input_kind::regular_file, input_kind::pipe};
const std::vector<input_kind> kFile = {input_kind::regular_file};
const std::vector<input_kind> kPipe = {input_kind::pipe};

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
    cases.push_back({std::string(form.text) + "\n", kBoth, {form.value}, "\n", {}});
  }
  for (const char* text : kRefused) {
    cases.push_back({std::string(text) + "\n", kBoth, {}, {}, error_kind::DATA_ERROR});
  }
  const std::vector<reader_case> others = {
      // The first character that does not fit stays for the next read, and
      // fails it unless it is a blank.
      {"12abc\n", kBoth, {12}, "abc\n", {}},
      {"3.5\n", kBoth, {3}, ".5\n", {}},
      {"1,000\n", kBoth, {1}, ",000\n", {}},
      {"0x10\n", kBoth, {0}, "x10\n", {}},
      {"12\r5\n", kBoth, {12}, "\r5\n", error_kind::DATA_ERROR},
      {"3 4\n", kBoth, {3}, " 4\n", {}},
      {"16#FF#:\n", kBoth, {255}, ":\n", {}},
      {"5-3\n", kBoth, {5}, "-3\n", {}},
      {"12abc 3 4", kBoth, {12}, {}, error_kind::DATA_ERROR},
      {"3 4\n\t 5\n\n-6", kBoth, {3, 4, 5, -6}, {}, error_kind::END_ERROR},
      // The end of input.
      {"", kBoth, {}, {}, error_kind::END_ERROR},
      {" \n\t\n", kBoth, {}, {}, error_kind::END_ERROR},
      {"12", kBoth, {12}, {}, error_kind::END_ERROR},
      {"-", kBoth, {}, {}, error_kind::DATA_ERROR},
      {"16#F", kBoth, {}, {}, error_kind::DATA_ERROR},
      // A form feed is a blank only in a regular file.
      {"\f7", kFile, {7}, {}, {}},
      {"\f7", kPipe, {}, {}, error_kind::DATA_ERROR},
      // A number of at most 255 characters; inputs longer than a read's
      // block (and than a pipe holds).
      {std::string(254, '0') + "9 1", kBoth, {9, 1}, {}, {}},
      {std::string(255, '0') + "9", kBoth, {}, {}, error_kind::DATA_ERROR},
      {std::string(65536 * 2 - 2, ' ') + "12345 -6", kFile, {12345, -6}, {}, {}},
      // CR LF and Ctrl-Z, as the platform reads them.
      {"12\r\n", kBoth, {12}, {}, error_kind::DATA_ERROR, line_reading::plain},
      {"12\r\n", kBoth, {12}, {}, error_kind::END_ERROR, line_reading::text_mode},
      {"7\n\x1a 8\n", kBoth, {7}, {}, error_kind::DATA_ERROR, line_reading::plain},
      {"7\n\x1a 8\n", kBoth, {7}, {}, error_kind::END_ERROR, line_reading::text_mode},
      {std::string(65535, ' ') + "\r\n3",
       kFile,
       {},
       {},
       error_kind::DATA_ERROR,
       line_reading::plain},
      {std::string(65535, ' ') + "\r\n3", kFile, {3}, {}, {}, line_reading::text_mode},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

}  // namespace

const std::vector<reader_case>& reader_cases() {
  static const std::vector<reader_case> cases = make_cases();
  return cases;
}

std::string shown(const std::string& input) {
  std::string text;
  for (char c : input.substr(0, 40)) {
    const auto byte = static_cast<unsigned char>(c);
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
