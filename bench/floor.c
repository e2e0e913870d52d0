/* The floor for whole runs of vehicle-designer: the least a program can do
 * to behave the same to the outside. It reads standard input in large
 * blocks, then replays a trace of the designer's output, one write system
 * call per recorded write, and saves the design file with the same calls:
 * the earlier file looked at once through a descriptor in a directory held
 * open, a new file under a random name beside it (the ending signals held
 * while it is made, the handlers that remove it on a signal installed at the
 * first save), given the earlier file's owner, bits, extended attributes and
 * flags, flushed, renamed over it, and the directory flushed.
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
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/temporary_name.h"

static char block[65536];
static char temporary[256];
static int directory = -1;
static int handlers_installed = 0;

static void remove_and_end(int signal_number) {
  unlinkat(directory, temporary, 0);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void install_handlers(void) {
  static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction ours = {0};
  ours.sa_handler = remove_and_end;
  ours.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) sigaddset(&ours.sa_mask, ending[i]);
  for (int i = 0; i < 4; ++i) sigaction(ending[i], &ours, NULL);
  handlers_installed = 1;
}

static int save(const unsigned char* data, uint32_t length) {
  unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
  struct stat named, earlier, now;
  struct fsxattr project;
  int flags;
  int earlier_fd = -1;
  int have_earlier = lstat("VEHICLE.TXT", &named) == 0;
  directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return 1;
  if (have_earlier) {
    if (fstatat(directory, "VEHICLE.TXT", &earlier, AT_SYMLINK_NOFOLLOW) != 0 ||
        faccessat(directory, "VEHICLE.TXT", W_OK, AT_EACCESS) != 0)
      return 1;
    uid_t user = geteuid();
    if (earlier.st_nlink > 1 || (earlier.st_uid != user && user != 0)) return 1;
    earlier_fd = openat(directory, "VEHICLE.TXT", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (earlier_fd < 0 || fstat(earlier_fd, &earlier) != 0 ||
        ioctl(earlier_fd, FS_IOC_GETFLAGS, &flags) != 0)
      return 1;
  }
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random ||
      vd_temporary_name(temporary, sizeof temporary, "VEHICLE.TXT", random) == 0)
    return 1;
  sigset_t ending, before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGQUIT);
  sigprocmask(SIG_BLOCK, &ending, &before);
  int fd = openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  have_earlier ? 0600 : 0666);
  if (fd < 0) return 1;
  if (!handlers_installed) install_handlers();
  sigprocmask(SIG_SETMASK, &before, NULL);
  if (have_earlier &&
      (fchown(fd, geteuid() == 0 ? earlier.st_uid : (uid_t)-1, earlier.st_gid) != 0 ||
       fchmod(fd, earlier.st_mode & 07777) != 0 || flistxattr(earlier_fd, NULL, 0) != 0 ||
       flistxattr(fd, NULL, 0) != 0 || ioctl(earlier_fd, FS_IOC_GETFLAGS, &flags) != 0 ||
       ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
       ioctl(earlier_fd, FS_IOC_FSGETXATTR, &project) != 0 ||
       ioctl(fd, FS_IOC_FSGETXATTR, &project) != 0 || fstat(fd, &now) != 0 ||
       close(earlier_fd) != 0))
    return 1;
  if (write(fd, data, length) != (ssize_t)length || fsync(fd) != 0 ||
      renameat(directory, temporary, directory, "VEHICLE.TXT") != 0)
    return 1;
  int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0 || fsync(readable) != 0 || close(readable) != 0 || close(fd) != 0) return 1;
  return close(directory);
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
    uint32_t length = (uint32_t)at[1] | (uint32_t)at[2] << 8 | (uint32_t)at[3] << 16 |
                      (uint32_t)at[4] << 24;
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
