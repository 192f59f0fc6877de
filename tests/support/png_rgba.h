// PNG files read back with libpng as RGBA pixels, whatever their form,
// with what their header chunks declare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct RgbaPng {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = -1;
  int paletteEntries = 0;     // PLTE's entries, 0 without one
  int transparentEntries = -1;  // tRNS's entries, -1 without one
  bool physical = false;      // a pHYs chunk
  uint32_t xPerMetre = 0, yPerMetre = 0;
  int physicalUnit = -1;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel, top row first; alpha 255 where the file has none
};

RgbaPng DecodeRgbaPng(const uint8_t* bytes, size_t size);
inline RgbaPng DecodeRgbaPng(const std::vector<uint8_t>& bytes) { return DecodeRgbaPng(bytes.data(), bytes.size()); }

}  // namespace testutil
