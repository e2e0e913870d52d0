// The main menu: the loop that owns the run's one design, draws the menu,
// reads an option and hands the design to the operation it names, until a
// legal design has been saved.
#pragma once

namespace text_stream {
struct console;
}

namespace shell {

void generate(text_stream::console& io);

}  // namespace shell
