/* The floor for whole runs of vehicle-designer: the least a program can do
 * to behave the same to the outside. It reads standard input in large
 * blocks, then replays a trace of the designer's output, one write system
 * call per recorded write, and saves the design file with the same calls:
 * a new file under a random name beside it, given an earlier file's owner,
 * bits and extended attributes, flushed, renamed over it, and the directory
 * flushed; the handlers that remove the new file on a signal installed at
 * the first save.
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
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/temporary_name.h"

static char block[65536];
static char temporary[256];

static void remove_and_end(int signal_number) {
  unlink(temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void install_handlers(void) {
  static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction ours = {0};
  ours.sa_handler = remove_and_end;
  ours.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) sigaction(ending[i], &ours, NULL);
}

static int save(const unsigned char* data, uint32_t length) {
  unsigned char random[VD_TEMPORARY_RANDOM_LENGTH];
  struct stat earlier, link, now;
  int fd;
  int have_earlier = stat("VEHICLE.TXT", &earlier) == 0;
  if (have_earlier) {
    if (faccessat(AT_FDCWD, "VEHICLE.TXT", W_OK, AT_EACCESS) != 0) return 1;
    uid_t user = geteuid();
    if (earlier.st_nlink > 1 || (earlier.st_uid != user && user != 0)) return 1;
    if (lstat("VEHICLE.TXT", &link) != 0) return 1;
  } else if (lstat("VEHICLE.TXT", &link) == 0) {
    return 1;
  }
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random ||
      vd_temporary_name(temporary, sizeof temporary, "VEHICLE.TXT", random) == 0)
    return 1;
  fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, have_earlier ? 0600 : 0666);
  if (fd < 0) return 1;
  install_handlers();
  if (have_earlier &&
      (fchown(fd, geteuid() == 0 ? earlier.st_uid : (uid_t)-1, earlier.st_gid) != 0 ||
       fchmod(fd, earlier.st_mode & 07777) != 0 || listxattr("VEHICLE.TXT", NULL, 0) != 0 ||
       flistxattr(fd, NULL, 0) != 0 || fstat(fd, &now) != 0))
    return 1;
  if (write(fd, data, length) != (ssize_t)length || fsync(fd) != 0 || close(fd) != 0 ||
      rename(temporary, "VEHICLE.TXT") != 0)
    return 1;
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return 1;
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
