// pagerast-png's RLE reader on a file in memory: every image read in turn,
// under the program's allowance of pixels per input byte, until the input
// ends or is refused.
#include <cstddef>
#include <cstdint>

#include "pngconv/rle_reader.h"

namespace {

// The reader's checks do not depend on the limit's size; a smaller one
// keeps each run fast (an image at the real limit takes 167 MB to set up).
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pngconv::ByteInput in = pngconv::ByteInput::FromMemory(data, size);
  pngconv::RleImage image;
  uint64_t declared = 0;
  unsigned sum = 0;
  for (;;) {
    pngconv::ReadResult r =
        pngconv::ReadImage(in, image, kFuzzMaxPixels, pngconv::PixelAllowance(in.Offset(), declared));
    if (r.status != pngconv::ReadStatus::kImage) break;
    declared += pngconv::DeclaredPixels(image);
    // A blank image holds no planes; any other has every pixel there to be
    // read: the planes match the declared size.
    if (image.blank) {
      if (!image.grey.empty() || !image.alpha.empty()) __builtin_trap();
      continue;
    }
    if (image.grey.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) __builtin_trap();
    if (!image.alpha.empty() && image.alpha.size() != image.grey.size()) __builtin_trap();
    sum += image.Grey(image.width - 1, 0) + image.Grey(0, image.height - 1);
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
