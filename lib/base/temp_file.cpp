#include "base/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kAttempts = 20;
}

// Names are "DIR/#PID.N" for N = 0..19. A stale file under a name is
// removed first, so a process that reuses an earlier one's id still gets
// its names. The file is created only for the user (it holds the user's
// document) and unlinked at once, so it vanishes when closed. A name that
// does not fit the buffer counts as a failed attempt.
int CreateTempFile(char* name) {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr) dir = "/tmp";
  const int pid = static_cast<int>(getpid());
  int lastError = 0;
  for (int n = 0; n < kAttempts; ++n) {
    int length = snprintf(name, TempNameSize, "%s/#%d.%d", dir, pid, n);
    if (length < 0 || length >= TempNameSize) {
      lastError = ENAMETOOLONG;
      continue;
    }
    (void)unlink(name);
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      (void)unlink(name);
      return fd;
    }
    lastError = errno;
  }
  errno = lastError;
  return -1;
}
