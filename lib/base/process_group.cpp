/*
 * Ends a child's whole process group and collects the leader's status, timing the wait on a clock
 * that setting the system's date does not move.
 */
#include "base/process_group.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

namespace {

// How long the processes of a group sent SIGTERM have to end before
// SIGKILL follows.
constexpr long kGraceMilliseconds = 1000;

}  // namespace

long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseMilliseconds(int milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

bool ProcessGroup::ReapLeader(int flags) {
  if (reaped) return true;
  pid_t got;
  do got = waitpid(leader, &status, flags);
  while (got < 0 && errno == EINTR);
  // With ECHILD there is no child left to wait for, so status keeps its old value; a 0 under
  // WNOHANG means the leader still runs.
  if (got == leader || (got < 0 && errno == ECHILD)) reaped = true;
  return reaped;
}

bool ProcessGroup::HasMembers() const { return kill(-leader, 0) == 0 || errno == EPERM; }

void ProcessGroup::End(int lookMilliseconds) {
  if (!reaped || HasMembers()) kill(-leader, SIGTERM);
  const long until = MonotonicMilliseconds() + kGraceMilliseconds;
  while (MonotonicMilliseconds() < until) {
    // Reaping comes first, since an ended leader still counts as a member of its group until it is
    // reaped.
    if (ReapLeader(WNOHANG) && !HasMembers()) return;
    PauseMilliseconds(lookMilliseconds);
  }
  if (!reaped || HasMembers()) kill(-leader, SIGKILL);
  ReapLeader(0);
}
