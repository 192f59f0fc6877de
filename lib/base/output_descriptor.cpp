// Descriptors for a program's lines to its caller.
#include "base/output_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

bool ReadOutputDescriptor(const char* text, const char* standardOutputCarries, int& fd, std::string& reason) {
  char* end = nullptr;
  errno = 0;
  const long n = strtol(text, &end, 10);
  // strtol passes over leading blanks and a sign, so the first character must itself be a digit: "
  // 3", "+3", "-1" and an empty text are refused by that test, "3x" by *end, and a number too big
  // for a long by errno.
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || n > INT_MAX) {
    reason = "not a file descriptor number";
    return false;
  }
  if (n == STDIN_FILENO) {
    reason = "standard input is no place to write";
    return false;
  }
  if (n == STDOUT_FILENO && standardOutputCarries != nullptr) {
    reason = std::string("standard output carries ") + standardOutputCarries;
    return false;
  }
  const int flags = fcntl(static_cast<int>(n), F_GETFL);
  // The access mode is a field compared under O_ACCMODE, not a set of single bits; a closed
  // descriptor gives -1 here.
  if (flags < 0 || ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR)) {
    reason = "not a file descriptor open for writing";
    return false;
  }
  const int fdFlags = fcntl(static_cast<int>(n), F_GETFD);
  if (fdFlags >= 0) fcntl(static_cast<int>(n), F_SETFD, fdFlags | FD_CLOEXEC);
  fd = static_cast<int>(n);
  return true;
}

bool WriteWholeText(int fd, const char* text, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd, text + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so a value left from earlier is cleared.
      if (wrote == 0) errno = 0;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}
