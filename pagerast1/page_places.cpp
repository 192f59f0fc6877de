// Telling the caller where each written page stands in the DVI file.
#include "pagerast1/page_places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/report.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"

namespace pass1 {

namespace {

// A descriptor open for writing, other than standard input and output,
// kept from the programs this one starts.
bool ReadOutputDescriptor(const char* text, int32_t& out, std::string& reason) {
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
  out = static_cast<int32_t>(fd);
  return true;
}

// The whole text, or false.
bool WriteWhole(int fd, const char* text, int n) {
  for (int done = 0; done < n;) {
    const ssize_t wrote = write(fd, text + done, static_cast<size_t>(n - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<int>(wrote);
  }
  return true;
}

}  // namespace

bool SetPagePlaceOutput(const char* text, std::string& reason) {
  return ReadOutputDescriptor(text, Settings.pagePlaceFd, reason);
}

bool SetPageReportOutput(const char* text, std::string& reason) {
  return ReadOutputDescriptor(text, Settings.pageReportFd, reason);
}

void TellPagePlace(int64_t place) {
  if (Settings.pagePlaceFd < 0) return;
  char text[24];
  const int n = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(place));
  if (!WriteWhole(Settings.pagePlaceFd, text, n))
    ReportFatal(-1, "cannot write the place of page %lld to descriptor %d", static_cast<long long>(place),
                static_cast<int>(Settings.pagePlaceFd));
}

void TellPageReport(int64_t place) {
  if (Settings.pageReportFd < 0) return;
  // The page is the reader's before the caller hears of it.
  StreamPush();
  const preview::ImageMeasure m = preview::MeasureImage(Objects.image.box, Objects.image.originRow);
  const int warned = WarningsGiven() != Objects.warningsBefore ? 1 : 0;
  char text[128];
  const int n = snprintf(text, sizeof text, "%lld %ld %lld %lld %lld %d\n", static_cast<long long>(place),
                         static_cast<long>(Objects.page), static_cast<long long>(m.width),
                         static_cast<long long>(m.height), static_cast<long long>(m.depth), warned);
  if (!WriteWhole(Settings.pageReportFd, text, n))
    ReportFatal(-1, "cannot write the report of page %lld to descriptor %d", static_cast<long long>(place),
                static_cast<int>(Settings.pageReportFd));
}

}  // namespace pass1
