/*
 * Turns the way the menu loop ends, by returning or by throwing text_stream::error, into the exit
 * status.
 */
#include "shell/run.h"

#include "shell/generate.h"
#include "text/error.h"
#include "text/text_stream.h"

namespace shell {

int run(int input_fd, int output_fd) noexcept {
  text_stream::console io(input_fd, output_fd);
  try {
    generate(io);
    return text_stream::end_normally(io);
  } catch (const text_stream::error& e) {
    // Any other exception type would meet noexcept and terminate.
    return text_stream::end_fatally(io, e.kind);
  }
}

}  // namespace shell
