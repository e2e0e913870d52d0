// The error kinds that end a run. Nothing in the program catches them but the
// end of the run, which reports the kind's full name.
#pragma once

#include <exception>

namespace text_stream {

enum class error_kind { DATA_ERROR, END_ERROR, NAME_ERROR, DEVICE_ERROR, CONSTRAINT_ERROR };

// The name the fatal diagnostic shows: "TEXT_STREAM.DATA_ERROR" and so on for
// the input/output errors, plain "CONSTRAINT_ERROR" for a range error.
const char* full_name(error_kind kind) noexcept;

struct error : std::exception {
  explicit error(error_kind k) noexcept : kind(k) {}
  const char* what() const noexcept override { return full_name(kind); }
  error_kind kind;
};

}  // namespace text_stream
