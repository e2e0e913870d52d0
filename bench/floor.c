/* The floor for whole runs of vehicle-designer: the least a program can do
 * to behave the same to the outside. It reads standard input in large
 * blocks, then replays a trace of the designer's output, one write system
 * call per recorded write, and writes the same design file the same way:
 * a new file beside it, with an earlier file's owner and bits, renamed over
 * it.
 *
 * Usage: floor TRACE < input
 * TRACE holds records of a kind byte ('o' standard output, 'f' the whole
 * design file), a 4-byte little-endian length and that many bytes. It is
 * mapped, not read, so that replaying it costs no system calls. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static char block[65536];

static int save(const unsigned char* data, uint32_t length) {
  char temporary[64];
  snprintf(temporary, sizeof temporary, ".VEHICLE.TXT.%ld-0.tmp", (long)getpid());
  struct stat earlier, link;
  int fd;
  if (stat("VEHICLE.TXT", &earlier) == 0) {
    int existing = open("VEHICLE.TXT", O_WRONLY | O_CLOEXEC);
    if (existing < 0 || lstat("VEHICLE.TXT", &link) != 0) return 1;
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    close(existing);
    if (fd < 0 || fchown(fd, earlier.st_uid, earlier.st_gid) != 0 ||
        fchmod(fd, earlier.st_mode & 07777) != 0)
      return 1;
  } else {
    if (lstat("VEHICLE.TXT", &link) == 0) return 1;
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
  }
  if (write(fd, data, length) != (ssize_t)length || close(fd) != 0) return 1;
  return rename(temporary, "VEHICLE.TXT");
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
