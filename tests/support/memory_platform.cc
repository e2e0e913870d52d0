// The in-memory platform: the functions of platform.h over the tables that
// memory_platform.h fills and reads.
#include "memory_platform.h"

#include <map>
#include <new>
#include <optional>

namespace {

// `delivered` counts the bytes already read. It cannot pass the size of `bytes`, since read_some
// adds at most what remains, and `undelivered` relies on that for its substr.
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
  bool device = false;
  bool open_to_nobody = false;  // as the file a save's open made is
};

// Streams are keyed by descriptor, entries and traits by name, so a name can have traits before it
// has an entry.
struct state {
  std::map<int, stream> streams;
  std::map<std::string, entry> entries;
  std::map<std::string, memory_platform::file_traits> traits;
  bool file_writes_fail = false;
  bool finish_fails = false;
  bool text_mode = false;
  int next_fd = 3;
  platform::save_facts last_facts;
  std::string steps;
};

state& current() {
  static state s;
  return s;
}

stream* find(int fd) noexcept {
  const auto at = current().streams.find(fd);
  return at == current().streams.end() ? nullptr : &at->second;
}

// Notes the step `name` of a save; true.
bool took(const char* name) {
  current().steps.append(name).push_back(' ');
  return true;
}

// Writes `data` over `content` from its start, cut to length; a write that
// fails does so halfway, as a full disk may.
bool write_over(std::string& content, std::string_view data, bool fails) {
  if (!fails) {
    content = data;
    return true;
  }
  // Half of `data` goes over the front and the old tail stays: 10 bytes over "earlier\n" replace
  // the first 5 and leave "er\n".
  content.replace(0, data.size() / 2, data.substr(0, data.size() / 2));
  return false;
}

}  // namespace

namespace platform {

// One save's state, made by look and deleted by release. `traits` is a copy taken at look, so
// counting down its busy_locks leaves the table as the test set it.
struct save_file {
  std::string name;
  memory_platform::file_traits traits;
  bool regular = false;  // an earlier disk file, not one the open made
  bool made = false;     // the file the open made
  bool reader = false;   // open_reader opened it for reading back
  bool fresh = false;    // the new file is there, under fresh_name()
  std::string earlier;   // what read_back kept

  // The new file's entry while it exists, so that a new file left behind
  // shows as an entry of its own.
  std::string fresh_name() const { return name + ".new"; }
};

void prepare_streams(int, int) noexcept {}

bool is_regular_file(int fd) noexcept {
  const stream* s = find(fd);
  return s != nullptr && s->regular_file;
}

bool reads_text_mode() noexcept {
  return current().text_mode;
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  stream* s = find(fd);
  if (s == nullptr || s->reads_fail) return -1;
  std::size_t count = s->bytes.size() - s->delivered;
  if (count > size) count = size;
  // A read of a pipe stops after the first newline: "12\n34\n" arrives as 3 bytes, then 3, then 0
  // for the end.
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

save_file* look(const char* name, save_facts& seen) noexcept {
  took("look");
  save_file* file = new (std::nothrow) save_file;
  if (file == nullptr) return nullptr;
  file->name = name;
  file->traits = current().traits[file->name];
  auto& entries = current().entries;
  const auto earlier = entries.find(file->name);
  // Settled before the entry is added below. A missing name counts as one the open makes, unless
  // the name is refused, and then no entry appears.
  const bool missing = earlier == entries.end();
  const memory_platform::file_traits& t = file->traits;
  seen = save_facts{};
  seen.opened = !t.refused && (missing || !earlier->second.directory);
  const bool device = !missing && earlier->second.device;
  seen.kind = t.kind_unknown ? file_kind::unknown : device ? file_kind::other : file_kind::regular;
  seen.made = missing;
  seen.facts_held = !t.attributes_unread;
  seen.one_name = !t.other_names;
  seen.own = !t.others_own;
  seen.directory_held = !t.directory_unheld;
  seen.passing = t.passing;
  // `regular` and `made` exclude each other, and both stay false for a device or for a file that
  // did not open.
  file->regular = seen.opened && !missing && !device;
  file->made = seen.opened && missing;
  if (file->made) entries[file->name].open_to_nobody = true;
  current().last_facts = seen;
  return file;
}

// A file the open made is not `regular`, so it gets no reader here; read_back accepts it through
// `made` instead.
bool open_reader(save_file& file) noexcept {
  took("open_reader");
  file.reader = file.regular && !file.traits.write_only;
  current().last_facts.readable = file.reader;
  return file.reader;
}

bool write_through(save_file& file, const char* data, std::size_t size) noexcept {
  took("write_through");
  if (current().file_writes_fail) return false;
  current().entries[file.name].content.append(data, size);
  return true;
}

bool close_through(save_file&) noexcept {
  return took("close_through");
}

step make_new(save_file& file, bool) noexcept {
  took("make_new");
  if (file.traits.make_new == step::done) {
    file.fresh = true;
    // Indexing alone creates the empty entry. With any other ending nothing is added and `fresh`
    // stays false.
    current().entries[file.fresh_name()];
  }
  return file.traits.make_new;
}

bool write_new(save_file& file, const char* data, std::size_t size) noexcept {
  took("write_new");
  if (current().file_writes_fail || current().finish_fails) return false;
  current().entries[file.fresh_name()].content.assign(data, size);
  return true;
}

step lock(save_file& file) noexcept {
  took("lock");
  // The count runs out before `locked` is looked at: a busy_locks of 2 gives busy, busy, then
  // done, unless `locked` keeps it busy.
  if (file.traits.busy_locks > 0) {
    --file.traits.busy_locks;
    return step::busy;
  }
  return file.traits.locked ? step::busy : step::done;
}

void unlock(save_file&) noexcept {
  took("unlock");
}

void pause() noexcept {
  took("pause");
}

step put_new(save_file& file) noexcept {
  took("put_new");
  if (file.traits.put_new != step::done) return file.traits.put_new;
  auto& entries = current().entries;
  // The whole entry is replaced, its flags included, not just the content. A put_new that fails
  // has returned before this, leaving the new entry for drop_new to take away.
  entries[file.name] = entries[file.fresh_name()];
  entries.erase(file.fresh_name());
  file.fresh = false;
  return step::done;
}

bool flush_directory(save_file& file) noexcept {
  took("flush_directory");
  return !file.traits.flush_fails;
}

// Having nothing to drop counts as success, so a call after put_new or a second call is harmless.
// When the drop fails, the entry and `fresh` both stay.
bool drop_new(save_file& file) noexcept {
  took("drop_new");
  if (!file.fresh) return true;
  if (file.traits.drop_fails) return false;
  current().entries.erase(file.fresh_name());
  file.fresh = false;
  return true;
}

// Erases the name's entry without consulting `made`, so the caller must know that look created it.
void drop_made(save_file& file) noexcept {
  took("drop_made");
  current().entries.erase(file.name);
}

bool name_gone(save_file& file) noexcept {
  took("name_gone");
  // Another save's file takes the name: the earlier file's content is its.
  auto& traits = current().traits[file.name];
  // Reads and clears the table, not the save's own copy: a later look copies the traits afresh and
  // would otherwise meet name_gone again. name_keeps_going is left set.
  const bool gone = traits.name_gone || traits.name_keeps_going;
  traits.name_gone = false;
  return gone;
}

bool read_back(save_file& file, std::size_t) noexcept {
  took("read_back");
  if (!file.reader && !file.made) return false;
  file.earlier = current().entries[file.name].content;
  return true;
}

bool write_at_start(save_file& file, const char* data, std::size_t size) noexcept {
  took("write_at_start");
  const bool fails = current().file_writes_fail || current().finish_fails;
  entry& at_name = current().entries[file.name];
  // Cleared whether or not the write succeeds, so a made file that is left half written no longer
  // counts as open to nobody.
  if (file.made) at_name.open_to_nobody = false;
  return write_over(at_name.content, std::string_view(data, size), fails);
}

// Needs a successful read_back first, since `earlier` is otherwise empty and the file would be cut
// to nothing. With put_back_fails only the first half of the earlier content is written.
bool put_back(save_file& file) noexcept {
  took("put_back");
  return write_over(current().entries[file.name].content, file.earlier, file.traits.put_back_fails);
}

void release(save_file* file) noexcept {
  took("release");
  delete file;
}

}  // namespace platform

namespace memory_platform {

// A fresh state also clears the failure switches and the step log, and descriptors start at 3
// again, so one kept from before may name a different stream.
void reset() {
  current() = state{};
}

int add_input(std::string_view bytes, bool regular_file) {
  const int fd = current().next_fd++;
  current().streams[fd] = stream{std::string(bytes), 0, regular_file};
  return fd;
}

int add_output() {
  return add_input("", false);
}

void read_in_text_mode() {
  current().text_mode = true;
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

// Replaces the entry whole, so an earlier directory or device mark goes, while traits set for the
// name stay.
void put_file(const std::string& name, std::string_view content) {
  current().entries[name] = entry{std::string(content)};
}

void put_directory(const std::string& name) {
  current().entries[name] = entry{std::string(), true};
}

void make_read_only(const std::string& name) {
  current().traits[name].refused = true;
}

void put_device(const std::string& name) {
  current().entries[name].device = true;
}

std::optional<std::string> file(const std::string& name) {
  const auto at = current().entries.find(name);
  if (at == current().entries.end() || at->second.directory) return std::nullopt;
  return at->second.content;
}

// `file` is asked first, so that indexing cannot add an entry for a missing name and change
// entry_count.
bool open_to_nobody(const std::string& name) {
  return file(name).has_value() && current().entries[name].open_to_nobody;
}

std::size_t entry_count() {
  return current().entries.size();
}

void fail_file_writes() {
  current().file_writes_fail = true;
}

// Affects write_new and write_at_start; write_through heeds file_writes_fail alone.
void fail_finish() {
  current().finish_fails = true;
}

void set_traits(const std::string& name, const file_traits& traits) {
  current().traits[name] = traits;
}

platform::save_facts last_facts() {
  return current().last_facts;
}

// A step is noted on entry, before its outcome is known, so failed steps appear too.
std::string steps() {
  return current().steps;
}

}  // namespace memory_platform
