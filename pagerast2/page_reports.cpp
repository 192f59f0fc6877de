// Telling the caller of each page whose image is written.
#include "pagerast2/page_reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/output_descriptor.h"

namespace pass2 {

// Both functions leave the descriptor work to base helpers and hand failure back as false with a
// message.
bool SetPageReportOutput(const char* text, bool imagesOnStandardOutput, int& fd, std::string& reason) {
  // Null leaves standard output allowed, since no images go there.
  return ReadOutputDescriptor(text, imagesOnStandardOutput ? "the images" : nullptr, fd, reason);
}

bool TellPageWritten(int fd, int64_t number, bool warned, std::string& error) {
  // The longest line needs 24 bytes: 20 for the lowest int64_t, then space, flag, newline and
  // terminator, so n is never a truncated length.
  char text[32];
  const int n = snprintf(text, sizeof text, "%lld %d\n", static_cast<long long>(number), warned ? 1 : 0);
  if (WriteWholeText(fd, text, static_cast<size_t>(n))) return true;
  error = "cannot write the report of page " + std::to_string(number) + " to descriptor " + std::to_string(fd) +
          (errno != 0 ? std::string(": ") + strerror(errno) : std::string());
  return false;
}

}  // namespace pass2
