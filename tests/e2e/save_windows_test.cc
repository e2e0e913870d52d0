// What a Windows build shows of a save (under Wine) that no other build can:
// a folder of any name, in any script, and a working directory of any length
// the system allows, is the folder saved to and never another; a name that is
// a link is saved at its end, in the folder that holds it; a new name another
// program holds as the save moves its new file takes the design all the same;
// a folder flush refused fails the save with the design at the name; and a
// name the process may not write is refused and left as it is. Each row names
// the row of src/save/save_table.h it proves.
// Wine keeps each Windows file as a Unix file, so a replaced file is known
// by its new inode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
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

// One row's world: the directory the program runs in, below a temporary
// one, and what runs there: the program, or the Windows probe that runs it.
struct place {
  temporary_directory work;
  std::string directory = work.path();
  std::string binary = program_path();
  run_options options = answers("0\n");
  ino_t earlier = 0;  // the earlier file's inode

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

// The run goes through strace, which answers the folder's flush with `error`:
// the folder's own, not its files'.
void flush_answered(place& p, const std::string& error) {
  p.options.wrapper = {"strace", "-f",
                       "-o",     "/dev/null",
                       "-P",     fs::canonical(p.directory).string(),
                       "-e",     "trace=fsync,fdatasync",
                       "-e",     "inject=fsync,fdatasync:error=" + error};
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
      // Row 4, made, or row 6, refused: the name is a link to no file; the
      // design is at its end, or nothing is written anywhere.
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
  place p;
  r.arrange(p);
  const run_result result = run_binary(p.binary, p.directory, p.options);
  r.check(p, result);
}

INSTANTIATE_TEST_SUITE_P(Places, SaveOnWindows, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<row>& info) { return info.param.name; });

}  // namespace
