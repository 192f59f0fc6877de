// A child that leads a process group of its own, watched until the child
// and every process it started in the group are gone; and the clock the
// watching runs on.
#pragma once

#include <sys/types.h>

// Milliseconds on the monotonic clock.
long MonotonicMilliseconds();
// Sleeps for about this many milliseconds.
void PauseMilliseconds(int milliseconds);

// The child and its group (the same number).
struct ProcessGroup {
  pid_t leader = -1;
  bool reaped = false;
  int status = 0;  // the leader's wait status once reaped

  // Reaps the leader if it has ended (flags as waitpid's); whether it is.
  bool ReapLeader(int flags);
  // Whether any process is still in the group. Once the leader is reaped
  // its number stays taken while the group has members, so the test never
  // reaches another group.
  bool HasMembers() const;
  // SIGTERM to the whole group, then SIGKILL to what is left a second
  // later, looking every lookMilliseconds whether it is gone.
  void End(int lookMilliseconds);
};
