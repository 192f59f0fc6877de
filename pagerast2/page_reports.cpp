// Telling the caller of each page whose image is written.
#include "pagerast2/page_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pass2 {

bool SetPageReportOutput(const char* text, bool imagesOnStandardOutput, int& fd, std::string& reason) {
  char* end = nullptr;
  errno = 0;
  const long n = strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || n > INT_MAX) {
    reason = "not a file descriptor number";
    return false;
  }
  if (n == STDIN_FILENO) {
    reason = "standard input is no place to write";
    return false;
  }
  if (n == STDOUT_FILENO && imagesOnStandardOutput) {
    reason = "standard output carries the images";
    return false;
  }
  const int flags = fcntl(static_cast<int>(n), F_GETFL);
  if (flags < 0 || ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR)) {
    reason = "not a file descriptor open for writing";
    return false;
  }
  const int fdFlags = fcntl(static_cast<int>(n), F_GETFD);
  if (fdFlags >= 0) fcntl(static_cast<int>(n), F_SETFD, fdFlags | FD_CLOEXEC);
  fd = static_cast<int>(n);
  return true;
}

bool TellPageWritten(int fd, int64_t number, bool warned, std::string& error) {
  char text[32];
  const int n = snprintf(text, sizeof text, "%lld %d\n", static_cast<long long>(number), warned ? 1 : 0);
  for (int done = 0; done < n;) {
    const ssize_t wrote = write(fd, text + done, static_cast<size_t>(n - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = "cannot write the report of page " + std::to_string(number) + " to descriptor " + std::to_string(fd) +
              (wrote < 0 ? std::string(": ") + strerror(errno) : std::string());
      return false;
    }
    done += static_cast<int>(wrote);
  }
  return true;
}

}  // namespace pass2
