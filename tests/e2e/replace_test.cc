// A save replaces VEHICLE.TXT whole: another save, or a reader, sees the
// earlier file or the complete new one, never a mix; a failed save leaves the
// earlier file as it was and no other file behind. What is not a regular file
// is written in place and stays what it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

// Two legal designs whose files differ in length.
constexpr const char* kShortInput = "0\n";
constexpr const char* kLongInput = "1\n100000000\n4\n2\n0\n";

std::string short_file() {
  return read_file(std::string(VD_CASES_DIR) + "/save_default_at_once/VEHICLE.TXT");
}

// Spelled out byte for byte, the last newline included, because the tests compare it with the
// whole file that kLongInput leads to.
std::string long_file() {
  return "====================\n===VEHICLE STATS====\n====================\n"
         "Size: 100000000\nArmour: 0\nEngine: CFE\nMobility: HIGH_MOBILITY_WHEELED\n\n"
         "POINTS: 750000000\n";
}

// With `follow` false a symbolic link is looked at itself, through lstat; otherwise the result is
// that of the file it leads to.
mode_t mode_of(const std::string& path, bool follow = true) {
  struct stat info;
  EXPECT_EQ(follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

}  // namespace

TEST(Replace, TwoSavesAtOnceLeaveOneWholeDesign) {
  temporary_directory work;
  const std::string design_file = work.file("VEHICLE.TXT");
  // One pair may happen not to overlap, so the race is run many times. The first pair starts
  // without a file, each later one with the design the pair before it left.
  for (int pair = 0; pair < 200; ++pair) {
    run_result first;
    run_result second;
    std::thread other(
        [&] { second = run_binary(program_path(), work.path(), answers(kLongInput)); });
    first = run_binary(program_path(), work.path(), answers(kShortInput));
    // Joined before `second` is read, and before an ASSERT can return: destroying a thread that is
    // still joinable would end the whole test program.
    other.join();
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    const std::string saved = read_file(design_file);
    // Either save may come last, so both designs are right. The start of one followed by the tail
    // of the other equals neither.
    ASSERT_TRUE(saved == short_file() || saved == long_file()) << saved;
    ASSERT_EQ(names_in(work.path()), std::set<std::string>{"VEHICLE.TXT"});
  }
}

TEST(Replace, ALinkStaysALinkAndItsTargetGetsTheDesign) {
  if (platform_under_test() == "windows") GTEST_SKIP() << "POSIX links and permission bits";
  temporary_directory work;
  ASSERT_EQ(::mkdir(work.file("elsewhere").c_str(), 0755), 0);
  write_file(work.file("elsewhere/design.txt"), std::string(300, 'x'));
  // The target is relative to the directory the link is in, which is also where the program runs.
  ASSERT_EQ(::symlink("elsewhere/design.txt", work.file("VEHICLE.TXT").c_str()), 0);
  run_result r = run_binary(program_path(), work.path(), answers(kShortInput));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(work.file("VEHICLE.TXT"), false)));
  EXPECT_EQ(read_file(work.file("elsewhere/design.txt")), short_file());
  // A helper file left beside the link's target, rather than beside the link, would show here.
  EXPECT_EQ(names_in(work.file("elsewhere")), std::set<std::string>{"design.txt"});
}

TEST(Replace, ALinkToNothingCreatesItsTarget) {
  if (platform_under_test() == "windows") GTEST_SKIP() << "POSIX links and permission bits";
  temporary_directory work;
  ASSERT_EQ(::symlink("made.txt", work.file("VEHICLE.TXT").c_str()), 0);
  run_result r = run_binary(program_path(), work.path(), answers(kShortInput));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(work.file("VEHICLE.TXT"), false)));
  EXPECT_EQ(read_file(work.file("made.txt")), short_file());
}

TEST(Replace, AnEarlierFileKeepsItsPermissionBits) {
  if (platform_under_test() == "windows") GTEST_SKIP() << "POSIX links and permission bits";
  temporary_directory work;
  // The bits are set with chmod since the umask cuts those of a newly made file: under a umask of
  // 022, 0666 becomes 0644, which is none of these four, so a save that just made a new file would
  // be noticed.
  for (mode_t bits : {0600, 0640, 0664, 0604}) {
    write_file(work.file("VEHICLE.TXT"), "earlier\n");
    ASSERT_EQ(::chmod(work.file("VEHICLE.TXT").c_str(), bits), 0);
    run_result r = run_binary(program_path(), work.path(), answers(kLongInput));
    EXPECT_EQ(r.status, 0);
    // The mask takes off the file type: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(mode_of(work.file("VEHICLE.TXT")) & 07777, bits);
    EXPECT_EQ(read_file(work.file("VEHICLE.TXT")), long_file());
  }
}

TEST(Replace, AWritableFileInALockedDirectoryIsWrittenInPlace) {
  if (!running_as_root() || platform_under_test() == "windows")
    GTEST_SKIP() << "needs root to become another user, and POSIX permissions";
  temporary_directory work;
  write_file(work.file("VEHICLE.TXT"), std::string(500, 'x'));
  ASSERT_EQ(::chmod(work.file("VEHICLE.TXT").c_str(), 0666), 0);
  // Without write permission on the directory no new file can be made there and no rename done,
  // while the file's own 0666 still lets it be written. Root is not bound by these bits, hence the
  // run as nobody.
  ASSERT_EQ(::chmod(work.path().c_str(), 0555), 0);
  run_options o = answers(kShortInput);
  o.as_nobody = true;
  run_result r = run_binary(program_path(), work.path(), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(read_file(work.file("VEHICLE.TXT")), short_file());
}

TEST(Replace, AFifoIsWrittenInPlaceAndStaysAFifo) {
  if (platform_under_test() == "node")
    GTEST_SKIP() << "Node.js's file system writes at a file position, which a FIFO refuses";
  temporary_directory work;
  const std::string fifo = work.file("VEHICLE.TXT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  std::string received;
  // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
  // own while the program runs.
  std::thread reader([&] { received = read_file(fifo); });
  run_result r = run_binary(program_path(), work.path(), answers(kLongInput));
  // Should the run not have opened the FIFO, this lets the reader go.
  const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // A non-blocking open for writing fails when no reader is there, so a negative result means that
  // the reader has already had its data and there is nothing to close.
  if (unblock >= 0) ::close(unblock);
  reader.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(received, long_file());
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo, false)));
  EXPECT_EQ(names_in(work.path()), std::set<std::string>{"VEHICLE.TXT"});
}

TEST(Replace, ADeviceNodeIsWrittenInPlaceAndStaysADevice) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to make a device node";
  temporary_directory work;
  // A node of the test's own for the null device, and a link to one.
  ASSERT_EQ(::mknod(work.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  // The first round saves to a device node itself, the second to a link that leads to one. The
  // node is unlinked in between because symlink refuses a name that exists.
  for (const char* name : {"VEHICLE.TXT", "link"}) {
    if (std::string(name) == "link") {
      ASSERT_EQ(::unlink(work.file("VEHICLE.TXT").c_str()), 0);
      ASSERT_EQ(::symlink("null", work.file("VEHICLE.TXT").c_str()), 0);
    } else {
      ASSERT_EQ(::mknod(work.file("VEHICLE.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    run_result r = run_binary(program_path(), work.path(), answers(kShortInput));
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_TRUE(S_ISCHR(mode_of(work.file("VEHICLE.TXT")))) << name;
    EXPECT_TRUE(S_ISCHR(mode_of(work.file("null"), false))) << name;
  }
  // The parentheses around the set keep the macro from taking the comma inside the braces as one
  // between its arguments.
  EXPECT_EQ(names_in(work.path()), (std::set<std::string>{"VEHICLE.TXT", "null"}));
}

TEST(Replace, AFullDiskSavesWholeOrKeepsTheEarlierFileAndLeavesNothingElse) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small file system";
  temporary_directory work;
  const std::string disk = work.file("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0777), 0);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Written before the filler, while there is room. With 4 KiB pages the 16k hold four blocks: one
  // for this file and three for the filler.
  write_file(disk + "/VEHICLE.TXT", "earlier\n");
  {
    // Fill every block that is left.
    const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }
  run_result r = run_binary(program_path(), disk, answers(kShortInput));
  // Contents and names are taken before the unmount, after which the directory no longer shows
  // them. The checks follow it, so that a failed ASSERT cannot return with the disk still mounted.
  const std::string kept = read_file(disk + "/VEHICLE.TXT");
  const std::set<std::string> names = names_in(disk);
  ::umount(disk.c_str());
  // No room for a second copy: the design goes over the earlier one where the
  // room for it can be reserved first, and otherwise the earlier one stays.
  if (r.status == 0) {
    EXPECT_EQ(kept, short_file());
  } else {
    EXPECT_EQ(r.status, 1);
    const std::string ending = "Choose Option: \n\nraised TEXT_STREAM.DEVICE_ERROR\n";
    // Stops the test if the output is shorter than the ending, as the subtraction below would then
    // wrap round and substr would throw.
    ASSERT_GE(r.output.size(), ending.size());
    EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
    EXPECT_EQ(kept, "earlier\n");
  }
  EXPECT_EQ(names, (std::set<std::string>{"VEHICLE.TXT", "filler"}));
}
