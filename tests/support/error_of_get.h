// How a read of a test console's standard input fails, for any console the
// tests build (the in-memory one and the real one): the error kind that ends
// text_stream::get, and a test failure if it returns a value instead.
#pragma once

#include <gtest/gtest.h>

#include "text/text_stream.h"

template <typename Console>
text_stream::error_kind error_of_get(Console& c) {
  try {
    text_stream::get(c.io());
  } catch (const text_stream::error& e) {
    return e.kind;
  }
  ADD_FAILURE() << "get returned a value";
  return text_stream::error_kind::CONSTRAINT_ERROR;
}
