// The main menu: the loop that owns the run's one design, draws the menu,
// reads an option and hands the design to the operation it names, until a
// legal design has been saved.
#pragma once

#include "text/text_stream.h"

namespace shell {

void generate(text_stream::console& io);

// The whole program on the given descriptors, with the current directory
// receiving the design file. Returns the exit status: 0 after a saved
// design, 1 after a fatal error, whose diagnostic is then the last line of
// the output.
int run(int input_fd, int output_fd) noexcept;

}  // namespace shell
