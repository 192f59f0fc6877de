// The run's budgets of packet commands and stream objects.
#include "pagerast1/run_work.h"

#include "base/budgets.h"
#include "base/report.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"

namespace pass1 {

RunWork Work = {budget::PacketCommandsBase, budget::PacketCommandsBase, 0, 0, 0, budget::StreamObjectsBase, 0};

void ResetRunWork() {
  Work = RunWork{budget::PacketCommandsBase, budget::PacketCommandsBase, 0, 0, 0, budget::StreamObjectsBase, 0};
}

void AllowForDviFile(int64_t bytes) {
  if (bytes <= 0) return;
  Work.dviBytes += bytes;
  Work.streamObjectsAllowed += bytes * budget::StreamObjectsPerDviByte;
}

void PacketCommandsSpent(const VirtualFont* font) {
  ReportFatal(0,
              "%s: on page %ld the virtual fonts' packets run more than %lld commands for the %lld "
              "character(s) set in them (sorry)",
              font->path, static_cast<long>(Objects.page), static_cast<long long>(Work.packetCommandsAllowed),
              static_cast<long long>(Work.virtualCharacters));
}

void ChargeStreamObjects(int64_t objects, int32_t page) {
  Work.streamObjects += objects;
  if (Work.streamObjects <= Work.streamObjectsAllowed) return;
  ReportFatal(0,
              "page %ld: the pages make more than %lld objects (characters and rule pieces) from %lld "
              "bytes of DVI (sorry)",
              static_cast<long>(page), static_cast<long long>(Work.streamObjectsAllowed),
              static_cast<long long>(Work.dviBytes));
}

}  // namespace pass1
