// Telling the caller where each written page stands in the DVI file.
#include "pagerast1/page_places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/report.h"
#include "pagerast1/pass_one.h"

namespace pass1 {

bool SetPagePlaceOutput(const char* text, std::string& reason) {
  char* end = nullptr;
  errno = 0;
  const long fd = strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || fd > INT_MAX) {
    reason = "not a file descriptor number";
    return false;
  }
  if (fd == STDIN_FILENO || fd == STDOUT_FILENO) {
    reason = fd == STDOUT_FILENO ? "standard output carries the page stream" : "standard input is no place to write";
    return false;
  }
  const int flags = fcntl(static_cast<int>(fd), F_GETFL);
  if (flags < 0 || ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR)) {
    reason = "not a file descriptor open for writing";
    return false;
  }
  const int fdFlags = fcntl(static_cast<int>(fd), F_GETFD);
  if (fdFlags >= 0) fcntl(static_cast<int>(fd), F_SETFD, fdFlags | FD_CLOEXEC);
  Settings.pagePlaceFd = static_cast<int32_t>(fd);
  return true;
}

void TellPagePlace(int64_t place) {
  if (Settings.pagePlaceFd < 0) return;
  char text[24];
  const int n = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(place));
  for (int done = 0; done < n;) {
    const ssize_t wrote = write(Settings.pagePlaceFd, text + done, static_cast<size_t>(n - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ReportFatal(-1, "cannot write the place of page %lld to descriptor %d", static_cast<long long>(place),
                                static_cast<int>(Settings.pagePlaceFd));
    done += static_cast<int>(wrote);
  }
}

}  // namespace pass1
