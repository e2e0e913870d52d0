// What a Windows build shows of a save (under Wine) that no other build can:
// a folder of any name, in any script, and a working directory of any length
// the system allows, is the folder saved to and never another; a name that is
// a link is saved at its end, in the folder that holds it; a new name another
// program holds as the save moves its new file takes the design all the same;
// a folder flush refused fails the save with the design at the name, and a
// file system that cannot flush keeps it; a failure once the design has the
// name leaves it there; a new file that cannot be taken away is said; a file
// written in place larger than the 1 MiB kept in memory is left as it was,
// and one whose flush fails gets that content back; one the file system
// cannot cut is cut before it is written, or never; and a name the process
// may not write is refused and left as it is. Each
// row names the row of src/save/save_table.h it proves.
// Wine keeps each Windows file as a Unix file, so a replaced file is known
// by its new inode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEarlier = "earlier\n";
constexpr const char* kUnrelated = "unrelated\n";

std::string new_design() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

ino_t inode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// The Windows path of a path of this machine, as the launcher maps it.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// Takes the append-only flag off its directories, and unmounts its mounts,
// as the row ends.
struct undone {
  std::vector<std::string> append_only, mounts;
  ~undone() {
    for (const std::string& directory : append_only)
      std::system(("chattr -a '" + directory + "'").c_str());
    for (const std::string& mount : mounts) std::system(("umount '" + mount + "'").c_str());
  }
};

// One row's world: the directory the program runs in, below a temporary
// one, and what runs there: the program, or the Windows probe that runs it.
struct place {
  temporary_directory work;
  undone undo;  // below `work`: undone first
  std::string directory = work.path();
  std::string binary = program_path();
  run_options options = answers("0\n");
  ino_t earlier = 0;  // the earlier file's inode
  pid_t helper = -1;  // a process of this machine that acts during the run

  std::string file() const { return directory + "/VEHICLE.TXT"; }
  void write_earlier() {
    write_file(file(), kEarlier);
    earlier = inode_of(file());
  }
};

struct row {
  std::string name;
  std::function<void(place&)> arrange;
  std::function<void(place&, const run_result&)> check;
  const char* tool = nullptr;  // a program of this machine the row runs under
  bool needs_root = false;
};

void saved(place& p, const run_result& r) {
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(p.file()), new_design());
  EXPECT_EQ(names_in(p.directory), std::set<std::string>{"VEHICLE.TXT"});
}

void replaced(place& p, const run_result& r) {
  saved(p, r);
  EXPECT_NE(inode_of(p.file()), p.earlier) << "written in place";
}

// The run goes through strace, which answers the flush of `path` (the
// folder's own by default, not its files') with `error` (and, as strace
// reads it, which flushes: "EIO:when=1" the first alone).
void flush_answered(place& p, const std::string& error, const std::string& path = "") {
  p.options.wrapper = {"strace", "-f",
                       "-o",     "/dev/null",
                       "-P",     path.empty() ? fs::canonical(p.directory).string() : path,
                       "-e",     "trace=fsync,fdatasync",
                       "-e",     "inject=fsync,fdatasync:error=" + error};
}

// Starts a process of this machine that holds a lock on VEHICLE.TXT (which a
// Windows program's lock sees) and, once the file has been opened `opens`
// times, puts another file, holding `replacement`, in its place and lets go:
// a save written in place finds its name gone before it writes. Its id.
pid_t replaced_once_opened(place& p, int opens, const char* replacement) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t helper = ::fork();
  if (helper == 0) {
    const std::string name = p.file(), other = p.work.file("replacement");
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int fd = ::open(name.c_str(), O_RDWR);
    bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
#ifdef __linux__  // where Wine runs the program
    const int watch = ::inotify_init();
    // Every event of the file is watched, so that two opens the kernel has
    // not yet handed over are never merged into one: only identical events
    // in a row are.
    held = held && watch >= 0 &&
           ::inotify_add_watch(watch, name.c_str(),
                               IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE) >= 0;
    const ssize_t told = ::write(ready[1], held ? "y" : "n", 1);
    (void)told;
    inotify_event event{};  // a file's, with no name after it: one a read
    for (int left = opens; held && left > 0;) {
      held = ::read(watch, &event, sizeof event) > 0;
      if ((event.mask & IN_OPEN) != 0) --left;
    }
#endif
    const int made = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    held = held && made >= 0 &&
           ::write(made, replacement, std::strlen(replacement)) ==
               static_cast<ssize_t>(std::strlen(replacement)) &&
           ::close(made) == 0 && ::rename(other.c_str(), name.c_str()) == 0;
    ::_exit(held ? 0 : 1);
  }
  ::close(ready[1]);
  char held = 'n';
  EXPECT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y') << "the lock could not be held";
  return helper;
}

// Whether the helper did all it was to do; it is ended if it still waits.
bool helper_done(pid_t helper) {
  ::kill(helper, SIGKILL);
  int status = 0;
  return ::waitpid(helper, &status, 0) == helper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wineserver of this WINEPREFIX, which opens every file its programs
// open: the process whose working directory is named for the prefix's
// device and inode. "" if there is none.
std::string wineserver() {
  struct stat prefix {};
  const char* wine = std::getenv("WINEPREFIX");
  if (wine == nullptr || ::stat(wine, &prefix) != 0) return "";
  char server[64];
  std::snprintf(server, sizeof server, "/server-%llx-%llx",
                static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string cwd = fs::read_symlink(process.path() / "cwd", error).string();
    if (!error && cwd.size() > std::strlen(server) &&
        cwd.compare(cwd.size() - std::strlen(server), std::string::npos, server) == 0)
      return process.path().filename().string();
  }
  return "";
}

// The run goes on while strace, attached to the wineserver, answers its
// calls `trace` on `path` as `inject` says (strace's own words: "EMFILE:when=3");
// status 99 if strace could not attach.
void server_answered(place& p, const std::string& path, const std::string& trace,
                     const std::string& inject) {
  const std::string server = wineserver();
  ASSERT_FALSE(server.empty()) << "no wineserver of WINEPREFIX";
  const std::string wine_path = std::string(std::getenv("WINEPREFIX")) + "/dosdevices/z:" + path;
  p.options.wrapper = {"sh", "-c",
                       "strace -o /dev/null -p " + server + " -P '" + wine_path +
                           "' -e trace=" + trace + " -e inject=" + trace + ":error=" + inject +
                           " & tracer=$!\n"
                           "until grep -qs '^TracerPid:[[:space:]]*[1-9]' /proc/" +
                           server +
                           "/status; do\n"
                           "  kill -0 $tracer 2>/dev/null || exit 99; sleep 0.01\n"
                           "done\n"
                           "\"$@\"; status=$?; kill -INT $tracer; wait $tracer; exit $status",
                       "sh"};
}

// The `when`th open of `path` by the wineserver fails with EMFILE.
void open_answered(place& p, const std::string& path, const std::string& when) {
  server_answered(p, path, "openat", "EMFILE:when=" + when);
}

// Writes `content` to a folder `folder` beside the run's folder and links
// VEHICLE.TXT to `folder/real`.
void linked_into(place& p, const std::string& folder, const char* content) {
  fs::create_directory(p.work.file(folder));
  write_file(p.work.file(folder + "/real"), content);
  fs::create_symlink(folder + "/real", p.file());
}

// A folder of a name Windows cannot give back, whose path as the system
// gives it names a look-alike folder or none: the name is written in place
// at the link's end, and the look-alike is not touched.
std::vector<row> unnamable_folders() {
  std::vector<row> all;
  const std::pair<const char*, const char*> kFolders[] = {
      {"TrailingDot", "dir."}, {"Question", "d?r"}, {"Star", "d*r"},
      {"Pipe", "d|r"},         {"Quote", "d\"r"},   {"Backslash", "d\\r"}};
  for (const auto& folder : kFolders) {
    const std::string name = folder.second;
    all.push_back({std::string("ALinkIntoAFolderNamed") + folder.first + "IsWrittenInPlace",
                   [name](place& p) {
                     linked_into(p, name, kEarlier);
                     fs::create_directory(p.work.file("dir"));
                     write_file(p.work.file("dir/real"), kUnrelated);
                   },
                   [name](place& p, const run_result& r) {
                     EXPECT_EQ(r.status, 0) << r.output;
                     EXPECT_EQ(read_file(p.work.file(name + "/real")), new_design());
                     EXPECT_EQ(read_file(p.work.file("dir/real")), kUnrelated);
                     EXPECT_EQ(names_in(p.work.file(name)), std::set<std::string>{"real"});
                   }});
  }
  return all;
}

// The folder's flush refused: the design has the name, but is not known to
// be on the disk, and the save fails.
std::vector<row> refused_flushes() {
  std::vector<row> refused;
  for (const char* error : {"EACCES", "EROFS", "EIO"})
    refused.push_back(
        {std::string("AFolderFlushRefusedWith") + error + "FailsWithTheDesignAtTheName",
         [error](place& p) { flush_answered(p, error); },
         [](place& p, const run_result& r) {
           EXPECT_EQ(r.status, 1) << r.output;
           EXPECT_EQ(read_file(p.file()), new_design());
           EXPECT_EQ(names_in(p.directory), std::set<std::string>{"VEHICLE.TXT"});
         },
         "strace"});
  return refused;
}

// Row 9, in place (a file of two names), with the earlier content kept in
// memory, which holds at most 1 MiB: a larger file fails before anything is
// written, and stays as it was.
std::vector<row> kept_in_memory() {
  constexpr std::uintmax_t kBound = 1 << 20;
  std::vector<row> sizes;
  for (const std::uintmax_t size : {kBound, kBound + 1}) {
    const bool kept = size <= kBound;
    sizes.push_back(
        {std::string("AFileWrittenInPlaceOf") + std::to_string(size) + "Bytes" +
             (kept ? "IsWritten" : "IsLeftAsItWas"),
         [size](place& p) {
           p.write_earlier();
           fs::resize_file(p.file(), size);
           fs::create_hard_link(p.file(), p.work.file("other"));
         },
         [size, kept](place& p, const run_result& r) {
           EXPECT_EQ(r.status, kept ? 0 : 1) << r.output;
           EXPECT_EQ(r.output.find("DEVICE_ERROR") != std::string::npos, !kept) << r.output;
           std::string earlier = kEarlier;
           earlier.resize(size);
           EXPECT_EQ(inode_of(p.file()), p.earlier);
           EXPECT_TRUE(read_file(p.file()) == (kept ? new_design() : earlier));
           EXPECT_EQ(names_in(p.directory), (std::set<std::string>{"VEHICLE.TXT", "other"}));
         }});
  }
  return sizes;
}

// Row 9, in place (a file of two names), where the file system refuses to
// cut a file (every ftruncate by the wineserver fails): a longer earlier file
// would have to be cut, and fails before the design is written, left byte for
// byte as it was; one as long or shorter is only written over, and takes the
// design alone, with nothing after it.
std::vector<row> cuts_refused() {
  // Bytes more than the design has.
  const std::pair<const char*, int> kSizes[] = {
      {"ALongerFile", 65}, {"AFileOfTheDesignsLength", 0}, {"AShorterFile", -68}};
  std::vector<row> sizes;
  for (const auto& size : kSizes) {
    const bool longer = size.second > 0;
    const int more = size.second;
    const auto earlier = [more] { return std::string(new_design().size() + more - 1, 'E') + "\n"; };
    sizes.push_back(
        {std::string(size.first) + "WrittenInPlaceThatCannotBeCut" +
             (longer ? "IsLeftAsItWas" : "TakesTheDesign"),
         [earlier](place& p) {
           write_file(p.file(), earlier());
           p.earlier = inode_of(p.file());
           fs::create_hard_link(p.file(), p.work.file("other"));
           server_answered(p, fs::canonical(p.directory).string() + "/VEHICLE.TXT", "ftruncate",
                           "EPERM");
         },
         [longer, earlier](place& p, const run_result& r) {
           EXPECT_EQ(r.status, longer ? 1 : 0) << r.output;
           EXPECT_EQ(r.output.find("DEVICE_ERROR") != std::string::npos, longer) << r.output;
           EXPECT_EQ(inode_of(p.file()), p.earlier) << "not written in place";
           EXPECT_EQ(read_file(p.file()), longer ? earlier() : new_design());
           EXPECT_EQ(names_in(p.directory), (std::set<std::string>{"VEHICLE.TXT", "other"}));
         },
         "strace", true});
  }
  return sizes;
}

std::vector<row> rows() {
  std::vector<row> all = {
      // Row 8, replaced: in the ANSI code page both folders are "Lódz"; the
      // new file goes beside the earlier one, in the folder the program runs in.
      {"AFolderNamedInAnotherScriptIsTheOneSavedTo",
       [](place& p) {
         fs::create_directory(p.work.file("Lódz"));
         write_file(p.work.file("Lódz/VEHICLE.TXT"), kUnrelated);
         p.directory = p.work.file("Łódź");
         fs::create_directory(p.directory);
         p.write_earlier();
       },
       [](place& p, const run_result& r) {
         replaced(p, r);
         EXPECT_EQ(read_file(p.work.file("Lódz/VEHICLE.TXT")), kUnrelated);
       }},
      // Row 4, made: a name no code page holds.
      {"ACyrillicFolderTakesANewDesignFile",
       [](place& p) {
         p.directory = p.work.file("Дмитрий");
         fs::create_directory(p.directory);
       },
       saved},
      // Row 8, replaced: the new file's path is longer than MAX_PATH. Wine
      // starts no program in a directory of 260 characters or more.
      {"AWorkingDirectoryOf245CharactersIsSavedTo",
       [](place& p) {
         constexpr std::size_t kWanted = 243;  // and "Z:" before it
         while (p.directory.size() < kWanted) {
           const std::size_t left = kWanted - p.directory.size();
           p.directory += "/" + std::string(left > 60 ? 50 : left - 1, 'd');
         }
         fs::create_directories(p.directory);
         p.write_earlier();
       },
       replaced},
      // Row 5, in place: another program holds the file the open made, and
      // locks it for a moment, as the save is to move its new file over it;
      // the move is refused, and the design goes into the file the open made.
      {"ANewNameHeldAtTheMoveTakesTheDesignInTheFileTheOpenMade",
       [](place& p) {
         const char* probe = std::getenv("VD_WINDOWS_PROBE");
         p.binary = probe != nullptr ? probe : "VD_WINDOWS_PROBE unset";
         p.options.arguments = {"hold-made", windows_path(program_path()), "VEHICLE.TXT"};
       },
       saved},
      // Row 8, replaced: the name is a link; the file at its end is replaced
      // in the folder that holds it, and a file of the same name beside the
      // link is not touched.
      {"ALinkedNameIsSavedAtItsEnd",
       [](place& p) {
         fs::create_directory(p.work.file("sub"));
         write_file(p.work.file("sub/real"), kEarlier);
         write_file(p.work.file("real"), kUnrelated);
         fs::create_symlink("sub/real", p.file());
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(p.work.file("sub/real")), new_design());
         EXPECT_EQ(read_file(p.work.file("real")), kUnrelated);
         EXPECT_EQ(fs::read_symlink(p.file()), "sub/real");
         EXPECT_EQ(names_in(p.directory), (std::set<std::string>{"VEHICLE.TXT", "real", "sub"}));
         EXPECT_EQ(names_in(p.work.file("sub")), std::set<std::string>{"real"});
       }},
      // Row 4, made, or row 1, not opened (Wine makes no file through it): the
      // name is a link to no file; the design is at its end, or nothing is
      // written anywhere.
      {"ADanglingLinkTakesTheDesignAtItsEndOrNothing",
       [](place& p) {
         fs::create_directory(p.work.file("sub"));
         fs::create_symlink("sub/nothere", p.file());
       },
       [](place& p, const run_result& r) {
         const bool at_end = r.status == 0;
         EXPECT_TRUE(at_end || r.status == 1) << r.output;
         EXPECT_EQ(read_file(p.work.file("sub/nothere")), at_end ? new_design() : "");
         EXPECT_EQ(names_in(p.directory), (std::set<std::string>{"VEHICLE.TXT", "sub"}));
         EXPECT_EQ(names_in(p.work.file("sub")),
                   at_end ? std::set<std::string>{"nothere"} : std::set<std::string>{});
       }},
      // Row 4, made: a file system that flushes no folder keeps the name as
      // its own writing does.
      {"AFolderTheFileSystemCannotFlushKeepsTheDesign",
       [](place& p) { flush_answered(p, "EOPNOTSUPP"); }, saved, "strace"},
      // Row 4, made, and row 9, in place: a file system that cannot flush a
      // file (EINVAL) keeps the design as its own writing does, in a new
      // file and written in place (a file of two names).
      {"ANewFileTheFileSystemCannotFlushKeepsTheDesign",
       [](place& p) {
         flush_answered(p, "EINVAL", fs::canonical(p.directory).string() + "/VEHICLE.TXT");
       },
       saved, "strace"},
      {"AFileWrittenInPlaceTheFileSystemCannotFlushKeepsTheDesign",
       [](place& p) {
         p.write_earlier();
         fs::create_hard_link(p.file(), p.work.file("other"));
         flush_answered(p, "EINVAL", fs::canonical(p.directory).string() + "/VEHICLE.TXT");
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(p.file()), new_design());
         EXPECT_EQ(inode_of(p.file()), p.earlier) << "not written in place";
       },
       "strace"},
      // Row 9, in place (a file of two names): the design is written, but its
      // flush fails (EIO, once); the earlier content, kept in memory with no
      // copy beside the file, is put back whole.
      {"AFileWrittenInPlaceWhoseFlushFailsGetsItsEarlierContentBack",
       [](place& p) {
         p.write_earlier();
         fs::create_hard_link(p.file(), p.work.file("other"));
         flush_answered(p, "EIO:when=1", fs::canonical(p.directory).string() + "/VEHICLE.TXT");
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 1) << r.output;
         EXPECT_NE(r.output.find("DEVICE_ERROR"), std::string::npos) << r.output;
         EXPECT_EQ(inode_of(p.file()), p.earlier);
         EXPECT_EQ(read_file(p.file()), kEarlier);
         EXPECT_EQ(names_in(p.directory), (std::set<std::string>{"VEHICLE.TXT", "other"}));
       },
       "strace"},
      {"AFolderTheFileSystemCannotFlushWithEINVALKeepsTheDesign",
       [](place& p) { flush_answered(p, "EINVAL"); }, saved, "strace"},
      // Row 8, replaced: the check that the name is the new file cannot be
      // made once the new file has it (the third open of the name by the
      // wineserver fails): the design stays at the name, not known to be on
      // the disk.
      {"ANameThatCannotBeCheckedAfterTheMoveKeepsTheDesign",
       [](place& p) {
         p.write_earlier();
         open_answered(p, fs::canonical(p.directory).string() + "/VEHICLE.TXT", "3");
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 1) << r.output;
         EXPECT_NE(r.output.find("DEVICE_ERROR"), std::string::npos) << r.output;
         EXPECT_EQ(read_file(p.file()), new_design());
         EXPECT_EQ(names_in(p.directory), std::set<std::string>{"VEHICLE.TXT"});
       },
       "strace", true},
      // Row 8, replaced, refused at the move, then row 9: an append-only
      // folder at the link's end takes the new file but not its move, and
      // Wine cannot take the new file away again: the design is written in
      // place, as on POSIX, and the new file stays under its own name.
      {"ANewFileLeftInAnAppendOnlyFolderStillSavesInPlace",
       [](place& p) {
         linked_into(p, "sub", kEarlier);
         p.undo.append_only.push_back(p.work.file("sub"));
         ASSERT_EQ(std::system(("chattr +a '" + p.work.file("sub") + "'").c_str()), 0);
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(p.work.file("sub/real")), new_design());
         EXPECT_EQ(names_in(p.work.file("sub")).size(), 2u);
       },
       "chattr", true},
      // Row 9, in place (a file of two names): another program puts a file
      // in the name's place while the save waits for the lock; the save is
      // then made again at the name as it is, and the earlier file is kept.
      {"AFileWrittenInPlaceWhoseNameIsTakenMeanwhileSavesAtTheName",
       [](place& p) {
         p.write_earlier();
         fs::create_hard_link(p.file(), p.work.file("other"));
         // The save's opens before its lock, as Wine makes them: the open,
         // the folder's check and the reader (Wine opens the reader again by
         // the name, so that a file put in place before it is written there).
         p.helper = replaced_once_opened(p, 3, kUnrelated);
       },
       [](place& p, const run_result& r) {
         EXPECT_TRUE(helper_done(p.helper)) << "the name was not replaced";
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_EQ(read_file(p.file()), new_design());
         EXPECT_EQ(read_file(p.work.file("other")), kEarlier);
       }},
      // Row 1, not opened: a link to no file in a full file system; no open
      // makes a file at its end and then takes it for the earlier one.
      {"ADanglingLinkIntoAFullFileSystemLeavesNothing",
       [](place& p) {
         const std::string full = p.work.file("full");
         fs::create_directory(full);
         ASSERT_EQ(std::system(("mount -t tmpfs -o size=64k tmpfs '" + full + "'").c_str()), 0);
         p.undo.mounts.push_back(full);
         fs::create_directory(full + "/sub");
         std::system(("dd if=/dev/zero of='" + full + "/fill' bs=4k count=64 2>/dev/null").c_str());
         fs::create_symlink(full + "/sub/nothere", p.file());
       },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 1) << r.output;
         EXPECT_EQ(names_in(p.work.file("full/sub")), std::set<std::string>{});
       },
       "mount", true},
      // Row 1, not opened: a folder has the name, and stays.
      {"AFolderInTheFilesPlaceIsRefused", [](place& p) { fs::create_directory(p.file()); },
       [](place& p, const run_result& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_NE(r.output.find("\n\nraised TEXT_STREAM.NAME_ERROR\n"), std::string::npos)
             << r.output;
         EXPECT_TRUE(fs::is_directory(p.file()));
         EXPECT_EQ(names_in(p.directory), std::set<std::string>{"VEHICLE.TXT"});
         EXPECT_TRUE(fs::is_empty(p.file()));
       }},
  };
  for (row& refused : refused_flushes()) all.push_back(std::move(refused));
  for (row& size : kept_in_memory()) all.push_back(std::move(size));
  for (row& cut : cuts_refused()) all.push_back(std::move(cut));
  for (row& folder : unnamable_folders()) all.push_back(std::move(folder));
  return all;
}

void PrintTo(const row& r, std::ostream* out) {
  *out << r.name;
}

class SaveOnWindows : public testing::TestWithParam<row> {};

TEST_P(SaveOnWindows, Row) {
  if (platform_under_test() != "windows") GTEST_SKIP() << "no meaning off Windows";
  const row& r = GetParam();
  if (r.tool != nullptr &&
      std::system((std::string("command -v ") + r.tool + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << "needs " << r.tool;
  if (r.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  place p;
  r.arrange(p);
  const run_result result = run_binary(p.binary, p.directory, p.options);
  r.check(p, result);
}

INSTANTIATE_TEST_SUITE_P(Places, SaveOnWindows, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<row>& info) { return info.param.name; });

}  // namespace
