// A save keeps everything the earlier file had: where replacing it by a new
// file could be told from writing it in place (its ACL, its owner, its other
// names, a directory or mount that refuses the rename), the file is written
// in place; a save that cannot be whole keeps the earlier file; a signal (on
// Windows, a Ctrl+C) mid-save leaves one whole design and nothing else; and
// a saved design is on the disk when the run ends. Each row sets up a place
// where users keep their files, saves the default design there, and checks
// what is left.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "run_binary.h"

namespace {

constexpr const char* kEarlier = "earlier\n";
constexpr long kOwner = 1001;    // the file's owner
constexpr long kMember = 1002;   // another member of its group
constexpr long kProject = 4321;  // the group they share
constexpr long kOther = 1234;    // a user named in ACL entries

std::string new_design() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Every extended attribute of a file (its ACL included), name to value.
std::map<std::string, std::string> attributes_of(const std::string& path) {
  std::map<std::string, std::string> found;
  std::vector<char> names(65536);
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
    std::vector<char> value(65536);
    const ssize_t length = ::getxattr(path.c_str(), &names[at], value.data(), value.size());
    found[&names[at]] = std::string(value.data(), length > 0 ? length : 0);
  }
  return found;
}

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool have(const char* tool) {
  return shell(std::string("command -v ") + tool);
}

// The words that run a program under strace, which brings about `injection`
// (what follows "inject="), at the calls on `path` alone where one is given.
std::vector<std::string> traced(const std::string& injection, const std::string& path = "") {
  std::vector<std::string> words = {"strace", "-o", "/dev/null"};
  if (!path.empty()) words.insert(words.end(), {"-P", path});
  words.insert(words.end(), {"-e", "inject=" + injection});
  return words;
}

// A file system a row may be run on: tmpfs, or one made in an image by
// `mkfs` (with `force` to write over whatever the image held).
struct file_system {
  const char* type;
  const char* title;  // as a row's name ends
  const char* mkfs;
  const char* force;
  const char* package;
};

constexpr file_system kTmpfs{"tmpfs", "Tmpfs", nullptr, nullptr, nullptr};
constexpr file_system kXfs{"xfs", "Xfs", "mkfs.xfs", "-f", "xfsprogs"};
constexpr file_system kExt4{"ext4", "Ext4", "mkfs.ext4", "-F", "e2fsprogs"};
constexpr file_system kBtrfs{"btrfs", "Btrfs", "mkfs.btrfs", "-f", "btrfs-progs"};
constexpr const file_system* kFileSystems[] = {&kTmpfs, &kXfs, &kExt4, &kBtrfs};

// One row's world: a directory to save in, the options of the run, and what
// to undo at the end (mounts).
struct scene {
  temporary_directory work;
  std::string place = work.path();      // where the program runs
  std::string binary = program_path();  // the program, or the Windows probe that runs it
  run_options options;
  std::vector<std::string> unmount;
  std::map<std::string, std::string> attributes_before;
  std::string access_list_before;  // a Windows file's owner and access list, as SDDL
  mode_t mode_before = 0;
  std::vector<std::pair<std::string, std::string>> settings_before;  // sysctl files, to put back
  std::thread during;                    // what happens while the row's run goes on
  run_result other{};                    // a second run of the program, made by `during`
  pid_t helper = -1;                     // a process of the row's own (a reader, a lock holder)
  int held = -1;                         // a descriptor the row holds open while it runs
  const file_system* mounted = nullptr;  // the file system mounted at `place` for the row
  std::string image;                     // its image, if it has one
  unsigned flags_before = 0;
  ino_t inode_before = 0;

  scene() { options.input = "0\n"; }
  ~scene() {
    if (held >= 0) ::close(held);
    if (during.joinable()) during.join();
    if (helper > 0) {
      ::kill(helper, SIGKILL);
      ::waitpid(helper, nullptr, 0);
    }
    for (const auto& [path, value] : settings_before) {
      try {
        write_file(path, value);
      } catch (const std::exception&) {
        ADD_FAILURE() << "could not put back " << path;
      }
    }
    for (auto at = unmount.rbegin(); at != unmount.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
  }
  std::string file(const std::string& name = "VEHICLE.TXT") const { return place + "/" + name; }
  void earlier(mode_t bits = 0644) const {
    write_file(file(), kEarlier);
    ASSERT_EQ(::chmod(file().c_str(), bits), 0);
  }
  void own(const std::string& path, long uid, long gid) const {
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0);
  }
  void run_as(long uid, long gid, std::vector<long> groups = {}) {
    options.uid = uid;
    options.gid = gid;
    options.groups = std::move(groups);
  }
  // Sets the system's protection `name` (protected_symlinks, ...) to `value`
  // for this row. False if it cannot.
  bool protection(const std::string& name, const char* value) {
    const std::string path = "/proc/sys/fs/" + name;
    try {
      const std::string before = read_file(path);
      if (before.empty()) return false;
      write_file(path, value);
      settings_before.emplace_back(path, before);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The row's directories may be searched by every user.
  void open_to_all() const { ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0); }
  // A second name, which makes the file be written in place.
  void second_name() const { EXPECT_EQ(::link(file().c_str(), file("other.txt").c_str()), 0); }
  // Runs the program under strace, which brings about `injection`.
  void trace(const std::string& injection, const std::string& path = "") {
    options.wrapper = traced(injection, path);
  }
  // The helper's exit status, once it has ended.
  int helper_status() {
    int status = -1;
    if (helper > 0 && ::waitpid(helper, &status, 0) == helper) helper = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Mounts a file system of the kind `fs` for this row alone, open to all,
  // and saves there: a tmpfs, or an image its mkfs makes, loop-mounted. ""
  // if it can, otherwise why not.
  std::string disk(const file_system& fs) {
    if (fs.mkfs == nullptr) {
      if (!small_disk("size=1m")) return "cannot mount a tmpfs";
    } else {
      if (!have(fs.mkfs))
        return std::string(fs.mkfs) + " (package " + fs.package + ") is not installed";
      image = work.file(std::string(fs.type) + ".img");
      place = work.file(fs.type);
      EXPECT_EQ(::mkdir(place.c_str(), 0777), 0);
      if (!shell("truncate -s 320M " + image + " && " + fs.mkfs + " -q " + fs.force + " " +
                 image) ||
          !mount_image())
        return std::string("cannot make and loop-mount an image of ") + fs.type + " here";
      // ext4's own entry: a row's place holds only what the row puts there
      ::rmdir((place + "/lost+found").c_str());
    }
    mounted = &fs;
    EXPECT_EQ(::chmod(place.c_str(), 0777), 0);
    return "";
  }
  // Loop-mounts `image` at `place` (again). False if it cannot.
  bool mount_image() {
    if (!shell("mount -o loop " + image + " " + place)) return false;
    unmount.push_back(place);
    return true;
  }
  // Shows the directory `source` again at `place` through FUSE (bindfs, with
  // `options`), and saves there. "" if it can, otherwise why not.
  std::string fuse(const std::string& options) {
    if (!have("bindfs")) return "bindfs (package bindfs) is not installed";
    place = work.file("fuse");
    EXPECT_EQ(::mkdir(source().c_str(), 0777), 0);
    EXPECT_EQ(::mkdir(place.c_str(), 0777), 0);
    if (!shell("bindfs " + options + " " + source() + " " + place)) return "cannot mount FUSE here";
    unmount.push_back(place);
    return "";
  }
  std::string source() const { return work.file("source"); }
  // Mounts a small tmpfs at `place`/`name` and saves there. False if it cannot.
  bool small_disk(const std::string& mount_options) {
    place = work.file("disk");
    if (::mkdir(place.c_str(), 0777) != 0 ||
        ::mount("tmpfs", place.c_str(), "tmpfs", 0, mount_options.c_str()) != 0)
      return false;
    unmount.push_back(place);
    return true;
  }
};

constexpr const char* kPosixOnly = "no meaning on Windows";
constexpr const char* kWindowsOnly = "no meaning off Windows";
constexpr const char* kWineLosesMoves =
    "Wine flushes no directory after a move, even one asked to write through";

struct row {
  std::string name;
  // Why the row does not run for a Windows build (under Wine), or nullptr.
  const char* not_on_windows;
  bool needs_root;
  bool traced;  // runs the program under strace, which cannot follow a launcher
  // Sets the scene up; returns why the row cannot run here, or "".
  std::function<std::string(scene&)> arrange;
  std::function<void(scene&, const run_result&)> check;
};

// The design file belongs to `uid` and `gid`, with `bits`.
void owned_as(const scene& s, long uid, long gid, mode_t bits) {
  const struct stat info = status_of(s.file());
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(uid));
  EXPECT_EQ(info.st_gid, static_cast<gid_t>(gid));
  EXPECT_EQ(info.st_mode & 07777, bits);
}

void saved(const scene& s, const run_result& r) {
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(s.file()), new_design());
}

void refused(const scene& s, const run_result& r, const char* error) {
  EXPECT_EQ(r.status, 1);
  const std::string ending = std::string("\n\nraised TEXT_STREAM.") + error + "\n";
  ASSERT_GE(r.output.size(), ending.size());
  EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
  EXPECT_EQ(read_file(s.file()), kEarlier);
}

// A process that, as `uid`, opens every new name in `directory` for
// reading, again and again for a few seconds: it ends with status 0 as soon
// as one opens, 1 if none ever did.
pid_t reader_of_new_names(const std::string& directory, long uid) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
      ::setuid(static_cast<uid_t>(uid)) != 0)
    ::_exit(2);
  for (int round = 0; round < 600; ++round) {
    DIR* listing = ::opendir(directory.c_str());
    while (const dirent* entry = listing == nullptr ? nullptr : ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == "VEHICLE.TXT") continue;
      if (::openat(::dirfd(listing), name.c_str(), O_RDONLY) >= 0) ::_exit(0);
    }
    if (listing != nullptr) ::closedir(listing);
    ::usleep(5000);
  }
  ::_exit(1);
}

// A project's directory, of its owner and group, holding a file of theirs
// that the group may write.
void shared_project(scene& s) {
  s.place = s.work.file("project");
  EXPECT_EQ(::mkdir(s.place.c_str(), 0770), 0);
  EXPECT_EQ(::chmod(s.place.c_str(), 0770), 0);
  s.own(s.place, kOwner, kProject);
  s.earlier(0660);
  s.own(s.file(), kOwner, kProject);
}

// A save of the default design by the project's owner, which replaces the
// file.
run_options owners_save() {
  run_options owner;
  owner.input = "0\n";
  owner.uid = kOwner;
  owner.gid = kOwner;
  owner.groups = {kProject};
  return owner;
}

// A process that holds a read lease on `path` until another process opens
// it to write, and lets go of it a moment later: it ends with status 0, or
// 1 if no one opened it within ten seconds.
pid_t lease_holder(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGIO);
    ::sigprocmask(SIG_BLOCK, &broken, nullptr);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &leased, 1) != 1) ::_exit(2);
    const struct timespec wait = {10, 0};
    const bool asked = ::sigtimedwait(&broken, nullptr, &wait) == SIGIO;
    ::usleep(100000);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(asked ? 0 : 1);
  }
  char leased = 'n';
  ::close(ready[1]);
  if (::read(ready[0], &leased, 1) != 1) leased = 'n';
  ::close(ready[0]);
  EXPECT_EQ(leased, 'y');
  return pid;
}

// A process that holds a read lock on `path` for ten seconds.
pid_t read_lock_holder(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    const char locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
    if (::write(ready[1], &locked, 1) != 1) ::_exit(2);
    ::sleep(10);
    ::_exit(0);
  }
  char locked = 'n';
  ::close(ready[1]);
  if (::read(ready[0], &locked, 1) != 1) locked = 'n';
  ::close(ready[0]);
  EXPECT_EQ(locked, 'y');
  return pid;
}

#ifdef __linux__
struct fsxattr xfs_attributes_of(const std::string& path) {
  struct fsxattr attributes {};
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(::ioctl(fd, FS_IOC_FSGETXATTR, &attributes), 0) << path;
  ::close(fd);
  return attributes;
}

// Makes `directory` append-only: "" if it can, otherwise why not.
std::string make_append_only(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  return set ? "" : "this file system has no append-only directories";
}

// The flags a user sets on a file (chattr) that leave it open to writing;
// each file system takes some of them. Btrfs takes no copy on write and
// compression together: the one listed first.
constexpr int kWritableFlags[] = {FS_SECRM_FL,   FS_UNRM_FL,   FS_SYNC_FL,         FS_NODUMP_FL,
                                  FS_NOATIME_FL, FS_NOTAIL_FL, FS_JOURNAL_DATA_FL, FS_NOCOW_FL,
                                  FS_COMPR_FL,   FS_NOCOMP_FL};

unsigned writable_flags_of(int flags) {
  unsigned writable = 0;
  for (const int flag : kWritableFlags) writable |= static_cast<unsigned>(flags & flag);
  return writable;
}

unsigned flags_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  EXPECT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path;
  ::close(fd);
  return writable_flags_of(flags);
}

// The call that shuts a file system down at once, XFS's, which ext4 and
// btrfs answer as well, and its way that flushes nothing more first.
constexpr unsigned long kShutDown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kFlushingNothing = 2;

bool shut_down_with(const std::string& place, std::uint32_t how) {
  const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY);
  const bool done = fd >= 0 && ::ioctl(fd, kShutDown, &how) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  errno = error;
  return done;
}

bool shut_down(const std::string& place) {
  return shut_down_with(place, kFlushingNothing);
}

// Whether the file system at `place` can be shut down: it knows the call, so
// refuses a way that is none of its own, and stays up.
bool can_shut_down(const std::string& place) {
  return !shut_down_with(place, 0xff) && errno == EINVAL;
}
#endif

std::string long_earlier() {
  return std::string(400, 'x');
}

// The Windows build's probe (windows_probe.cc), run through the launcher.
std::string windows_probe() {
  const char* path = std::getenv("VD_WINDOWS_PROBE");
  return path != nullptr ? path : "";
}

// Why a row that needs Windows itself cannot run here, or "".
std::string why_no_windows() {
  if (platform_under_test() != "windows") return kWindowsOnly;
  if (windows_probe().empty()) return "VD_WINDOWS_PROBE names no probe of the Windows build";
  return "";
}

// The owner and access list of `name` in the row's directory as SDDL, after
// giving it `sddl` if that is not empty; "" if the probe failed.
std::string access_list(const scene& s, const std::string& name, const std::string& sddl = "") {
  run_options o;
  o.arguments = {"access-list", name};
  if (!sddl.empty()) o.arguments.push_back(sddl);
  run_result r = run_binary(windows_probe(), s.place, o);
  EXPECT_EQ(r.status, 0) << r.errors;
  while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r'))
    r.output.pop_back();
  return r.status == 0 ? r.output : "";
}

// A Unix path as a program under Wine names it: Wine's drive Z: is the root.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// A signal delivered at a call of a replacing save (table row 8), by strace.
row signalled(const char* name, const char* call, int signal_number, const char* signal_name,
              bool new_design_expected) {
  return {name,
          kPosixOnly,
          /*needs_root=*/false,
          /*traced=*/true,
          [=](scene& s) {
            s.earlier();
            s.trace(std::string(call) + ":signal=" + signal_name);
            return std::string();
          },
          [=](scene& s, const run_result& r) {
            EXPECT_EQ(r.status, 128 + signal_number) << r.errors;
            EXPECT_EQ(read_file(s.file()), new_design_expected ? new_design() : kEarlier);
            EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
          }};
}

// SIGKILL at `call` of a save written in place (table row 9) in a directory
// the user may not write, where no copy can be made beside the file: what is
// left is a mix of the earlier design, longer than the new, and the new one,
// never cut short of the earlier content.
row killed_without_a_copy(const char* name, const char* call) {
  return {name,
          kPosixOnly,
          /*needs_root=*/true,
          /*traced=*/true,
          [call](scene& s) {
            s.open_to_all();
            write_file(s.file(), std::string(400, 'e'));
            EXPECT_EQ(::chmod(s.file().c_str(), 0666), 0);
            EXPECT_EQ(::chmod(s.place.c_str(), 0555), 0);
            s.run_as(kOwner, kOwner);
            s.trace(std::string(call) + ":signal=SIGKILL");
            return std::string();
          },
          [](scene& s, const run_result& r) {
            EXPECT_EQ(r.status, 128 + SIGKILL) << r.output;
            const std::string left = read_file(s.file());
            const std::string design = new_design();
            ASSERT_EQ(left.size(), 400u);
            for (std::size_t at = 0; at < left.size(); ++at)
              ASSERT_TRUE(left[at] == 'e' || (at < design.size() && left[at] == design[at])) << at;
            EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
          }};
}

// SIGKILL at the write in place of a file with a second name, saved by
// `saver` (root if 0) with `groups`: the copy of the earlier content left
// beside it is `copy_uid`:`copy_gid` with `copy_bits` and no access ACL,
// whatever the directory's default ACL gives a new file.
struct copy_case {
  const char* name;
  long saver;
  std::vector<long> groups;
  long gid;  // the earlier file's group; its owner is kOwner
  mode_t bits;
  long copy_uid;
  long copy_gid;
  mode_t copy_bits;
};

row copy_left_by_a_kill(const copy_case& c) {
  return {c.name,
          kPosixOnly,
          /*needs_root=*/true,
          /*traced=*/true,
          [c](scene& s) {
            if (!have("setfacl")) return std::string("setfacl (package acl) is not installed");
            s.open_to_all();
            s.place = s.work.file("shared");
            EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
            EXPECT_EQ(::chmod(s.place.c_str(), 0777), 0);
            s.earlier(c.bits);
            s.own(s.file(), kOwner, c.gid);
            s.second_name();
            // Set after the earlier file is made, so that only new files inherit it.
            if (!shell("setfacl -d -m u:1234:r " + s.place))
              return std::string("this file system keeps no ACL");
            if (c.saver != 0) s.run_as(c.saver, c.saver, c.groups);
            // The first write is the copy's, the second the file's own.
            s.trace("pwrite64:signal=KILL:when=2");
            return std::string();
          },
          [c](scene& s, const run_result& r) {
            EXPECT_EQ(r.status, 128 + SIGKILL) << r.output;
            std::vector<std::string> copies;
            for (const std::string& name : names_in(s.place))
              if (name.rfind(".VEHICLE.TXT.", 0) == 0) copies.push_back(name);
            ASSERT_EQ(copies.size(), 1u);
            const std::string copy = s.file(copies[0]);
            EXPECT_EQ(read_file(copy), kEarlier);
            const struct stat info = status_of(copy);
            EXPECT_EQ(info.st_uid, static_cast<uid_t>(c.copy_uid));
            EXPECT_EQ(info.st_gid, static_cast<gid_t>(c.copy_gid));
            EXPECT_EQ(info.st_mode & 07777, c.copy_bits);
            EXPECT_EQ(attributes_of(copy).count("system.posix_acl_access"), 0u);
          }};
}

// The design file is a new file now, not the earlier one written in place.
void replaced(const scene& s) {
  EXPECT_NE(status_of(s.file()).st_ino, s.inode_before) << "written in place";
}

// Table row 8.
row acl_and_user_attributes_kept() {
  return {"AclAndUserAttributesKept",
          kPosixOnly,
          /*needs_root=*/true,
          /*traced=*/false,
          [](scene& s) {
            if (!have("setfacl")) return std::string("setfacl (package acl) is not installed");
            s.earlier(0640);
            if (!shell("setfacl -m u:1234:rw " + s.file()) ||
                ::setxattr(s.file().c_str(), "user.origin", "workshop", 8, 0) != 0)
              return std::string("this file system keeps no ACL or user attribute");
            s.attributes_before = attributes_of(s.file());
            s.mode_before = status_of(s.file()).st_mode;
            s.inode_before = status_of(s.file()).st_ino;
            return std::string();
          },
          [](scene& s, const run_result& r) {
            saved(s, r);
            replaced(s);
            EXPECT_EQ(attributes_of(s.file()), s.attributes_before);
            EXPECT_EQ(status_of(s.file()).st_mode, s.mode_before);
          }};
}

// Table row 8.
row private_file_stays_private_under_a_default_acl() {
  return {"PrivateFileStaysPrivateUnderADefaultAcl",
          kPosixOnly,
          /*needs_root=*/true,
          /*traced=*/false,
          [](scene& s) {
            if (!have("setfacl")) return std::string("setfacl (package acl) is not installed");
            s.earlier(0600);
            if (!shell("setfacl -d -m u:1234:rw " + s.place))
              return std::string("this file system keeps no ACL");
            return std::string();
          },
          [](scene& s, const run_result& r) {
            saved(s, r);
            EXPECT_EQ(attributes_of(s.file()).count("system.posix_acl_access"), 0u);
            EXPECT_EQ(status_of(s.file()).st_mode & 07777, 0600u);
          }};
}

// Each of `bodies` on each file system of kFileSystems, mounted for it
// before the body's own arrangement.
std::vector<row> on_each_file_system(const std::vector<row>& bodies) {
  std::vector<row> crossed;
  for (const row& body : bodies) {
    for (const file_system* fs : kFileSystems) {
      row on = body;
      on.name += std::string("On") + fs->title;
      on.needs_root = true;
      on.arrange = [fs, arrange = body.arrange](scene& s) {
        const std::string why_not = s.disk(*fs);
        return why_not.empty() ? arrange(s) : why_not;
      };
      crossed.push_back(on);
    }
  }
  return crossed;
}

// The rows whose point is what the file system itself keeps or refuses.
std::vector<row> file_system_rows() {
  return on_each_file_system({
      acl_and_user_attributes_kept(),
      private_file_stays_private_under_a_default_acl(),
#ifdef __linux__
      // Table row 8.
      {"InodeFlagsKept", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         // Set while the file is empty, as some (no copy on write) can only be.
         write_file(s.file(), "");
         const int fd = ::open(s.file().c_str(), O_RDONLY);
         for (const int flag : kWritableFlags) {
           int with = 0;
           if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &with) != 0) break;
           with |= flag;
           ::ioctl(fd, FS_IOC_SETFLAGS, &with);  // kept where this file system takes it
         }
         int flags = 0;
         const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
         if (fd >= 0) ::close(fd);
         s.flags_before = read ? writable_flags_of(flags) : 0;
         constexpr unsigned common = FS_NODUMP_FL | FS_NOATIME_FL;
         if ((s.flags_before & common) != common)
           return std::string("this file system keeps no inode flags");
         s.earlier();
         s.inode_before = status_of(s.file()).st_ino;
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         replaced(s);
         EXPECT_EQ(flags_of(s.file()), s.flags_before);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 4: a new name in a directory that takes names but lets
      // none go gets the design, as `echo >` would give it.
      {"AnAppendOnlyDirectoryGetsANewName", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) { return make_append_only(s.place); },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9: a directory that refuses renames.
      {"AnAppendOnlyDirectoryKeepsNoNewFile", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         s.earlier();
         return make_append_only(s.place);
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9: a directory that refuses renames.
      {"AnAppendOnlyDirectoryThatCannotBeReadKeepsNoNewFile", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::chmod(s.place.c_str(), 0333), 0);
         s.earlier();
         s.own(s.file(), kOwner, kOwner);
         s.own(s.place, kOwner, kOwner);
         s.run_as(kOwner, kOwner);
         return make_append_only(s.place);
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8.
      {"SavedDesignOutlivesAShutDown", kWineLosesMoves, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         if (!can_shut_down(s.place))
           return std::string(s.mounted->type) + " cannot be shut down here";
         s.earlier();
         ::sync();
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 0);
         // Shut down at once, flushing nothing more, then mounted again.
         ASSERT_TRUE(shut_down(s.place));
         ASSERT_TRUE(shell("umount " + s.place));
         s.unmount.pop_back();
         ASSERT_TRUE(s.mount_image());
         EXPECT_EQ(read_file(s.file()), new_design());
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
#endif
  });
}

// A home on FUSE (bindfs), whose directories' flags cannot be read and whose
// file system may take an owner, group or bits without keeping them.
std::vector<row> fuse_rows() {
  const auto on_fuse = [](const std::string& options, const std::function<void(scene&)>& arrange) {
    return [options, arrange](scene& s) {
      std::string why_not = s.fuse(options);
      if (why_not.empty()) arrange(s);
      return why_not;
    };
  };
  return {
      // Table row 4: the new file takes the place of the one the open made.
      {"ANewNameOnFuseIsSaved", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       on_fuse("", [](scene&) {}),
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.source()), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8.
      {"AnEarlierFileOnFuseIsReplaced", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       on_fuse("", [](scene& s) { s.earlier(); }),
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.source()), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8, whose new file is refused (an owner, group and bits
      // the file system does not keep), then row 9.
      {"AnOwnerTheFileSystemTakesWithoutKeepingIsKeptInPlace", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       on_fuse("--chown-ignore --chgrp-ignore --chmod-ignore",
               [](scene& s) {
                 const std::string file = s.source() + "/VEHICLE.TXT";
                 write_file(file, kEarlier);
                 EXPECT_EQ(::chmod(file.c_str(), 0640), 0);
                 s.own(file, kOwner, kProject);
               }),
       [](scene& s, const run_result& r) {
         saved(s, r);
         owned_as(s, kOwner, kProject, 0640);
         EXPECT_EQ(names_in(s.source()), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9 for a file given a second name behind FUSE's back, whose
      // count of names the kernel has cached as 1: asked of the file system,
      // it is written in place, and the other name keeps the file.
      {"AHardLinkACachedCountHidesIsWrittenInPlace", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       on_fuse("-o attr_timeout=60,entry_timeout=60",
               [](scene& s) {
                 s.earlier();
                 EXPECT_EQ(status_of(s.file()).st_nlink, 1u);
                 EXPECT_EQ(::link((s.source() + "/VEHICLE.TXT").c_str(),
                                  (s.source() + "/other.txt").c_str()),
                           0);
               }),
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(read_file(s.source() + "/other.txt"), new_design());
       }},
      // Table row 8 on a file system that refuses renames and removals: the
      // new file, which keeps its name, then row 9, with the earlier content
      // kept in memory rather than in a second file that would stay too.
      {"RenamesAndRemovalsRefusedOnFuseWritesInPlace", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false, on_fuse("--rename-deny --delete-deny", [](scene& s) { s.earlier(); }),
       [](scene& s, const run_result& r) {
         saved(s, r);
         std::set<std::string> strays = names_in(s.source());
         strays.erase("VEHICLE.TXT");
         EXPECT_LE(strays.size(), 1u);
         for (const std::string& stray : strays)
           EXPECT_EQ(read_file(s.source() + "/" + stray), new_design()) << stray;
       }},
  };
}

// Each of `bodies` where the system has no /proc (an empty file system over
// it, in a mount namespace of the run's own), as in a container or chroot.
std::vector<row> without_proc(const std::vector<row>& bodies) {
  std::vector<row> rows;
  for (const row& body : bodies) {
    row without = body;
    without.name += "WithoutProc";
    without.needs_root = true;
    without.arrange = [arrange = body.arrange](scene& s) {
      if (!launcher().empty()) return std::string("an emulator needs /proc of its own");
      if (VD_SANITIZED) return std::string("the sanitizers read the process's maps in /proc");
      if (!have("unshare")) return std::string("unshare (package util-linux) is not installed");
      s.options.wrapper = {"unshare",
                           "--mount",
                           "--propagation",
                           "private",
                           "sh",
                           "-c",
                           "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
      return arrange(s);
    };
    rows.push_back(without);
  }
  return rows;
}

std::vector<row> proc_rows() {
  return without_proc({
      // Table row 4.
      {"ANewNameIsSaved", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene&) { return std::string(); },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8.
      {"AFileOfTheUsersOwnIsReplaced", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.inode_before = status_of(s.file()).st_ino;
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         replaced(s);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9: read back through its name.
      {"AFileOfTwoNamesIsWrittenInPlace", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.second_name();
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(read_file(s.file("other.txt")), new_design());
       }},
      // Table row 8, its directory found by the link's path.
      {"AFileBehindALinkIsReplaced", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         write_file(s.file("target.txt"), kEarlier);
         EXPECT_EQ(::symlink("target.txt", s.file().c_str()), 0);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(s.file("target.txt")), new_design());
         struct stat link {};
         EXPECT_EQ(::lstat(s.file().c_str(), &link), 0);
         EXPECT_TRUE(S_ISLNK(link.st_mode));
       }},
  });
}

// An in-place save (table row 9) held before its lock while its file leaves
// the name, and `meanwhile` happens to the name; the save then saves again,
// at the name as it is then (row 9 or 8 again).
row file_leaves_the_name(const char* name, bool needs_root,
                         const std::function<void(scene&)>& meanwhile) {
  return {name,
          kPosixOnly,
          needs_root,
          /*traced=*/true,
          [meanwhile](scene& s) {
            s.options.input = "1 5\n2 3\n3 2\n4 3\n0\n";
            s.trace("fcntl,fcntl64:delay_enter=2000000:when=1");
            meanwhile(s);
            return std::string();
          },
          [](scene& s, const run_result& r) {
            if (s.during.joinable()) s.during.join();
            EXPECT_EQ(s.other.status, 0);
            EXPECT_EQ(r.status, 0) << r.output;
            if (r.status == 0) {
              EXPECT_EQ(read_file(s.file()),
                        read_file(std::string(VD_CASES_DIR) + "/typical_run/VEHICLE.TXT"));
            }
          }};
}

// A process that holds an flock lock on `path` for ten seconds.
pid_t flock_holder(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(ready[1], &locked, 1) != 1) ::_exit(2);
    ::sleep(10);
    ::_exit(0);
  }
  char locked = 'n';
  ::close(ready[1]);
  if (::read(ready[0], &locked, 1) != 1) locked = 'n';
  ::close(ready[0]);
  EXPECT_EQ(locked, 'y');
  return pid;
}

// A process that opens the FIFO `path` to read it after `delay_ms`, and
// then reads it slowly, 64 bytes each 2 ms, until its writers have gone; or,
// `reads` false, reads nothing for 30 seconds.
pid_t late_reader(const std::string& path, int delay_ms, bool reads = true) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
  const int fd = ::open(path.c_str(), O_RDONLY);
  char bytes[64];
  if (!reads) ::sleep(30);
  while (fd >= 0 && ::read(fd, bytes, sizeof bytes) > 0) ::usleep(2000);
  ::_exit(0);
}

// Fills the FIFO `path`, which a reader has open, and gives the descriptor
// that filled it.
int fill_fifo(const std::string& path) {
  const int filler = ::open(path.c_str(), O_WRONLY);
  ::fcntl(filler, F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  return filler;
}

// The ending of a run refused or failed with `error`.
void ends_with(const run_result& r, const char* error) {
  const std::string ending = std::string("\n\nraised TEXT_STREAM.") + error + "\n";
  ASSERT_GE(r.output.size(), ending.size());
  EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
}

// What other programs and file systems answer that a save must take as a
// fact: locks of another kind, a FIFO with no reader, calls a file system
// does not know.
std::vector<row> odd_answer_rows() {
  std::vector<row> odd = {
      // Table row 8, whose lock another program holds with flock.
      {"AnFlockHeldByAnotherProgramIsWaitedForABoundedTime", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.helper = flock_holder(s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) {
         refused(s, r, "DEVICE_ERROR");
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 3 for a FIFO whose reader comes only after the save's
      // bound: looked at again, then refused, with nothing written.
      {"AFifoWithNoReaderIsRefusedAfterTheWait", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::mkfifo(s.file().c_str(), 0666), 0);
         s.helper = late_reader(s.file(), 6000);
         return std::string();
       },
       [](scene&, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         ends_with(r, "NAME_ERROR");
       }},
      // Table row 1 for a UNIX socket, which answers an open as a FIFO with
      // no reader does: refused at its first open, not looked at again.
      {"ASocketIsRefusedAtOnce", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.held = ::socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un address {};
         address.sun_family = AF_UNIX;
         if (s.file().size() >= sizeof address.sun_path)
           return std::string("the row's directory's path is too long for a socket");
         std::memcpy(address.sun_path, s.file().c_str(), s.file().size() + 1);
         EXPECT_EQ(::bind(s.held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         // Both as the name is given and as the directory held finds it.
         s.options.wrapper = {"strace", "-o", s.work.file("opens"), "-e", "trace=openat", "-P",
                              s.file(), "-P", "VEHICLE.TXT"};
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         ends_with(r, "NAME_ERROR");
         const std::string opens = read_file(s.work.file("opens"));
         EXPECT_LE(std::count(opens.begin(), opens.end(), '\n'), 2) << opens;
       }},
      // Table row 3: a FIFO whose reader is slow and whose buffer another
      // writer has filled is waited on, not given up as busy.
      {"AFullFifoIsWrittenAsItsReaderReads", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::mkfifo(s.file().c_str(), 0666), 0);
         s.helper = late_reader(s.file(), 0);
         s.held = fill_fifo(s.file());  // open until the run has ended
         return std::string();
       },
       [](scene&, const run_result& r) { EXPECT_EQ(r.status, 0) << r.output; }},
      // Table row 3: a full FIFO whose reader takes nothing is waited on for
      // the save's bound, then failed, while the reader still holds it.
      {"AFullFifoNobodyReadsFailsAfterTheWait", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::mkfifo(s.file().c_str(), 0666), 0);
         s.helper = late_reader(s.file(), 0, /*reads=*/false);
         s.held = fill_fifo(s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         ends_with(r, "DEVICE_ERROR");
         EXPECT_EQ(::waitpid(s.helper, nullptr, WNOHANG), 0) << "the run waited for the reader";
       }},
      // Table row 3 for a terminal whose output is stopped, which never takes
      // the write: waited on as a full FIFO is, then failed. The run is
      // killed, as a failure of the row, if it hangs.
      {"ATerminalThatTakesNothingFailsAfterTheWait", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         s.held = ::posix_openpt(O_RDWR | O_NOCTTY);
         const char* terminal = nullptr;
         if (s.held < 0 || ::grantpt(s.held) != 0 || ::unlockpt(s.held) != 0 ||
             (terminal = ::ptsname(s.held)) == nullptr)
           return std::string("no pseudo-terminal here");
         // Open in a helper until the row ends, so that the terminal stays stopped.
         const std::string path = terminal;
         s.helper = ::fork();
         if (s.helper == 0) {
           const int stopped = ::open(path.c_str(), O_RDWR | O_NOCTTY);
           if (stopped < 0 || ::tcflow(stopped, TCOOFF) != 0) ::_exit(1);
           ::sleep(30);
           ::_exit(0);
         }
         EXPECT_EQ(::symlink(path.c_str(), s.file().c_str()), 0);
         ::usleep(200000);  // for the helper to stop it
         s.options.wrapper = {"timeout", "-s", "KILL", "20"};
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1) << r.output;
         ends_with(r, "DEVICE_ERROR");
         EXPECT_EQ(::waitpid(s.helper, nullptr, WNOHANG), 0) << "the terminal was let go";
       }},
      // Table row 8, whose new file has the right owner already (FAT through
      // FUSE answers fchown with ENOSYS): the file is still replaced.
      {"AnOwnerAlreadyRightIsNotGivenAgain", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.inode_before = status_of(s.file()).st_ino;
         s.trace("fchown,fchmod:error=ENOSYS");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         replaced(s);
       }},
      // Table row 8, whose rename a file system refuses with EEXIST: then
      // row 9, as for any refused rename.
      {"ARenameRefusedWithEexistIsWrittenInPlace", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.trace("rename,renameat,renameat2:error=EEXIST");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8 on a file system that cannot flush (EINVAL, ENOTSUP).
      {"AFileSystemThatCannotFlushStillSaves", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.trace("fsync:error=EINVAL");
         return std::string();
       },
       [](scene& s, const run_result& r) { saved(s, r); }},
      // Table row 8 whose directory's flush is refused: the design is at the
      // name but not known to be on the disk, which the run says.
      {"ARefusedDirectoryFlushIsAFailure", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.trace("fsync:error=EACCES:when=2");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         ends_with(r, "DEVICE_ERROR");
         EXPECT_EQ(read_file(s.file()), new_design());
       }},
      // Table row 4, twice at once by a plain user: the second save finds
      // the first's design at the name and replaces it.
      {"TwoSavesOfANewNameByAUserBothSucceed", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         s.open_to_all();
         s.place = s.work.file("mine");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0755), 0);
         s.own(s.place, kOwner, kOwner);
         s.run_as(kOwner, kOwner);
         return std::string();
       },
       [](scene& s, const run_result& first) {
         EXPECT_EQ(first.status, 0) << first.output;
         for (int pair = 0; pair < 30; ++pair) {
           ASSERT_EQ(::unlink(s.file().c_str()), 0);
           run_result other{};
           std::thread second([&] { other = run_binary(program_path(), s.place, s.options); });
           const run_result one = run_binary(program_path(), s.place, s.options);
           second.join();
           ASSERT_EQ(one.status, 0) << one.output;
           ASSERT_EQ(other.status, 0) << other.output;
           ASSERT_EQ(read_file(s.file()), new_design());
           ASSERT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
         }
       }},
      // Table row 8 whose new file's inherited ACL the file system will not
      // let go (fremovexattr refused): then row 9, as for any refusal.
      {"ARefusedAttributeRemovalIsWrittenInPlace", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         if (!have("setfacl")) return std::string("setfacl (package acl) is not installed");
         s.earlier(0600);
         s.inode_before = status_of(s.file()).st_ino;
         if (!shell("setfacl -d -m u:1234:rw " + s.place))
           return std::string("this file system keeps no ACL");
         s.trace("fremovexattr:error=EPERM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(status_of(s.file()).st_ino, s.inode_before) << "not written in place";
         EXPECT_EQ(attributes_of(s.file()).count("system.posix_acl_access"), 0u);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8 whose attribute names, or a value, grow between the ask
      // for their size and their read (ERANGE): asked again, then replaced.
      {"AnAttributeThatGrowsWhileReadIsAskedAgain", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         if (::setxattr(s.file().c_str(), "user.origin", "workshop", 8, 0) != 0)
           return std::string("this file system keeps no user attribute");
         s.inode_before = status_of(s.file()).st_ino;
         s.options.wrapper = {"strace",
                              "-o",
                              "/dev/null",
                              "-e",
                              "inject=flistxattr:error=ERANGE:when=2",
                              "-e",
                              "inject=fgetxattr:error=ERANGE:when=2"};
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         replaced(s);
         EXPECT_EQ(attributes_of(s.file()).at("user.origin"), "workshop");
       }},
      // Table row 9 in a directory the user may write and search but not
      // read, which cannot be opened to be flushed: the copy's name is
      // flushed with the whole file system, and where that fails the file
      // is not written in place.
      {"ACopyInADirectoryThatCannotBeReadIsFlushed", kPosixOnly, /*needs_root=*/true,
       /*traced=*/true,
       [](scene& s) {
         s.open_to_all();
         s.earlier();
         s.second_name();
         s.own(s.file(), kOwner, kOwner);
         s.own(s.place, kOwner, kOwner);
         EXPECT_EQ(::chmod(s.place.c_str(), 0333), 0);
         s.run_as(kOwner, kOwner);
         s.trace("syncfs:error=EIO");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         refused(s, r, "DEVICE_ERROR");
         EXPECT_EQ(::chmod(s.place.c_str(), 0755), 0);
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      // Table row 9, saved by root, killed while it writes a user's file in
      // place: the copy beside it is the user's, as the file is.
      {"AKilledSaveByRootLeavesTheUserACopyOfTheirOwn", kPosixOnly, /*needs_root=*/true,
       /*traced=*/true,
       [](scene& s) {
         s.earlier(0640);
         s.own(s.file(), kOwner, kProject);
         s.second_name();
         s.trace("pwrite64:signal=SIGKILL:when=2");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 128 + SIGKILL);
         std::set<std::string> left = names_in(s.place);
         left.erase("VEHICLE.TXT");
         left.erase("other.txt");
         ASSERT_EQ(left.size(), 1u);
         const std::string copy = s.file(*left.begin());
         EXPECT_EQ(read_file(copy), kEarlier);
         const struct stat info = status_of(copy);
         EXPECT_EQ(info.st_uid, static_cast<uid_t>(kOwner));
         EXPECT_EQ(info.st_gid, static_cast<gid_t>(kProject));
         EXPECT_EQ(info.st_mode & 07777, 0640u);
       }},
      // Table row 4 by a user, whose name root's save takes first: the save
      // made again at the name as it is then, root's file, which the user may
      // not write, is refused as its open would be.
      {"ANewNameRootTakesFirstRefusesTheUsersSave", kPosixOnly, /*needs_root=*/true,
       /*traced=*/true,
       [](scene& s) {
         s.open_to_all();
         s.place = s.work.file("mine");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0755), 0);
         s.own(s.place, kOwner, kOwner);
         s.run_as(kOwner, kOwner);
         s.trace("linkat:delay_enter=1000000");
         const std::string place = s.place;
         s.during = std::thread([&s, place] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           run_options root;
           root.input = "0\n";
           s.other = run_binary(program_path(), place, root);
         });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         EXPECT_EQ(s.other.status, 0) << s.other.output;
         EXPECT_EQ(r.status, 1);
         ends_with(r, "NAME_ERROR");
         EXPECT_EQ(read_file(s.file()), new_design());
         EXPECT_EQ(status_of(s.file()).st_uid, 0u);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9 after a save killed mid-write left its copy beside the
      // file: the next save succeeds and leaves the copy, which may as well
      // be another save's under way, for the user to remove.
      {"ALaterSaveLeavesTheCopyAKilledSaveLeft", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         run_options killed = s.options;
         killed.wrapper = traced("pwrite64:signal=SIGKILL:when=2");
         EXPECT_EQ(run_binary(program_path(), s.place, killed).status, 128 + SIGKILL);
         EXPECT_EQ(names_in(s.place).size(), 3u);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         std::set<std::string> left = names_in(s.place);
         left.erase("VEHICLE.TXT");
         left.erase("other.txt");
         ASSERT_EQ(left.size(), 1u);
         EXPECT_EQ(read_file(s.file(*left.begin())), kEarlier);
       }},
      // Table row 9 on a file system that counts no names for a file (some
      // FUSE file systems say st_nlink 0): the file is still at its name, so
      // it is written in place at once, not waited on as if it were passing.
      {"AFileSystemThatCountsNoNamesStillSaves", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         struct stat info = status_of(s.file());
         info.st_nlink = 0;
         const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
         std::string hex;
         for (std::size_t at = 0; at < offsetof(struct stat, st_nlink) + sizeof info.st_nlink;
              ++at) {
           hex += "0123456789abcdef"[bytes[at] >> 4];
           hex += "0123456789abcdef"[bytes[at] & 15];
         }
         // Every look at the file through a descriptor of it sees no names.
         s.trace("newfstatat:poke_exit=@arg3=" + hex, s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) { saved(s, r); }},
      // Table row 10: the name is another file when the earlier one is opened
      // again to be read back, and the earlier file again by the lock; the
      // save is refused, so that a failed write can never put the other
      // file's content back into it.
      {"AFileSwappedBeforeItsReadBackIsRefused", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         // The third open of the name is the read back's; the write in place
         // would fail, so that what it read would be put back.
         s.options.wrapper = {"strace",
                              "-o",
                              "/dev/null",
                              "-P",
                              s.file(),
                              "-P",
                              "VEHICLE.TXT",
                              "-e",
                              "inject=openat:delay_enter=1000000:delay_exit=1000000:when=3",
                              "-e",
                              "inject=pwrite64:error=ENOSPC:when=1"};
         s.during = std::thread(
             [file = s.file(), held = s.file("held.txt"), other = s.file("intruder.txt")] {
               std::this_thread::sleep_for(std::chrono::milliseconds(500));
               write_file(other, "intruder\n");
               ::rename(file.c_str(), held.c_str());
               ::rename(other.c_str(), file.c_str());
               std::this_thread::sleep_for(std::chrono::milliseconds(1000));
               ::rename(held.c_str(), file.c_str());
             });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         refused(s, r, "NAME_ERROR");
         EXPECT_EQ(read_file(s.file("other.txt")), kEarlier);
       }},
#ifdef __linux__
      // Table row 8 where the file system ignores case: the earlier file's
      // name keeps the spelling it had.
      {"ANameSpelledInAnotherCaseKeepsItsSpelling", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         if (!s.small_disk("size=1m,casefold"))
           return std::string(
               "no file system here ignores case (tmpfs's casefold needs a "
               "kernel built with CONFIG_UNICODE)");
         s.place += "/folded";
         EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
         const int fd = ::open(s.place.c_str(), O_RDONLY | O_DIRECTORY);
         int flags = 0;
         EXPECT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
         flags |= FS_CASEFOLD_FL;
         EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
         ::close(fd);
         write_file(s.file("vehicle.txt"), kEarlier);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"vehicle.txt"});
       }},
#endif
  };
  // Table rows 8 and 4 whose rename or link is answered with EXDEV (the
  // name on another mount, as a bind mount of one file shows it): refused
  // as any other refusal, so the design is written in place; or, once, with
  // EINTR: made again.
  const struct {
    const char* name;
    bool earlier;
    const char* calls;
    const char* error;
  } answered[] = {
      {"ARenameAnsweredWithExdevIsWrittenInPlace", true, "rename,renameat,renameat2", "EXDEV"},
      {"ALinkAnsweredWithExdevIsWrittenInPlace", true, "linkat", "EXDEV"},
      {"ANewNamesLinkAnsweredWithExdevIsWrittenInPlace", false, "linkat", "EXDEV"},
      {"AnInterruptedRenameIsMadeAgain", true, "rename,renameat,renameat2", "EINTR:when=1"},
      {"AnInterruptedLinkIsMadeAgain", true, "linkat", "EINTR:when=1"},
      {"AnInterruptedLinkOfANewNameIsMadeAgain", false, "linkat", "EINTR:when=1"}};
  for (const auto& e : answered) {
    odd.push_back({e.name, kPosixOnly, /*needs_root=*/false, /*traced=*/true,
                   [e](scene& s) {
                     if (e.earlier) s.earlier();
                     s.trace(std::string(e.calls) + ":error=" + e.error);
                     return std::string();
                   },
                   [](scene& s, const run_result& r) {
                     saved(s, r);
                     EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
                   }});
  }
  // Table row 9 whose copy of the earlier content finds no room (a full
  // disk, the file size limit): a small earlier file is kept in memory
  // instead and the design written in place; a large one is not written in
  // place, and stays as it was.
  const struct {
    const char* name;
    const char* error;
    std::size_t earlier_size;
  } no_room[] = {{"AFullDiskForTheCopyKeepsASmallFileInMemory", "ENOSPC", 0},
                 {"AFileTooLargeForTheCopyKeepsASmallFileInMemory", "EFBIG", 0},
                 {"AFullDiskForTheCopyOfALargeFileKeepsIt", "ENOSPC", (1u << 20) + 1}};
  for (const auto& n : no_room) {
    odd.push_back(
        {n.name, kPosixOnly, /*needs_root=*/false, /*traced=*/true,
         [n](scene& s) {
           write_file(s.file(), n.earlier_size == 0 ? std::string(kEarlier)
                                                    : std::string(n.earlier_size, 'e'));
           s.second_name();
           s.trace(std::string("pwrite64:error=") + n.error + ":when=1");
           return std::string();
         },
         [n](scene& s, const run_result& r) {
           if (n.earlier_size == 0) {
             saved(s, r);
           } else {
             EXPECT_EQ(r.status, 1);
             ends_with(r, "DEVICE_ERROR");
             EXPECT_EQ(read_file(s.file()), std::string(n.earlier_size, 'e'));
           }
           EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
         }});
  }
  return odd;
}

std::vector<row> rows() {
  std::vector<row> all = {
      acl_and_user_attributes_kept(),
      private_file_stays_private_under_a_default_acl(),
      // Table row 8.
      {"ProtectedAccessListKept", nullptr, /*needs_root=*/false, /*traced=*/false,
       [](scene& s) {
         std::string why_not = why_no_windows();
         if (!why_not.empty()) return why_not;
         s.earlier();
         write_file(s.file("fresh.txt"), "");  // what the directory gives a new file
         const std::string fresh = access_list(s, "fresh.txt");
         std::filesystem::remove(s.file("fresh.txt"));
         // Open to its owner and the system alone, and protected from what
         // the directory gives. Wine keeps an access list only as far as the
         // Unix mode bits carry it (the owner's rights and everyone's, no
         // protection), so there the row shows the list but not its
         // protection.
         const std::size_t list = fresh.find("D:");
         const std::string owner = list == std::string::npos ? "" : fresh.substr(2, list - 2);
         s.access_list_before =
             access_list(s, "VEHICLE.TXT", "O:" + owner + "D:P(A;;FA;;;SY)(A;;FA;;;" + owner + ")");
         EXPECT_NE(s.access_list_before, fresh) << "a new file is given this list anyway";
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(access_list(s, "VEHICLE.TXT"), s.access_list_before);
       }},
      // Table row 9: not the user's own.
      {"SharedGroupFileOfAnotherMemberKeepsItsOwner", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         shared_project(s);
         s.run_as(kMember, kMember, {kProject});
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         owned_as(s, kOwner, kProject, 0660);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8.
      {"OwnersFileKeepsItsGroup", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         s.earlier(0640);
         s.own(s.file(), kOwner, kProject);
         s.run_as(kOwner, kOwner, {kProject});
         s.inode_before = status_of(s.file()).st_ino;
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         replaced(s);
         owned_as(s, kOwner, kProject, 0640);
       }},
      // Table row 9: another name.
      {"HardLinkedFileHasTheDesignUnderBothNames", nullptr, /*needs_root=*/false, /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.second_name();
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(read_file(s.file("other.txt")), new_design());
         EXPECT_EQ(status_of(s.file()).st_ino, status_of(s.file("other.txt")).st_ino);
       }},
      // Table row 9.
      {"AnInPlaceSaveIsWholeWhenSigtermComesMidWrite", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.trace("pwrite64:signal=SIGTERM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 128 + SIGTERM);
         EXPECT_EQ(read_file(s.file()), new_design());
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      killed_without_a_copy("AKillMidWriteWithNoCopyLeavesTheEarlierTail", "pwrite64"),
      killed_without_a_copy("AKillAtTheCutWithNoCopyLeavesTheEarlierTail", "ftruncate"),
      // Table row 9, twice at once.
      {"TwoInPlaceSavesAtOnceNeverMix", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         // The first save is held at its cut to length while the second one
         // writes the file.
         run_options first;
         first.input = "0\n";
         first.wrapper = traced("ftruncate:delay_enter=1000000");
         const std::string place = s.place;
         s.during = std::thread(
             [&s, first, place] { s.other = run_binary(program_path(), place, first); });
         std::this_thread::sleep_for(std::chrono::milliseconds(400));
         s.options.input = "1 5\n2 3\n3 2\n4 3\n0\n";
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         EXPECT_EQ(s.other.status, 0);
         EXPECT_EQ(r.status, 0);
         const std::string kept = read_file(s.file());
         EXPECT_TRUE(kept == new_design() ||
                     kept == read_file(std::string(VD_CASES_DIR) + "/typical_run/VEHICLE.TXT"))
             << kept;
       }},
      // Table row 8, through a link.
      {"ALinkSwappedMidSaveGivesNoOtherFileAway", kPosixOnly, /*needs_root=*/true, /*traced=*/true,
       [](scene& s) {
         // Another user's directory, with a file of theirs that the link names,
         // and a file of root's elsewhere that the link is turned to while the
         // save looks at the first one.
         s.place = s.work.file("theirs");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0755), 0);
         s.own(s.place, kOwner, kOwner);
         write_file(s.file("mine.txt"), kEarlier);
         EXPECT_EQ(::chmod(s.file("mine.txt").c_str(), 0666), 0);
         s.own(s.file("mine.txt"), kOwner, kOwner);
         const std::string secret = s.work.file("root") + "/secret";
         EXPECT_EQ(::mkdir(s.work.file("root").c_str(), 0700), 0);
         write_file(secret, "secret\n");
         EXPECT_EQ(::chmod(secret.c_str(), 0600), 0);
         EXPECT_EQ(::symlink("mine.txt", s.file().c_str()), 0);
         // readlinkat alone: a static build's start-up reads its own
         // name with readlink.
         s.trace("readlinkat:delay_exit=1500000");
         const std::string link = s.file();
         s.during = std::thread([link, secret] {
           std::this_thread::sleep_for(std::chrono::milliseconds(700));
           const std::string swapped = link + ".new";
           ::symlink(secret.c_str(), swapped.c_str());
           ::rename(swapped.c_str(), link.c_str());
         });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         EXPECT_EQ(r.status, 0) << r.output;
         const std::string secret = s.work.file("root") + "/secret";
         EXPECT_EQ(read_file(secret), "secret\n");
         const struct stat kept = status_of(secret);
         EXPECT_EQ(kept.st_uid, 0u);
         EXPECT_EQ(kept.st_mode & 07777, 0600u);
         EXPECT_EQ(read_file(s.file("mine.txt")), new_design());
         EXPECT_EQ(status_of(s.file("mine.txt")).st_uid, static_cast<uid_t>(kOwner));
       }},
      // Table row 9, failing.
      {"AFileOverTheSizeLimitInPlaceKeepsTheEarlierDesign", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.options.file_size_limit = 110;  // less than the design, more than the earlier file
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), kEarlier);
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      // Table row 9 where the file system refuses to cut a file (sshfs whose
      // server refuses it): a longer design needs no cut and is saved.
      {"ARefusedCutLeavesALongerDesignInPlace", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.trace("ftruncate:error=EPERM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      // The same with a shorter design, whose cut is refused before anything
      // is written: the earlier file stays whole.
      {"ARefusedCutKeepsAShorterDesignOut", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         write_file(s.file(), long_earlier());
         s.second_name();
         s.trace("ftruncate:error=EPERM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), long_earlier());
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      // Table row 4 (made at the end of links), failing.
      {"AFailedSaveThroughLinksToNothingLeavesNothing", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::symlink("link", s.file().c_str()), 0);
         EXPECT_EQ(::symlink("missing.txt", s.file("link").c_str()), 0);
         s.options.file_size_limit = 0;
         s.options.out = stdout_mode::dev_null;
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "link"}));
       }},
      // Table row 1.
      {"AnotherUsersLinkInAStickyDirectoryIsFollowedOnlyWhereTheSystemAllows", kPosixOnly,
       /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         // With the system's protection of links in sticky directories on,
         // root may not follow another user's link there: writing through
         // it would be refused, and so is the save.
         if (!s.protection("protected_symlinks", "1\n"))
           return std::string("cannot turn on the protection of links here");
         s.place = s.work.file("sticky");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
         EXPECT_EQ(::chmod(s.place.c_str(), 01777), 0);
         EXPECT_EQ(::mkdir(s.work.file("root").c_str(), 0755), 0);
         write_file(s.work.file("root") + "/precious", kEarlier);
         EXPECT_EQ(::symlink((s.work.file("root") + "/precious").c_str(), s.file().c_str()), 0);
         EXPECT_EQ(
             ::lchown(s.file().c_str(), static_cast<uid_t>(kOwner), static_cast<gid_t>(kOwner)), 0);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         const std::string ending = "\n\nraised TEXT_STREAM.NAME_ERROR\n";
         ASSERT_GE(r.output.size(), ending.size());
         EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
         EXPECT_EQ(read_file(s.work.file("root") + "/precious"), kEarlier);
       }},
      // Table row 9: not the user's own.
      {"AnotherUsersFileInAStickyDirectory", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         // Where the system protects such files, the save is refused (see
         // the row ProtectedRegularFileIsTheSystemsToRefuse).
         if (!s.protection("protected_regular", "0\n"))
           return std::string("cannot turn off the protection of files here");
         s.place = s.work.file("shared");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
         EXPECT_EQ(::chmod(s.place.c_str(), 01777), 0);
         s.earlier(0666);
         s.own(s.file(), kOwner, kOwner);
         s.run_as(kMember, kMember);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(status_of(s.file()).st_uid, static_cast<uid_t>(kOwner));
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8, whose rename is refused, then row 9.
      {"BindMountedFile",
       "a bind-mounted file has no Windows counterpart, and Wine's move over one does not reach "
       "the mounted file",
       /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         write_file(s.work.file("volume.txt"), kEarlier);
         s.place = s.work.file("container");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
         write_file(s.file(), "");
         if (::mount(s.work.file("volume.txt").c_str(), s.file().c_str(), nullptr, MS_BIND,
                     nullptr) != 0)
           return std::string("cannot bind-mount a file here");
         s.unmount.push_back(s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(read_file(s.work.file("volume.txt")), new_design());
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8, failing.
      {"FileSizeLimitIsDeviceError", kPosixOnly, /*needs_root=*/false, /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.options.file_size_limit = 0;
         s.options.out = stdout_mode::dev_null;  // a captured output would hit the limit too
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), kEarlier);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8, whose new file cannot be made.
      {"NoFreeInodeIsNameError", nullptr, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         if (!s.small_disk("size=64k,nr_inodes=8")) return std::string("cannot mount a tmpfs");
         s.earlier();
         for (int i = 0;; ++i) {
           const int fd =
               ::open(s.file("filler" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
           if (fd < 0) break;
           ::close(fd);
         }
         return std::string();
       },
       [](scene& s, const run_result& r) {
         const std::set<std::string> before_names = names_in(s.place);
         refused(s, r, "NAME_ERROR");
         EXPECT_EQ(names_in(s.place), before_names);
       }},
      // Table row 4, failing.
      {"ANewNameOnAFullDiskLeavesNothing", nullptr, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         if (!s.small_disk("size=16k")) return std::string("cannot mount a tmpfs");
         const int filler = ::open(s.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
         const std::string block(4096, 'f');
         while (::write(filler, block.data(), block.size()) > 0) {
         }
         ::close(filler);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"filler"});
       }},
      // Table row 1.
      {"TooManyOpenFilesIsNameError", kPosixOnly, /*needs_root=*/false, /*traced=*/false,
       [](scene& s) {
         if (VD_SANITIZED)
           return std::string("the sanitizers' own checks need descriptors of their own");
         s.earlier();
         s.options.open_files_limit = 3;
         s.options.in = stdin_mode::pipe;
         return std::string();
       },
       [](scene& s, const run_result& r) {
         refused(s, r, "NAME_ERROR");
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 9, on a full disk.
      {"FullDiskWrittenInPlaceSavesWholeOrKeeps", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         if (!s.small_disk("size=16k")) return std::string("cannot mount a tmpfs");
         s.earlier();
         s.second_name();
         const int filler = ::open(s.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
         const std::string block(4096, 'f');
         while (::write(filler, block.data(), block.size()) > 0) {
         }
         ::close(filler);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         const std::string kept = read_file(s.file());
         EXPECT_TRUE(kept == kEarlier || kept == new_design()) << kept;
         EXPECT_EQ(r.status, kept == kEarlier ? 1 : 0);
         EXPECT_EQ(names_in(s.place),
                   (std::set<std::string>{"VEHICLE.TXT", "filler", "other.txt"}));
       }},
      // The faults found by probing the save, one fixture each.
      // Table row 4 at the end of a link, whose look at the name the link
      // leads to is interrupted: looked at again, and the file made there.
      {"AnInterruptedLookAtTheLinksEndIsMadeAgain", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         EXPECT_EQ(::symlink("target.txt", s.file().c_str()), 0);
         s.trace("newfstatat,fstatat64:error=EINTR:when=1", "target.txt");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_TRUE(S_ISREG(status_of(s.file("target.txt")).st_mode));
       }},
      // Table row 9, whose removal of the copy beside the file is interrupted:
      // made again, so that no copy stays after the save.
      {"AnInterruptedRemovalOfTheCopyIsMadeAgain", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.trace("unlinkat:error=EINTR:when=1");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(names_in(s.place), (std::set<std::string>{"VEHICLE.TXT", "other.txt"}));
       }},
      // Table row 2.
      {"AFailedLookAtTheFileWritesNothing", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         write_file(s.file(), long_earlier());
         s.second_name();
         s.trace("fstat,newfstatat,fstat64,statx:error=EIO:when=1", s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), long_earlier());
       }},
      // Table row 8.
      {"NoOtherUserReadsAPrivateDesignUnderADefaultAcl", kPosixOnly, /*needs_root=*/true,
       /*traced=*/true,
       [](scene& s) {
         if (!have("setfacl")) return std::string("setfacl (package acl) is not installed");
         s.open_to_all();
         s.place = s.work.file("acl");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0755), 0);
         s.earlier(0640);
         if (!shell("setfacl -d -m u:1234:r " + s.place))
           return std::string("this file system keeps no ACL");
         // The new file is held with its bits given, before its ACL would be.
         s.trace("fchmod:delay_exit=700000");
         s.helper = reader_of_new_names(s.place, kOther);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(s.helper_status(), 1) << "another user read a new file";
         EXPECT_EQ(attributes_of(s.file()).count("system.posix_acl_access"), 0u);
       }},
      // Table row 1.
      {"ProtectedRegularFileIsTheSystemsToRefuse", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         if (!s.protection("protected_regular", "1\n"))
           return std::string("cannot turn on the protection of files here");
         s.open_to_all();
         s.place = s.work.file("shared");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0777), 0);
         EXPECT_EQ(::chmod(s.place.c_str(), 01777), 0);
         s.earlier(0666);
         s.own(s.file(), kOwner, kOwner);
         s.run_as(kMember, kMember);
         return std::string();
       },
       [](scene& s, const run_result& r) { refused(s, r, "NAME_ERROR"); }},
      // Table row 4 (made at the end of a link), failing.
      {"AFailedSaveRemovesOnlyTheFileItMade", kPosixOnly, /*needs_root=*/true, /*traced=*/true,
       [](scene& s) {
         // Another user's directory holds the file a link to nothing leads
         // to; while the failed save takes that file away, the directory is
         // swapped for a link to one of root's.
         const std::string theirs = s.work.file("d");
         const std::string roots = s.work.file("secret");
         EXPECT_EQ(::mkdir(theirs.c_str(), 0755), 0);
         s.own(theirs, kOwner, kOwner);
         EXPECT_EQ(::mkdir(roots.c_str(), 0700), 0);
         write_file(roots + "/made.txt", "secret\n");
         EXPECT_EQ(::chmod((roots + "/made.txt").c_str(), 0600), 0);
         EXPECT_EQ(::symlink("d/made.txt", s.file().c_str()), 0);
         s.options.file_size_limit = 0;
         s.options.out = stdout_mode::dev_null;
         s.trace("unlink,unlinkat:delay_enter=1500000");
         s.during = std::thread([theirs, roots] {
           struct stat info;
           for (int i = 0; i < 1000 && ::lstat((theirs + "/made.txt").c_str(), &info) != 0; ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           ::rename(theirs.c_str(), (theirs + ".old").c_str());
           ::symlink(roots.c_str(), theirs.c_str());
         });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.work.file("secret") + "/made.txt"), "secret\n");
       }},
      // Table row 9, whose file another save replaces meanwhile: row 9 again.
      {"AnInPlaceSaveRacingAReplacingOneSaysZeroOnlyWithItsDesignThere", kPosixOnly,
       /*needs_root=*/true, /*traced=*/true,
       [](scene& s) {
         s.open_to_all();
         shared_project(s);
         // The member writes in place, held before its lock while the owner
         // replaces the file.
         s.run_as(kMember, kMember, {kProject});
         s.options.input = "1 5\n2 3\n3 2\n4 3\n0\n";
         s.trace("fcntl,fcntl64:delay_enter=1500000");
         const run_options owner = owners_save();
         const std::string place = s.place;
         s.during = std::thread([&s, owner, place] {
           std::this_thread::sleep_for(std::chrono::milliseconds(500));
           s.other = run_binary(program_path(), place, owner);
         });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         EXPECT_EQ(s.other.status, 0);
         EXPECT_EQ(r.status, 0);
         if (r.status == 0) {
           EXPECT_EQ(read_file(s.file()),
                     read_file(std::string(VD_CASES_DIR) + "/typical_run/VEHICLE.TXT"));
         }
       }},
      // Table row 9, failing.
      {"AFailedFlushInPlacePutsTheEarlierDesignBack", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.trace("fsync:error=EIO:when=1");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), kEarlier);
       }},
      // Table row 10.
      {"AWriteOnlyFileThatCannotBePutBackIsNotWrittenInPlace", kPosixOnly, /*needs_root=*/true,
       /*traced=*/true,
       [](scene& s) {
         s.open_to_all();
         write_file(s.file(), long_earlier());
         EXPECT_EQ(::chmod(s.file().c_str(), 0200), 0);
         s.own(s.file(), kOwner, kOwner);
         s.second_name();
         s.run_as(kOwner, kOwner);
         s.trace("ftruncate:error=EIO:when=1");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(read_file(s.file()), long_earlier());
       }},
#ifdef __linux__
      // Table row 8.
      {"XfsFlagsAndExtentHintsKept", kPosixOnly, /*needs_root=*/true, /*traced=*/false,
       [](scene& s) {
         const std::vector<std::string> through = launcher();
         if (!through.empty() && through[0].find("qemu") != std::string::npos)
           return std::string("qemu-user does not pass the XFS attribute calls through");
         std::string why_not = s.disk(kXfs);
         if (!why_not.empty()) return why_not;
         write_file(s.file(), "");
         const int fd = ::open(s.file().c_str(), O_RDWR);
         struct fsxattr attributes {};
         EXPECT_EQ(::ioctl(fd, FS_IOC_FSGETXATTR, &attributes), 0);
         attributes.fsx_xflags |= FS_XFLAG_NODEFRAG | FS_XFLAG_FILESTREAM | FS_XFLAG_EXTSIZE;
         attributes.fsx_extsize = 1 << 20;
         EXPECT_EQ(::ioctl(fd, FS_IOC_FSSETXATTR, &attributes), 0);
         EXPECT_EQ(::write(fd, kEarlier, std::strlen(kEarlier)),
                   static_cast<ssize_t>(std::strlen(kEarlier)));
         ::close(fd);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         const struct fsxattr kept = xfs_attributes_of(s.file());
         constexpr unsigned wanted = FS_XFLAG_NODEFRAG | FS_XFLAG_FILESTREAM | FS_XFLAG_EXTSIZE;
         EXPECT_EQ(kept.fsx_xflags & wanted, wanted);
         EXPECT_EQ(kept.fsx_extsize, 1u << 20);
       }},
#endif
      // Table row 4 (made at the end of a link), signalled once the new file
      // is flushed: the link's end gets no file until the design is whole.
      {"SigintAtALinksNewFileFlushLeavesNothing", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         EXPECT_EQ(::symlink("made.txt", s.file().c_str()), 0);
         s.trace("fsync:signal=SIGINT:when=1");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 128 + SIGINT);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // Table row 8, interrupted.
      {"CtrlCWhileTheNewFileWaitsForTheNameLeavesTheEarlierFile", nullptr, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         std::string why_not = why_no_windows();
         if (!why_not.empty()) return why_not;
         s.earlier();
         // The probe holds the earlier file open, so that the new file cannot
         // be moved over it, and sends Ctrl+C while the save tries.
         s.binary = windows_probe();
         s.options.arguments = {"interrupt", windows_path(program_path()), "VEHICLE.TXT"};
         return std::string();
       },
       [](scene& s, const run_result& r) {
         // The probe's status: the Ctrl+C came while the new file was there,
         // and the program ended as Ctrl+C ends a process.
         EXPECT_EQ(r.status, 0) << r.errors;
         EXPECT_EQ(read_file(s.file()), kEarlier);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // At the new file's first flags call, after the earlier file's two.
      signalled("Sigusr1AtItsFlagsKeepsTheEarlierFile", "ioctl:when=3", SIGUSR1, "SIGUSR1",
                false),
      // Table row 9, signalled.
      {"SigalrmMidWriteInPlaceLeavesOneWholeDesign", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         write_file(s.file(), long_earlier());
         s.second_name();
         s.trace("pwrite64:signal=SIGALRM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 128 + SIGALRM);
         const std::string kept = read_file(s.file());
         EXPECT_TRUE(kept == long_earlier() || kept == new_design()) << kept;
       }},
      // Table row 9, whose lock is held past the wait.
      {"AReadLockHeldByAReaderIsWaitedForABoundedTime", kPosixOnly, /*needs_root=*/false,
       /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.second_name();
         s.helper = read_lock_holder(s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) { refused(s, r, "DEVICE_ERROR"); }},
      // Table row 8: not made by the open.
      {"AnEmptyFileOpenToNobodyIsAnEarlierFile", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         write_file(s.file(), "");
         EXPECT_EQ(::chmod(s.file().c_str(), 0), 0);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(s.file()), new_design());
         owned_as(s, 0, 0, 0);
       }},
      // Table row 4.
      {"ADirectoryBelowAnUnsearchableOneIsHeld", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         EXPECT_EQ(::chmod(s.work.path().c_str(), 0700), 0);
         s.place = s.work.file("mine");
         EXPECT_EQ(::mkdir(s.place.c_str(), 0755), 0);
         s.own(s.place, kOwner, kOwner);
         s.run_as(kOwner, kOwner);
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(s.file()), new_design());
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      signalled("SigtermAtTheNewFilesFlushKeepsTheEarlierFile", "fsync:when=1", SIGTERM, "SIGTERM",
                false),
      signalled("SighupAtItsFlagsKeepsTheEarlierFile", "ioctl:when=3", SIGHUP, "SIGHUP", false),
      signalled("SigintAtTheRenameLeavesTheNewDesign", "rename,renameat,renameat2", SIGINT,
                "SIGINT", true),
      signalled("SigquitAtTheDirectorysFlushLeavesTheNewDesign", "fsync:when=2", SIGQUIT, "SIGQUIT",
                true),
      signalled("SigtermAtARefusedRenameKeepsTheEarlierFile",
                "rename,renameat,renameat2:error=EBUSY", SIGTERM, "SIGTERM", false),
      // Table row 4, failing: the name gets no file before the design is whole.
      {"AFailedFlushOfANewNameLeavesNoFile", kPosixOnly, /*needs_root=*/false, /*traced=*/true,
       [](scene& s) {
         s.trace("fsync:error=EIO:when=1");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{});
       }},
      // Table row 4, whose name is refused, then row 5: the design goes into
      // the file the open made, with the bits a new file gets.
      {"ARefusedRenameOfANewNameWritesTheFileTheOpenMade", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.trace("rename,renameat,renameat2:error=EPERM");
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         const mode_t mask = ::umask(0);
         ::umask(mask);
         EXPECT_EQ(status_of(s.file()).st_mode & 07777, 0666 & ~mask);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // The name another save is passing (its file has lost the name by the
      // time it is looked at) is looked at again, then table row 8.
      {"AFileReplacedBetweenTheOpenAndTheLookIsLookedAtAgain", kPosixOnly, /*needs_root=*/false,
       /*traced=*/true,
       [](scene& s) {
         s.earlier();
         s.trace("fstat,newfstatat,fstat64,statx:delay_enter=800000:when=1", s.file());
         const std::string name = s.file();
         s.during = std::thread([name] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           write_file(name + ".other", kEarlier);
           ::rename((name + ".other").c_str(), name.c_str());
         });
         return std::string();
       },
       [](scene& s, const run_result& r) {
         s.during.join();
         saved(s, r);
         EXPECT_EQ(names_in(s.place), std::set<std::string>{"VEHICLE.TXT"});
       }},
      // A lease is waited for as another save's passing is, then table row 8.
      {"AReadLeaseIsWaitedForUntilItsHolderLetsGo", kPosixOnly, /*needs_root=*/true,
       /*traced=*/false,
       [](scene& s) {
         s.earlier();
         s.helper = lease_holder(s.file());
         return std::string();
       },
       [](scene& s, const run_result& r) {
         saved(s, r);
         EXPECT_EQ(s.helper_status(), 0) << "the lease was never broken";
       }},
      file_leaves_the_name("AFileMovedAwayMidSaveLeavesTheDesignAtTheName", /*needs_root=*/false,
                           [](scene& s) {
                             s.earlier();
                             s.second_name();
                             const std::string name = s.file();
                             s.during = std::thread([name] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(500));
                               ::rename(name.c_str(), (name + ".moved").c_str());
                               write_file(name, kEarlier);
                             });
                           }),
      file_leaves_the_name(
          "AFileGivenALinkBeforeAReplacingSaveRenamesLeavesTheDesignAtTheName",
          /*needs_root=*/true,
          [](scene& s) {
            // The member writes in place while the owner replaces the file,
            // which gains a second name just before the owner's rename.
            s.open_to_all();
            shared_project(s);
            s.run_as(kMember, kMember, {kProject});
            run_options owner = owners_save();
            owner.wrapper = traced("rename,renameat,renameat2:delay_enter=1000000");
            const std::string place = s.place;
            s.during = std::thread([&s, owner, place] {
              std::thread replacing(
                  [&s, owner, place] { s.other = run_binary(program_path(), place, owner); });
              std::this_thread::sleep_for(std::chrono::milliseconds(500));
              ::link((place + "/VEHICLE.TXT").c_str(), (place + "/kept.txt").c_str());
              replacing.join();
            });
          }),
  };
  const copy_case copy_cases[] = {
      {"ACopyLeftByAKillTakesNoDefaultAcl", 0, {}, kOwner, 0640, kOwner, kOwner, 0640},
      {"ACopyLeftByAKillHasTheEarlierGroup",
       kMember,
       {kProject},
       kProject,
       0660,
       kMember,
       kProject,
       0660},
      {"ACopyLeftByAKillIsTheSaversAloneWithoutTheGroup",
       kMember,
       {},
       kProject,
       0666,
       kMember,
       kMember,
       0600},
  };
  for (const copy_case& c : copy_cases) all.push_back(copy_left_by_a_kill(c));
  for (row& on : odd_answer_rows()) all.push_back(std::move(on));
  for (row& on : file_system_rows()) all.push_back(std::move(on));
  for (row& on : fuse_rows()) all.push_back(std::move(on));
  for (row& on : proc_rows()) all.push_back(std::move(on));
  return all;
}

void PrintTo(const row& r, std::ostream* out) {
  *out << r.name;
}

class SaveKeeps : public testing::TestWithParam<row> {};

TEST_P(SaveKeeps, Row) {
  const row& r = GetParam();
  const std::string platform = platform_under_test();
  if (platform == "node") GTEST_SKIP() << "Node.js's file system has no owners, links or ACLs";
  if (platform == "windows" && r.not_on_windows != nullptr) GTEST_SKIP() << r.not_on_windows;
  if (r.needs_root && !running_as_root()) GTEST_SKIP() << "needs root";
  const char* launcher = std::getenv("VD_LAUNCHER");
  if (r.traced && ((launcher != nullptr && *launcher != '\0') || !have("strace")))
    GTEST_SKIP() << "needs strace, on this machine's own build";
  if (r.traced && VD_SANITIZED)
    GTEST_SKIP() << "the sanitizers' leak check cannot run under strace";
  scene s;
  const std::string why_not = r.arrange(s);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const run_result result = run_binary(s.binary, s.place, s.options);
  r.check(s, result);
}

INSTANTIATE_TEST_SUITE_P(Places, SaveKeeps, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
