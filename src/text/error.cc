/*
 * Maps error kinds to string literals, so naming an error allocates nothing and the pointer stays
 * valid throughout the run.
 */
#include "text/error.h"

namespace text_stream {

const char* full_name(error_kind kind) noexcept {
  switch (kind) {
    case error_kind::DATA_ERROR:
      return "TEXT_STREAM.DATA_ERROR";
    case error_kind::END_ERROR:
      return "TEXT_STREAM.END_ERROR";
    case error_kind::NAME_ERROR:
      return "TEXT_STREAM.NAME_ERROR";
    case error_kind::DEVICE_ERROR:
      return "TEXT_STREAM.DEVICE_ERROR";
    case error_kind::CONSTRAINT_ERROR:
      return "CONSTRAINT_ERROR";
  }
  // Reached only by a value outside the five enumerators.
  return "CONSTRAINT_ERROR";
}

}  // namespace text_stream
