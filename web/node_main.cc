// The Node.js edition's entry. Its reads wait asynchronously, so main's
// return value would not reach the process: the status goes to exit.
#include <cstdlib>

#include "shell/run.h"

int main() {
  std::exit(shell::run(0, 1));
}
