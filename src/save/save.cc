// The save, step by step. Each way of save_table.h is one sequence:
//
//   open:        look, again while another save's file passes the name;
//                the way from the table, asking open_reader only where
//                `readable` changes it; refused -> drop_made.
//                made, replaced -> make_new; refused -> drop_new, and the
//                  way again, with the new file refused.
//   as it comes: write_through each write; finish: close_through.
//   made,
//   replaced:    write_new; lock, put_new, unlock; flush_directory.
//                put_new refused -> drop_new, and the way again, with the
//                  new file refused (for a name that had no file and has
//                  one now, another save's, in place finds its name gone).
//   in place:    lock; name_gone -> the whole save again, at the name as it
//                  is then; read_back; write_at_start(design); failed ->
//                  put_back, whose failure leaves a mix;
//                  unlock; at a name that had no file, flush_directory.
//
// Every wait is a step found busy (a lock, a lease, a name another save is
// passing) tried again a moment later. A save waits kMoments moments in all,
// however its waits add up; one whose name other saves keep taking is
// started again at most kMoments times, out of the same moments.
// A failure anywhere leaves what save::after says; only the file the open
// made needs a step for that: drop_made.
#include "save/save.h"

#include <new>
#include <utility>

namespace save {
namespace {

using platform::step;

// How many moments (platform::pause) a save waits for another save to let
// go of the name, or another writer or reader of the file its lock: 3
// seconds, as the manual page says.
constexpr int kMoments = 300;

bool fail(output& out, failure what) noexcept {
  out.what = what;
  return false;
}

// `attempt` tried until it is not busy, a moment apart, while the save has
// moments left to wait.
template <typename Attempt>
step patiently(output& out, Attempt attempt) noexcept {
  for (;;) {
    const step s = attempt();
    if (s != step::busy || out.moments == 0) return s;
    --out.moments;
    platform::pause();
  }
}

// The way for what the save knows now; the earlier file's readability is
// asked only where it changes the way.
way decided(output& out) noexcept {
  if (!out.asked_reader && asks_readable(out.seen)) {
    out.seen.readable = platform::open_reader(*out.file);
    out.asked_reader = true;
  }
  return decide(out.seen);
}

// The new file, or its name, was refused (`s`): it is dropped, and the
// table decides again. A file system that refuses removals as well keeps it
// under its own name, which does not stop the design from being written in
// place.
void new_file_refused(output& out, step s) noexcept {
  out.what = s == step::refused ? failure::new_file_refused : failure::content;
  out.way = way::refused;
  platform::drop_new(*out.file);
  if (s != step::refused) return;
  out.seen.new_refused = true;
  out.way = decided(out);
}

step lock(output& out) noexcept {
  return patiently(out, [&] { return platform::lock(*out.file); });
}

// Writes the design over the file held. True if it is there; `gone` if the
// file lost its name to another save meanwhile.
bool write_in_place(output& out, bool& gone) noexcept {
  if (out.failed) return fail(out, failure::content);
  if (lock(out) != step::done) return fail(out, failure::lock_wait);
  bool done = false;
  gone = platform::name_gone(*out.file);
  if (gone) {
    out.what = failure::name_gone;
  } else if (platform::read_back(*out.file, out.content.size())) {
    done = platform::write_at_start(*out.file, out.content.data(), out.content.size());
    if (!done && !platform::put_back(*out.file)) out.what = failure::put_back;
  }
  platform::unlock(*out.file);
  if (done && out.made && !platform::flush_directory(*out.file)) {
    return fail(out, failure::directory_flush);
  }
  return done;
}

bool write_new_file(output& out, bool& gone) noexcept {
  if (out.failed || !platform::write_new(*out.file, out.content.data(), out.content.size())) {
    platform::drop_new(*out.file);
    return fail(out, failure::content);
  }
  const step named = patiently(out, [&] {
    const step taken = platform::lock(*out.file);
    if (taken != step::done) return taken;
    const step s = platform::put_new(*out.file);
    platform::unlock(*out.file);
    return s;
  });
  if (named == step::done) {
    return platform::flush_directory(*out.file) || fail(out, failure::directory_flush);
  }
  if (named == step::busy) {
    platform::drop_new(*out.file);
    return fail(out, failure::lock_wait);
  }
  new_file_refused(out, named);
  return out.way == way::in_place && write_in_place(out, gone);
}

// Writes what the save holds in the way chosen. `gone` if an in-place
// save's file lost its name to another save meanwhile.
bool put_in_place(output& out, bool& gone) noexcept {
  switch (out.way) {
    case way::as_it_comes:
      return platform::close_through(*out.file);
    case way::in_place:
      return write_in_place(out, gone);
    case way::made:
    case way::replaced:
      return write_new_file(out, gone);
    case way::refused:
      break;
  }
  return false;
}

// Frees the save; a file made at a name that had none goes where the failure
// leaves nothing.
void close(output* out, bool done) noexcept {
  if (!done && after(out->way, out->what, out->made) == leaves::nothing) {
    platform::drop_made(*out->file);
  }
  platform::release(out->file);
  delete out;
}

output* refuse(output* out) noexcept {
  close(out, false);
  return nullptr;
}

}  // namespace

namespace {

// Opens the save of `name` with `moments` left to wait.
output* open_waiting(const char* name, int moments) noexcept {
  output* out = new (std::nothrow) output;
  if (out == nullptr) return nullptr;
  out->moments = moments;
  try {
    out->name = name;
  } catch (const std::bad_alloc&) {
    delete out;
    return nullptr;
  }
  for (;;) {
    out->seen = facts{};
    out->file = platform::look(name, out->seen);
    if (out->file == nullptr || !out->seen.passing || out->moments == 0) break;
    --out->moments;
    platform::release(out->file);
    platform::pause();
  }
  if (out->file == nullptr) {
    delete out;
    return nullptr;
  }
  out->made = out->seen.made;
  if (out->seen.passing) return refuse(out);
  out->way = decided(*out);
  if (out->way == way::made || out->way == way::replaced) {
    const bool replacing = out->way == way::replaced;
    const step s = patiently(*out, [&] { return platform::make_new(*out->file, replacing); });
    if (s != step::done) new_file_refused(*out, s);
  }
  return out->way == way::refused ? refuse(out) : out;
}

}  // namespace

output* open(const char* name) noexcept {
  return open_waiting(name, kMoments);
}

bool writes_as_it_comes(const output& out) noexcept {
  return out.way == way::as_it_comes;
}

bool write(output& out, const char* data, std::size_t size) noexcept {
  if (out.way == way::as_it_comes) return platform::write_through(*out.file, data, size);
  try {
    out.content.append(data, size);
  } catch (const std::bad_alloc&) {
    out.failed = true;
    return false;
  }
  return true;
}

bool finish(output* out, bool* refused) noexcept {
  for (int saves = 0;; ++saves) {
    bool gone = false;
    const bool done = put_in_place(*out, gone);
    if (!gone || saves == kMoments) {
      close(out, done);
      return done;
    }
    // Another save replaced the file meanwhile: this design goes to the
    // name as it is now, as a save of its own.
    output* again = open_waiting(out->name.c_str(), out->moments);
    if (again != nullptr) {
      again->content = std::move(out->content);
      again->failed = out->failed;
    }
    close(out, false);
    if (again == nullptr && refused != nullptr) *refused = true;
    if (again == nullptr) return false;
    if (again->way == way::as_it_comes &&
        !platform::write_through(*again->file, again->content.data(), again->content.size())) {
      close(again, false);
      return false;
    }
    out = again;
  }
}

void abandon(output* out) noexcept {
  platform::drop_new(*out->file);
  out->what = failure::content;
  close(out, false);
}

}  // namespace save
