// The in-memory platform: the functions of platform.h over the tables that
// memory_platform.h fills and reads.
#include "platform/memory_platform.h"

#include <map>
#include <new>

#include "platform/platform.h"

namespace {

struct stream {
  std::string bytes;  // an input's content, or what an output was given
  std::size_t delivered = 0;
  bool regular_file = false;
  bool reads_fail = false;
  bool writes_fail = false;
};

struct entry {
  std::string content;
  bool directory = false;
  bool read_only = false;
  bool device = false;
};

struct state {
  std::map<int, stream> streams;
  std::map<std::string, entry> entries;
  bool file_writes_fail = false;
  bool finish_fails = false;
  int next_fd = 3;
};

state& current() {
  static state s;
  return s;
}

stream* find(int fd) noexcept {
  auto& streams = current().streams;
  auto at = streams.find(fd);
  return at == streams.end() ? nullptr : &at->second;
}

}  // namespace

namespace platform {

struct output_file {
  std::string name;
  std::string content;
  bool device = false;  // written into the entry as the data comes
};

void prepare_streams(int, int) noexcept {}

bool is_regular_file(int fd) noexcept {
  const stream* s = find(fd);
  return s != nullptr && s->regular_file;
}

bool reads_text_mode() noexcept {
  return false;
}

std::ptrdiff_t read_some(input& in, char* buffer, std::size_t size) noexcept {
  stream* s = find(in.fd);
  if (s == nullptr || s->reads_fail) return -1;
  std::size_t count = s->bytes.size() - s->delivered;
  if (count > size) count = size;
  if (!s->regular_file) {
    const std::size_t line_end = s->bytes.find('\n', s->delivered);
    if (line_end != std::string::npos && line_end - s->delivered + 1 < count) {
      count = line_end - s->delivered + 1;
    }
  }
  s->bytes.copy(buffer, count, s->delivered);
  s->delivered += count;
  return static_cast<std::ptrdiff_t>(count);
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  stream* s = find(fd);
  if (s == nullptr || s->writes_fail) return false;
  s->bytes.append(data, size);
  return true;
}

output_file* open_output(const char* name) noexcept {
  const auto& entries = current().entries;
  const auto earlier = entries.find(name);
  if (earlier != entries.end() && (earlier->second.directory || earlier->second.read_only)) {
    return nullptr;
  }
  output_file* file = new (std::nothrow) output_file;
  if (file != nullptr) {
    file->name = name;
    file->device = earlier != entries.end() && earlier->second.device;
  }
  return file;
}

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.device;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  if (current().file_writes_fail) return false;
  if (file.device) {
    current().entries[file.name].content.append(data, size);
  } else {
    file.content.append(data, size);
  }
  return true;
}

bool finish_output(output_file* file) noexcept {
  const bool done = !current().file_writes_fail && !current().finish_fails;
  if (done && !file->device) current().entries[file->name] = entry{file->content};
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  delete file;
}

}  // namespace platform

namespace memory_platform {

void reset() {
  current() = state{};
}

int add_input(std::string_view bytes, bool regular_file) {
  const int fd = current().next_fd++;
  stream& s = current().streams[fd];
  s.bytes = std::string(bytes);
  s.regular_file = regular_file;
  return fd;
}

int add_output() {
  const int fd = current().next_fd++;
  current().streams[fd];
  return fd;
}

void fail_reads(int fd) {
  if (stream* s = find(fd)) s->reads_fail = true;
}

void fail_writes(int fd) {
  if (stream* s = find(fd)) s->writes_fail = true;
}

std::string written(int fd) {
  const stream* s = find(fd);
  return s == nullptr ? std::string() : s->bytes;
}

std::string undelivered(int fd) {
  const stream* s = find(fd);
  return s == nullptr ? std::string() : s->bytes.substr(s->delivered);
}

void put_file(const std::string& name, std::string_view content) {
  current().entries[name] = entry{std::string(content)};
}

void put_directory(const std::string& name) {
  current().entries[name] = entry{std::string(), true};
}

void make_read_only(const std::string& name) {
  current().entries[name].read_only = true;
}

void put_device(const std::string& name) {
  current().entries[name].device = true;
}

std::optional<std::string> file(const std::string& name) {
  const auto& entries = current().entries;
  const auto at = entries.find(name);
  if (at == entries.end() || at->second.directory) return std::nullopt;
  return at->second.content;
}

std::size_t entry_count() {
  return current().entries.size();
}

void fail_file_writes() {
  current().file_writes_fail = true;
}

void fail_finish() {
  current().finish_fails = true;
}

}  // namespace memory_platform
