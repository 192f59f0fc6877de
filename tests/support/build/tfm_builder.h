// Builds small TFM files byte by byte, for tests of the TFM reader and the
// metric-only font types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct TfmLayout {
  int bc = 0;
  int ec = -1;
  int lh = 2;                      // header words (zero-filled)
  std::vector<uint32_t> charInfo;  // one word per code bc..ec
  std::vector<int32_t> widths;     // widths[0] should be 0
  std::vector<int32_t> heights;
  std::vector<int32_t> depths;
};

// A char_info word with the given width, height and depth indices.
uint32_t CharInfo(int widthIndex, int heightIndex = 0, int depthIndex = 0);

// The TFM bytes: counts, header, char_info, widths, heights, depths (the
// other tables are empty).
std::string BuildTfm(const TfmLayout& layout);

}  // namespace testutil
