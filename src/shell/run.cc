#include "shell/generate.h"
#include "text/platform.h"

namespace shell {

int run(int input_fd, int output_fd) noexcept {
  // The points cost does its floating point in integer arithmetic of its
  // own, so there is no floating-point mode to set up here.
  //
  // A write to a pipe whose reader has gone must fail like any other write
  // and end the run with its diagnostic, not kill the process.
  platform::prepare_streams(input_fd, output_fd);

  text_stream::console io(input_fd, output_fd);
  try {
    generate(io);
    return text_stream::end_normally(io);
  } catch (const text_stream::error& e) {
    return text_stream::end_fatally(io, e.kind);
  }
}

}  // namespace shell
