// Standard input and output in the web edition (WebAssembly). Standard
// input and output belong to the page that runs the program: its transcript in
// a browser, the process's own descriptors under Node.js. The page supplies
// them as three functions on the module object, which web/streams.js
// describes, and a read waits (through Asyncify) for as long as the page
// takes to deliver a line.
#include <emscripten.h>

#include "platform/platform.h"

// clang-format off
EM_JS(int, vd_web_is_regular_file, (int fd), {
  return Module.vdIsRegularFile(fd) ? 1 : 0;
});

EM_ASYNC_JS(int, vd_web_read, (int fd, char* buffer, int size), {
  return await Module.vdRead(fd, buffer, size);
});

EM_JS(int, vd_web_write, (int fd, const char* data, int size), {
  return Module.vdWrite(fd, data, size);
});
// clang-format on

namespace platform {

void prepare_streams(int, int) noexcept {}

bool is_regular_file(int fd) noexcept {
  return vd_web_is_regular_file(fd) != 0;
}

bool reads_text_mode() noexcept {
  return false;
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  const int chunk = size > 65536 ? 65536 : static_cast<int>(size);
  return vd_web_read(fd, buffer, chunk);
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const int chunk = size > 65536 ? 65536 : static_cast<int>(size);
    const int n = vd_web_write(fd, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
