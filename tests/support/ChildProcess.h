#pragma once
// Runs a piece of a test in a child process of its own, for what cannot be undone in the test
// process (the program's shutdown). Header-only; tests only.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qortest {

// Forks, runs Body in the child and ends the child with Body's result through exit (so atexit work
// runs). Returns the child's exit code, or 128 + the signal that ended it.
inline int RunInChildProcess(const std::function<int()>& Body) {
  std::fflush(nullptr);
  const pid_t Pid = ::fork();
  if (Pid < 0) return -1;
  if (Pid == 0) std::exit(Body());
  int Status = 0;
  if (::waitpid(Pid, &Status, 0) != Pid) return -1;
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  return WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
}

}  // namespace qortest

// In a child's Body: reports a failed condition on stderr and ends the Body with 1.
#define CHILD_CHECK(Condition)                                                                 \
  do {                                                                                         \
    if (!(Condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #Condition); \
      return 1;                                                                                \
    }                                                                                          \
  } while (0)
