// The program's only way to the outside world: texts, integers and line
// terminators written to standard output or to a text file, integers read
// from standard input, and the two ways a run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "save/save.h"
#include "text/error.h"

namespace text_stream {

// The standard input and output of one run, on the descriptors given. Making
// one readies the process for them: output is written as bytes, unchanged,
// and a write to a reader that has gone fails like any other write instead
// of ending the process. Output is unbuffered: every put and new_line is one
// write before it returns. Input is read in blocks, never more than one read
// returns.
struct console {
  console(int input_fd, int output_fd) noexcept;
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  int input_fd;
  int output_fd;
  bool input_is_regular_file;  // then a form feed counts as a blank
  std::int64_t column = 1;     // 1 at the start of a line
  std::size_t next = 0;        // first unread character of `buffer`
  std::size_t end = 0;         // one past the last character read into it
  bool text_mode;              // CR LF is one LF, and a Ctrl-Z ends the input
  bool held_return = false;    // text mode: a CR ended the last block
  bool ended = false;          // the input has ended (or, in text mode, a Ctrl-Z was met):
                               // nothing more is read
  char buffer[65536];
};

// An output file opened by create, which takes the place of any earlier file
// of its name only at close. A file still open when it goes out of scope (a
// run ending on an error) is dropped, and the earlier file stays; a file
// written in place (a device, a FIFO) has its last line ended and keeps what
// was written.
struct text_file {
  explicit text_file(const char* name);  // see create
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;
  ~text_file();

  save::output* file;  // until close: then the save has freed it
  bool open = true;
  std::int64_t column = 1;
  std::size_t used = 0;  // characters waiting in `buffer`
  char buffer[512];
};

// Writes the characters of `text`, ending no line. DEVICE_ERROR if the
// write fails.
inline void put(console& io, std::string_view text);
void put(text_file& file, std::string_view text);

// Writes `value` in decimal, "-" in front of a negative one, padded on the
// left with blanks to `width` characters.
void put(console& io, std::int32_t value, int width = 1);
void put(text_file& file, std::int32_t value, int width = 1);

// Writes `count` line terminators (LF).
inline void new_line(console& io, int count = 1);
void new_line(text_file& file, int count = 1);

// The characters read from input and not yet taken: where the next get
// starts.
std::string_view pending_input(const console& io) noexcept;

// Reads one integer: skips blanks, tabs and LFs (and form feeds, when input
// is a regular file), then takes the longest run of characters that can form
// a number (see parse_integer). The first character that cannot is left
// unread for the next get. END_ERROR if input ends before a number starts;
// DATA_ERROR if what was taken is no integer in range, or passes 255
// characters; DEVICE_ERROR if a read fails.
std::int32_t get(console& io);

// Opens a new file to be written under `name`, in place of any earlier one.
// NAME_ERROR if it cannot be written.
text_file create(const char* name);

// Ends the file's open line, if any, closes it and puts it in place under
// its name. DEVICE_ERROR if a write, the close or the replacement fails; the
// earlier file is then as it was.
void close(text_file& file);

// The normal end: ends standard output's open line; returns status 0.
int end_normally(console& io);

// The fatal end: ends standard output's open line, then writes an empty
// line and "raised " with the error's full name. Never fails; returns
// status 1.
int end_fatally(console& io, error_kind kind) noexcept;

// Standard output's writes are defined here, so that each is made one call
// below the screen that asks for it: where every return from a system call
// costs (as with some processors' mitigations), a long session shows the
// depth.
namespace detail {
extern const char line_feeds[64];
}

inline void put(console& io, std::string_view text) {
  if (!platform::write_all(io.output_fd, text.data(), text.size())) {
    throw error(error_kind::DEVICE_ERROR);
  }
  io.column += static_cast<std::int64_t>(text.size());
}

inline void new_line(console& io, int count) {
  while (count > 0) {
    const int n = count > 64 ? 64 : count;
    if (!platform::write_all(io.output_fd, detail::line_feeds, static_cast<std::size_t>(n))) {
      throw error(error_kind::DEVICE_ERROR);
    }
    io.column = 1;
    count -= n;
  }
}

}  // namespace text_stream
