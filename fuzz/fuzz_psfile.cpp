// The PSfile special reader on a special's text, then the figure's box in
// dots at a few resolutions and places.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/budgets.h"
#include "figures/figure_box.h"
#include "figures/psfile_special.h"

// Aborts when a refusal comes without a reason, or when an accepted special or box breaks a bound
// checked here; a refusal with a reason is a normal result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  figures::PsFileSpecial special;
  std::string reason;
  if (!figures::ReadPsFileSpecial(text, special, reason)) {
    if (reason.empty()) abort();
    return 0;
  }
  // Negated greater-than tests also fail on an unordered value such as NaN.
  if (special.file.empty() || special.file[0] == '`' || !(special.urx > special.llx) || !(special.ury > special.lly))
    abort();
  // The last place is 3647 below the largest int32_t, so adding a larger box size to it would pass
  // 32 bits.
  for (const int32_t dpi : {1, 60, 300, 7200, budget::MaxDeviceDpi})
    for (const int32_t place : {0, -5000, 2147480000}) {
      figures::DotBox box;
      if (!figures::FigureDots(special, place, place, dpi, box, reason)) {
        if (reason.empty()) abort();
        continue;
      }
      if (box.width < 1 || box.height < 1 || box.width > budget::MaxFigureSide || box.height > budget::MaxFigureSide)
        abort();
      if (static_cast<int64_t>(box.width) * box.height > budget::MaxFigurePixels) abort();
    }
  return 0;
}
