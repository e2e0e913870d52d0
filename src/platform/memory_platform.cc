// The in-memory platform: the functions of platform.h over the tables that
// memory_platform.h fills and reads.
#include "platform/memory_platform.h"

#include <map>
#include <new>

#include "platform/platform.h"

namespace {

// One record serves inputs and outputs alike. `delivered` counts the bytes already handed to a
// reader; it only grows by what read_some caps to the rest, so it never passes bytes.size() and
// the subtraction there cannot wrap.
struct stream {
  std::string bytes;  // an input's content, or what an output was given
  std::size_t delivered = 0;
  bool regular_file = false;
  bool reads_fail = false;
  bool writes_fail = false;
};

// Filled by position elsewhere, as in entry{content} and entry{text, true}, so `content` and
// `directory` must stay the first two members, in this order.
struct entry {
  std::string content;
  bool directory = false;
  bool read_only = false;
  bool device = false;
};

// Holds all that reset must forget; a new switch or table belongs here so that one run cannot
// affect the next. The two failure switches apply to every file, while `traits` applies by name.
struct state {
  std::map<int, stream> streams;
  std::map<std::string, entry> entries;
  std::map<std::string, memory_platform::file_traits> traits;
  bool file_writes_fail = false;
  bool finish_fails = false;
  int next_fd = 3;
  int last_row = 0;
  platform::save::way last_way = platform::save::way::refused;
  std::optional<platform::save::leaves> last_leaves;
};

state& current() {
  static state s;
  return s;
}

// The pointer survives later add_input and add_output calls, since a std::map does not move its
// elements, but not a reset.
stream* find(int fd) noexcept {
  auto& streams = current().streams;
  auto at = streams.find(fd);
  return at == streams.end() ? nullptr : &at->second;
}

}  // namespace

namespace platform {

// One save between open_output and finish_output or abandon_output, which free it. `traits` is a
// copy taken at the open, so a later set_traits does not change a save under way.
struct output_file {
  std::string name;
  std::string content;
  save::way way = save::way::refused;
  memory_platform::file_traits traits;
};

namespace {

// What a real platform's look at the name would find.
save::facts look(const std::string& name, const memory_platform::file_traits& traits) {
  const auto& entries = current().entries;
  const auto earlier = entries.find(name);
  save::facts seen;
  const bool missing = earlier == entries.end();
  seen.opened = !traits.refused && (missing || !earlier->second.directory);
  // The unknown kind wins over a device; a missing name counts as regular.
  seen.kind = traits.kind_unknown                  ? save::kind::unknown
              : !missing && earlier->second.device ? save::kind::other
                                                   : save::kind::regular;
  seen.made = missing;
  seen.facts_held = !traits.attributes_unread;
  seen.one_name = !traits.other_names;
  seen.own = !traits.others_own;
  seen.directory_held = !traits.directory_unheld;
  seen.readable = !traits.write_only;
  return seen;
}

// Writes `data` over `content` from its start, cut to length; a write that
// fails does so halfway, as a full disk may.
bool write_over(std::string& content, const std::string& data, bool fails) {
  if (!fails) {
    content = data;
    return true;
  }
  // With 10 bytes of data over "abcdefgh", the first 5 are overwritten and "fgh" stays. Over
  // "abc", replace stops at the end of the old content and leaves 5 bytes.
  content.replace(0, data.size() / 2, data, 0, data.size() / 2);
  return false;
}

// In place: the design over the earlier content, or that content put back.
bool write_in_place(output_file& file, save::failure& what) {
  // Checked before the content is touched, so a locked file keeps what it held.
  if (file.traits.locked) {
    what = save::failure::lock_wait;
    return false;
  }
  std::string& content = current().entries[file.name].content;
  // A copy, because write_over changes `content` through the reference.
  const std::string earlier = content;
  const bool fails = current().file_writes_fail || current().finish_fails;
  if (write_over(content, file.content, fails)) return true;
  // The save has failed even when the earlier content is back; only the reason differs, and `what`
  // keeps the caller's value unless the putting back fails too.
  if (!write_over(content, earlier, file.traits.put_back_fails)) what = save::failure::put_back;
  return false;
}

// What a failed save leaves, as the table says: the file the open made
// taken away again.
void leave(const output_file& file, save::failure what) {
  current().last_leaves = save::after(file.way, what);
  if (current().last_leaves == save::leaves::nothing) current().entries.erase(file.name);
}

}  // namespace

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
  // For "ab\ncd" and a size of 10, the first read gives 3 characters, newline included, and the
  // next gives 2. A size of 2 stays 2, as the line is longer than that.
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
  output_file* file = new (std::nothrow) output_file;
  if (file == nullptr) return nullptr;
  file->name = name;
  const auto traits = current().traits.find(file->name);
  if (traits != current().traits.end()) file->traits = traits->second;
  const auto at = current().entries.find(file->name);
  // Read-only is treated as a refused open. Only this save's copy of the traits changes, not the
  // table's.
  if (at != current().entries.end() && at->second.read_only) file->traits.refused = true;
  const save::facts seen = look(file->name, file->traits);
  current().last_row = save::row_for(seen);
  file->way = save::decide(seen);
  // The change from replacing to writing in place is settled here, at the open, so finish_output
  // needs only to follow `way`.
  if (file->way == save::way::replaced &&
      save::in_place_after(
          file->way,
          file->traits.new_file_refused ? save::failure::new_file_refused : save::failure::content,
          seen.readable)) {
    file->way = save::way::in_place;
  }
  // Recorded after the change above and before the refusal returns, so last_way tells the way
  // really taken, refusals included.
  current().last_way = file->way;
  if (file->way == save::way::refused) {
    delete file;
    return nullptr;
  }
  if (file->way == save::way::made) current().entries[file->name];  // what the open made
  return file;
}

bool writes_as_it_comes(const output_file& file) noexcept {
  return file.way == save::way::as_it_comes;
}

bool write_output(output_file& file, const char* data, std::size_t size) noexcept {
  // A failed write keeps nothing of `data` and does not free the file; the caller still has to
  // finish or abandon it.
  if (current().file_writes_fail) return false;
  // Here the bytes reach the entry at once and outlast an abandoned run; otherwise they wait in
  // the record until finish_output.
  if (file.way == save::way::as_it_comes) {
    current().entries[file.name].content.append(data, size);
  } else {
    file.content.append(data, size);
  }
  return true;
}

bool finish_output(output_file* file) noexcept {
  save::failure what = save::failure::content;
  bool done = !current().file_writes_fail && !current().finish_fails;
  switch (file->way) {
    case save::way::in_place:
      // Replaces the value worked out above, since write_in_place weighs both failure switches
      // itself, and the lock as well.
      done = write_in_place(*file, what);
      break;
    case save::way::replaced:
      if (file->traits.new_file_refused) what = save::failure::new_file_refused;
      // Set last, so a lock is the reason reported when the new file is refused too.
      if (file->traits.locked) what = save::failure::lock_wait;
      done = done && !file->traits.locked && !file->traits.new_file_refused;
      [[fallthrough]];
    case save::way::made:
      // A whole new entry, so its directory, read-only and device marks are all cleared.
      if (done) current().entries[file->name] = entry{file->content};
      break;
    case save::way::as_it_comes:
    case save::way::refused:
      break;
  }
  // Must come before the delete, as it reads the file's name and way.
  if (!done) leave(*file, what);
  delete file;
  return done;
}

void abandon_output(output_file* file) noexcept {
  leave(*file, save::failure::content);
  delete file;
}

}  // namespace platform

namespace memory_platform {

void reset() {
  // Descriptors start at 3 again, so one kept from before may name a different stream afterwards.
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
  // Makes an empty file if the name is new. A later put_file replaces the entry and drops the
  // mark, so call this after it.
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

void set_traits(const std::string& name, const file_traits& traits) {
  // Read when the name is next opened; the file itself need not exist.
  current().traits[name] = traits;
}

int last_row() {
  return current().last_row;
}

platform::save::way last_way() {
  // Also `refused` before any open, so it tells something only after open_output has run.
  return current().last_way;
}

std::optional<platform::save::leaves> last_leaves() {
  // Set only by a failed or abandoned save; a later good one leaves it as it was, until reset.
  return current().last_leaves;
}

}  // namespace memory_platform
