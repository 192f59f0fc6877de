// The run's budgets of packet bytes and stream objects.
#include "pagerast1/run_work.h"

#include "base/budgets.h"
#include "base/report.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"

namespace pass1 {

namespace {
// The packet budget stands twice, as what is left and as what was allowed: charges lower only the
// first, and the second is kept for the message that ends the run.
constexpr RunWork kFresh = {budget::PacketBytesBase, budget::PacketBytesBase, 0, budget::StreamObjectsBase, 0};
}  // namespace

RunWork Work = kFresh;

void ResetRunWork() { Work = kFresh; }

void AllowForDviFile(int64_t bytes) {
  // An empty file leaves the base allowances as they are, and a negative size can't shrink them.
  if (bytes <= 0) return;
  Work.dviBytes += bytes;
  // Left and allowed grow by the same amount, so what was charged before this call stays charged.
  Work.packetBytesLeft += bytes * budget::PacketBytesPerDviByte;
  Work.packetBytesAllowed += bytes * budget::PacketBytesPerDviByte;
  Work.streamObjectsAllowed += bytes * budget::StreamObjectsPerDviByte;
}

void PacketBytesSpent(const VirtualFont* font) {
  ReportFatal(0,
              "%s: on page %ld the virtual fonts' packets run more than %lld bytes of commands for %lld bytes "
              "of DVI (sorry)",
              font->path, static_cast<long>(Objects.page), static_cast<long long>(Work.packetBytesAllowed),
              static_cast<long long>(Work.dviBytes));
}

void ChargeStreamObjects(int64_t objects, int32_t page) {
  Work.streamObjects += objects;
  // The new objects are counted before the test, and reaching the budget exactly still passes:
  // with 100 allowed, the 100th object is fine and the 101st ends the run.
  if (Work.streamObjects <= Work.streamObjectsAllowed) return;
  ReportFatal(0,
              "page %ld: the pages make more than %lld objects (characters and rule pieces) from %lld "
              "bytes of DVI (sorry)",
              static_cast<long>(page), static_cast<long long>(Work.streamObjectsAllowed),
              static_cast<long long>(Work.dviBytes));
}

}  // namespace pass1
