// Telling the caller where each written page stands in the DVI file.
#include "pagerast1/page_places.h"

#include <cstdio>

#include "base/output_descriptor.h"
#include "base/report.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"

namespace pass1 {

namespace {

// Checks and keeps in Settings the descriptors for page places and page reports, then writes one
// line to them per call. A descriptor still at -1 turns its output off. The report also reads
// Objects, so it must come while that still describes the page just written.
bool TakeDescriptor(const char* text, int32_t& out, std::string& reason) {
  int fd = -1;
  // Reads into a local, so a refused value leaves the setting as it was.
  if (!ReadOutputDescriptor(text, "the page stream", fd, reason)) return false;
  out = fd;
  return true;
}

}  // namespace

bool SetPagePlaceOutput(const char* text, std::string& reason) {
  return TakeDescriptor(text, Settings.pagePlaceFd, reason);
}

bool SetPageReportOutput(const char* text, std::string& reason) {
  return TakeDescriptor(text, Settings.pageReportFd, reason);
}

void TellPagePlace(int64_t place) {
  if (Settings.pagePlaceFd < 0) return;
  // Holds the longest int64_t, 20 characters with its sign, plus newline and null: 22, so n is
  // never a cut length.
  char text[24];
  const int n = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(place));
  if (!WriteWholeText(Settings.pagePlaceFd, text, static_cast<size_t>(n)))
    ReportFatal(-1, "cannot write the place of page %lld to descriptor %d", static_cast<long long>(place),
                static_cast<int>(Settings.pagePlaceFd));
}

void TellPageReport(int64_t place) {
  if (Settings.pageReportFd < 0) return;
  // The page is the reader's before the caller hears of it.
  StreamPush();
  const preview::ImageMeasure m = preview::MeasureImage(Objects.image.box, Objects.image.originRow);
  // Compares running totals: 3 before the page and 5 now gives 1, not 2.
  const int warned = WarningsGiven() != Objects.warningsBefore ? 1 : 0;
  // At most 99 bytes are needed, null included: four 20-character numbers, an 11-character count,
  // the flag, five spaces and the newline.
  char text[128];
  const int n = snprintf(text, sizeof text, "%lld %ld %lld %lld %lld %d\n", static_cast<long long>(place),
                         static_cast<long>(Objects.page), static_cast<long long>(m.width),
                         static_cast<long long>(m.height), static_cast<long long>(m.depth), warned);
  if (!WriteWholeText(Settings.pageReportFd, text, static_cast<size_t>(n)))
    ReportFatal(-1, "cannot write the report of page %lld to descriptor %d", static_cast<long long>(place),
                static_cast<int>(Settings.pageReportFd));
}

}  // namespace pass1
