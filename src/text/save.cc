// The save, step by step. Each way of save_table.h is one sequence:
//
//   open:        look, again while another save's file passes the name;
//                refused -> drop what the open made, stop.
//                made, replaced -> make_new; refused or failed -> drop_new,
//                  and, where in_place_after says so, in place instead.
//   as it comes: write_through each write; finish: close_through.
//   made,
//   replaced:    write_new; lock; put_new; unlock; flush_directory.
//                A lock another holds is tried again, moments apart, for a
//                bounded time.
//                put_new refused -> drop_new, and in place where
//                  in_place_after says so.
//   in place:    lock; name_gone -> a save of its own; read_back;
//                  write_at_start(design); failed -> write_at_start(earlier),
//                  whose failure leaves a mix; unlock.
//
// A failure anywhere leaves what save::after says; only a name that had no
// file needs a step for that: drop_made.
#include "text/save.h"

#include <new>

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

failure failure_of(step s) noexcept {
  return s == step::refused ? failure::new_file_refused : failure::content;
}

// A replaced file's new file was refused (`what`): it is dropped, and the
// design goes in place instead where the table says so.
bool in_place_instead(output& out, failure what) noexcept {
  out.what = what;
  if (!platform::drop_new(*out.file) || !in_place_after(out.way, what) ||
      !platform::open_reader(*out.file))
    return false;
  out.way = way::in_place;
  return true;
}

bool lock(output& out) noexcept {
  for (int waited = 0;; ++waited) {
    const step taken = platform::lock(*out.file);
    if (taken != step::refused || waited == kMoments) return taken == step::done;
    platform::pause();
  }
}

bool write_in_place(output& out) noexcept {
  if (out.failed) return fail(out, failure::content);
  if (!lock(out)) return fail(out, failure::lock_wait);
  std::string earlier;
  bool done = false;
  if (platform::name_gone(*out.file)) {
    out.what = failure::name_gone;
  } else if (platform::read_back(*out.file, out.content.size(), earlier)) {
    done = platform::write_at_start(*out.file, out.content.data(), out.content.size());
    if (!done && !platform::write_at_start(*out.file, earlier.data(), earlier.size())) {
      out.what = failure::put_back;
    }
  }
  platform::unlock(*out.file);
  if (out.what != failure::name_gone) return done;
  // Another save replaced the file meanwhile: this design goes to the name
  // as it is now, as a save of its own.
  output* again = open(out.name.c_str());
  return again != nullptr && write(*again, out.content.data(), out.content.size()) && finish(again);
}

bool write_new_file(output& out) noexcept {
  if (out.failed || !platform::write_new(*out.file, out.content.data(), out.content.size())) {
    platform::drop_new(*out.file);
    return fail(out, failure::content);
  }
  if (!lock(out)) {
    platform::drop_new(*out.file);
    return fail(out, failure::lock_wait);
  }
  const step named = platform::put_new(*out.file);
  platform::unlock(*out.file);
  if (named == step::done) {
    return platform::flush_directory(*out.file) || fail(out, failure::directory_flush);
  }
  return in_place_instead(out, failure_of(named)) && write_in_place(out);
}

output* refuse(output* out) noexcept {
  if (out->made) platform::drop_made(*out->file);
  platform::release(out->file);
  delete out;
  return nullptr;
}

}  // namespace

output* open(const char* name) noexcept {
  output* out = new (std::nothrow) output;
  if (out == nullptr) return nullptr;
  try {
    out->name = name;
  } catch (const std::bad_alloc&) {
    delete out;
    return nullptr;
  }
  facts seen;
  for (int waited = 0;; ++waited) {
    seen = facts{};
    out->file = platform::look(name, seen);
    if (out->file == nullptr || !seen.passing || waited == kMoments) break;
    platform::release(out->file);
    platform::pause();
  }
  if (out->file == nullptr) {
    delete out;
    return nullptr;
  }
  if (seen.passing) return refuse(out);
  out->made = seen.made;
  out->way = decide(seen);
  if (out->way == way::refused) {
    // Only the rows of a file written in place read `readable`, which would
    // refuse it if it were false.
    seen.readable = platform::open_reader(*out->file);
    out->way = decide(seen);
  }
  if (out->way == way::made || out->way == way::replaced) {
    const step s = platform::make_new(*out->file, out->way == way::replaced);
    if (s != step::done && !in_place_instead(*out, failure_of(s))) return refuse(out);
  }
  return out->way == way::refused ? refuse(out) : out;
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

bool finish(output* out) noexcept {
  bool done = false;
  switch (out->way) {
    case way::as_it_comes:
      done = platform::close_through(*out->file);
      break;
    case way::in_place:
      done = write_in_place(*out);
      break;
    case way::made:
    case way::replaced:
      done = write_new_file(*out);
      break;
    case way::refused:
      break;
  }
  if (!done && after(out->way, out->what) == leaves::nothing) platform::drop_made(*out->file);
  platform::release(out->file);
  delete out;
  return done;
}

void abandon(output* out) noexcept {
  platform::drop_new(*out->file);
  if (after(out->way, failure::content) == leaves::nothing) platform::drop_made(*out->file);
  platform::release(out->file);
  delete out;
}

}  // namespace save
