/* The floor for whole runs of vehicle-designer: the least a program can do
 * to behave the same to the outside. It reads standard input in large
 * blocks, then replays a trace of the designer's output, one write system
 * call per recorded write, and saves the design file with the calls that
 * the save's replace row needs: the current directory held, the name
 * opened in it as a writer in place opens it (an exclusive open first, then
 * one that follows no link; ending signals held), the directory's flags
 * read, the file's attributes and flags had, a new file with no name
 * (O_TMPFILE, its name under /proc looked up) given the earlier file's
 * owner, attributes and bits, written and flushed, the earlier file locked
 * while the new one is linked under a random name and renamed over it
 * (signals held), and the directory flushed. A reader of the earlier file is opened only where the save may
 * write in place, which the replace row does not.
 *
 * Usage: floor TRACE < input
 * TRACE holds records of a kind byte ('o' standard output, 'f' the whole
 * design file), a 4-byte little-endian length and that many bytes. It is
 * mapped, not read, so that replaying it costs no system calls. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/temporary_name.h"

static char block[65536];

static int save(const unsigned char* data, uint32_t length) {
  unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
  char temporary[256], link[32];
  struct stat earlier, now;
  struct statx held;
  struct fsxattr attributes;
  struct flock whole = {0};
  int flags;
  sigset_t ending, before;
  sigfillset(&ending);
  int directory = open(".", O_PATH | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (directory < 0) return 1;
  sigprocmask(SIG_BLOCK, &ending, &before);
  int fd = openat(directory, "VEHICLE.TXT",
                  O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) /* an earlier file, as in every run but the first */
    fd = openat(directory, "VEHICLE.TXT",
                O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0 || fstat(fd, &earlier) != 0) return 1;
  uid_t user = geteuid();
  if (statx(directory, "", AT_EMPTY_PATH, STATX_TYPE, &held) != 0) return 1;
  int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (listing < 0) return 1;
  sigprocmask(SIG_SETMASK, &before, NULL);
  if (flistxattr(fd, NULL, 0) != 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
      ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0)
    return 1;
  int fresh = openat(directory, ".", O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC, 0);
  snprintf(link, sizeof link, "/proc/self/fd/%d", fresh);
  if (fresh < 0 || faccessat(AT_FDCWD, link, F_OK, 0) != 0 ||
      fchown(fresh, user == 0 ? earlier.st_uid : (uid_t)-1, earlier.st_gid) != 0 ||
      flistxattr(fresh, NULL, 0) != 0 || ioctl(fresh, FS_IOC_GETFLAGS, &flags) != 0 ||
      ioctl(fresh, FS_IOC_FSGETXATTR, &attributes) != 0 ||
      fchmod(fresh, earlier.st_mode & 07777) != 0 || fstat(fresh, &now) != 0 ||
      write(fresh, data, length) != (ssize_t)length || fsync(fresh) != 0)
    return 1;
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) != 0) return 1;
  sigprocmask(SIG_BLOCK, &ending, &before);
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random ||
      vd_temporary_name(temporary, sizeof temporary, "VEHICLE.TXT", random) == 0)
    return 1;
  if (linkat(AT_FDCWD, link, directory, temporary, AT_SYMLINK_FOLLOW) != 0 ||
      renameat(directory, temporary, directory, "VEHICLE.TXT") != 0)
    return 1;
  sigprocmask(SIG_SETMASK, &before, NULL);
  whole.l_type = F_UNLCK;
  if (fcntl(fd, F_SETLK, &whole) != 0 || fsync(listing) != 0) return 1;
  return close(fd) | close(fresh) | close(listing) | close(directory);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int trace_fd = open(argv[1], O_RDONLY);
  struct stat info;
  if (trace_fd < 0 || fstat(trace_fd, &info) != 0) return 2;
  const unsigned char* trace =
      info.st_size ? mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, trace_fd, 0) : NULL;
  close(trace_fd);

  while (read(0, block, sizeof block) > 0) {
  }

  const unsigned char* at = trace;
  const unsigned char* end = trace + info.st_size;
  const unsigned char* released = trace;
  while (at < end) {
    /* Give back replayed pages now and then, so that the mapping does not
     * count against the floor's resident memory. */
    if (at - released >= (1 << 20)) {
      size_t span = (size_t)(at - released) & ~(size_t)4095;
      madvise((void*)released, span, MADV_DONTNEED);
      released += span;
    }
    char kind = (char)at[0];
    uint32_t length =
        (uint32_t)at[1] | (uint32_t)at[2] << 8 | (uint32_t)at[3] << 16 | (uint32_t)at[4] << 24;
    at += 5;
    if (kind == 'o') {
      if (write(1, at, length) != (ssize_t)length) return 1;
    } else if (save(at, length) != 0) {
      return 1;
    }
    at += length;
  }
  return 0;
}
