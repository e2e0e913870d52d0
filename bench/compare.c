/* Times two commands side by side on the same standard input: runs them in
 * alternated pairs (A B, B A, ...), each with standard output to /dev/null
 * in a scratch directory, and prints the median of the pair ratios B/A of
 * wall time and of peak resident memory.
 *
 * Usage: compare PAIRS INPUT A-COMMAND... -- B-COMMAND... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Splits the argument vector at the first `--` into two null-terminated commands, runs each once
   per pair and reduces the figures to medians. `main` resolves the input path and enters the
   scratch directory before the first `run`, since each child inherits that directory. `run` waits
   for its child, so the two commands never overlap, and a command that fails ends the whole
   comparison with status 2. */
extern char** environ;

struct sample {
  double seconds;
  long rss_kib;
};

static struct sample run(char** argv, const char* input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child;
  if (posix_spawn(&child, argv[0], &actions, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(2);
  }
  int status;
  struct rusage usage;
  /* wait4 gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would keep the
     largest peak of all children so far. */
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &stop);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", argv[0]);
    exit(2);
  }
  /* The nanosecond part may be negative: from 1.9 s to 3.1 s it gives 2 - 0.8 = 1.2. */
  struct sample s = {(double)(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9,
                     usage.ru_maxrss};
  return s;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Sorts `values` in place and needs n >= 1; 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. */
static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, by_value);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: compare PAIRS INPUT A... -- B...\n");
    return 2;
  }
  int pairs = atoi(argv[1]);
  /* Made absolute before the chdir, after which a relative path would no longer lead to the input. */
  char* input = realpath(argv[2], NULL);
  char** a = argv + 3;
  char** b = NULL;
  for (char** p = a; *p; ++p) {
    if (strcmp(*p, "--") == 0) {
      *p = NULL;
      b = p + 1;
      break;
    }
  }
  if (!input || !b || !*b || pairs < 1) return 2;
  char scratch[] = "/tmp/vd-bench-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 2;

  double* time_ratio = calloc((size_t)pairs, sizeof(double));
  double* rss_ratio = calloc((size_t)pairs, sizeof(double));
  double* a_time = calloc((size_t)pairs, sizeof(double));
  double* b_time = calloc((size_t)pairs, sizeof(double));
  for (int i = 0; i < pairs; ++i) {
    struct sample sa, sb;
    if (i % 2 == 0) {
      sa = run(a, input);
      sb = run(b, input);
    } else {
      sb = run(b, input);
      sa = run(a, input);
    }
    /* Taken pair by pair, before `median` sorts the arrays and the pairing is lost. */
    time_ratio[i] = sb.seconds / sa.seconds;
    rss_ratio[i] = (double)sb.rss_kib / (double)sa.rss_kib;
    a_time[i] = sa.seconds;
    b_time[i] = sb.seconds;
  }
  unlink("VEHICLE.TXT");
  rmdir(scratch);
  printf("pairs %d  median A %.3f ms  median B %.3f ms  median ratio B/A: time %.3f  peak RSS %.3f\n",
         pairs, median(a_time, pairs) * 1e3, median(b_time, pairs) * 1e3,
         median(time_ratio, pairs), median(rss_ratio, pairs));
  return 0;
}
