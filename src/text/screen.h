// A screen as the program draws it: a fixed sequence of steps, each a text
// followed by a count of line terminators.
//
// Every text the program shows (the main menu in src/shell/generate.cc, the
// choice screens in src/vehicle/choice_screens.cc, the power plants' and
// mobility kinds' menu lines and names in src/vehicle/kinds.h, the legality
// check's lines, the summary, the design file) is kept letter for letter,
// misspellings included ("Selcet", "Vehcile", "Chemicaly", AREOSPACE): saved
// design files and the scripts that drive the program rely on them, so they
// are not to be tidied.
#pragma once

#include <initializer_list>
#include <string_view>

#include "text/text_stream.h"

namespace text_stream {

struct screen_step {
  std::string_view text;  // empty: the step writes line terminators only
  int line_ends;          // 0: the line stays open, as after a prompt
};

inline void write_screen(console& io, std::initializer_list<screen_step> steps) {
  for (const screen_step& step : steps) {
    if (!step.text.empty()) put(io, step.text);
    if (step.line_ends > 0) new_line(io, step.line_ends);
  }
}

}  // namespace text_stream
