// Runs a command and prints its wall time, peak memory and processor time (user and system):
// "ELAPSED_NS MAXRSS_KIB CPU_NS" on standard output, the command's own output going to /dev/null
// (its errors stay). The command is started with posix_spawn from this small process, so that the
// peak memory counted for it (which includes the process it was started from) is this launcher's
// megabyte or two, not a script interpreter's. Usage: measure COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure COMMAND [ARGUMENT...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (int error = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ); error != 0) {
    std::fprintf(stderr, "measure: %s: cannot start (%d)\n", argv[1], error);
    return 127;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  const long long cpu_ns = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
  std::printf("%lld %ld %lld\n", ns, usage.ru_maxrss, cpu_ns);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
