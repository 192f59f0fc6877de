// Unique, unlinked temporary files.
#include "base/temp_file.h"

#include "base/budgets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kAttempts = budget::TempNameAttempts;
// Names tried after the pid-based ones when those all exist: in a shared
// directory another user may have made them, and we cannot remove them.
constexpr int kRandomAttempts = budget::TempRandomNameAttempts;

// Eight random bytes as hex, for names no one can guess ahead.
void RandomSuffix(char* out, size_t size, int n) {
  unsigned char bytes[8];
  if (getentropy(bytes, sizeof bytes) != 0) {
    // No entropy source: the clock and the attempt still vary the name.
    unsigned long long mix = static_cast<unsigned long long>(clock()) * 0x9E3779B97F4A7C15ull + static_cast<unsigned>(n);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 8);
  }
  snprintf(out, size, "%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
           bytes[5], bytes[6], bytes[7]);
}

}  // namespace

// Names are "DIR/#PID.N" for N = 0..19. A stale file under a name is
// removed first, so a process that reuses an earlier one's id still gets
// its names. The file is created only for the user (it holds the user's
// document) and unlinked at once, so it vanishes when closed. A name that
// does not fit the buffer counts as a failed attempt. When all twenty names
// exist and stay (another user's files in a shared directory), names
// "DIR/#PID.N.RANDOM" follow.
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
  // Every pid-based name is taken by someone else's file: names of the
  // same pattern with a random part, created exclusively and not removed
  // first, since they are nobody's stale files.
  for (int n = kAttempts; n < kAttempts + kRandomAttempts && lastError == EEXIST; ++n) {
    char suffix[17];
    RandomSuffix(suffix, sizeof suffix, n);
    int length = snprintf(name, TempNameSize, "%s/#%d.%d.%s", dir, pid, n, suffix);
    if (length < 0 || length >= TempNameSize) {
      lastError = ENAMETOOLONG;
      break;
    }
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
