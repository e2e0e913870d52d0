// The whole program as one call: what main, the web page, the tests and the
// fuzzers run.
#pragma once

namespace shell {

// Runs the designer on the given input and output descriptors, with the
// current directory receiving the design file. Returns the exit status: 0
// after a saved design, 1 after a fatal error, whose diagnostic is then the
// last line of the output.
int run(int input_fd, int output_fd) noexcept;

}  // namespace shell
