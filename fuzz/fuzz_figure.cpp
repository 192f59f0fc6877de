// One picture decoder on a file's bytes (FUZZ_FIGURE_KIND: 1 PNG, 2 JPEG,
// 3 GIF), then the picture scaled down and up when it is small enough to
// be quick.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/budgets.h"
#include "figures/decoders.h"
#include "figures/scale.h"

namespace {

constexpr figures::FigureKind kKinds[] = {figures::FigureKind::kUnknown, figures::FigureKind::kPng,
                                          figures::FigureKind::kJpeg, figures::FigureKind::kGif};
constexpr figures::FigureKind kKind = kKinds[FUZZ_FIGURE_KIND];

// Pictures of more pixels than this are not scaled: a few kilobytes of
// input can claim millions, and the scaler is fuzzed on the small ones.
constexpr int64_t kScaledPixels = 1 << 16;

void Check(const figures::Raster& r) {
  if (r.width < 1 || r.height < 1 || r.rgba.size() != static_cast<size_t>(r.width) * r.height * 4) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  figures::Raster picture;
  std::string error;
  if (!figures::DecodePicture(kKind, data, size, picture, error)) {
    if (error.empty() || !picture.rgba.empty()) abort();
    return 0;
  }
  Check(picture);
  if (static_cast<int64_t>(picture.width) * picture.height > kScaledPixels) return 0;
  // Smaller, and wider but lower (within the sides a figure may have).
  const int32_t wider = std::min(picture.width * 2 + 1, budget::MaxFigureSide);
  for (const auto& [w, h] : {std::pair{3, 2}, std::pair{wider, picture.height / 2 + 1}}) {
    figures::Raster scaled;
    if (!figures::ScaleRaster(picture, w, h, scaled, error)) abort();
    Check(scaled);
  }
  return 0;
}
