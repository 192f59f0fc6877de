// Small TFM files built byte by byte.
#include "support/build/tfm_builder.h"

#include "support/testutil.h"

namespace testutil {

// The indices are shifted in unmasked, so height and depth must stay within 0 to 15; CharInfo(1,
// 2, 3) gives 0x01230000.
uint32_t CharInfo(int widthIndex, int heightIndex, int depthIndex) {
  return static_cast<uint32_t>(widthIndex) << 24 | static_cast<uint32_t>(heightIndex) << 20 |
         static_cast<uint32_t>(depthIndex) << 16;
}

std::string BuildTfm(const TfmLayout& layout) {
  std::string out;
  // lf is the file's length in words, 6 of them for the twelve 2-byte counts below. With 2 header
  // words, one character, 2 widths, one height and one depth it is 6 + 2 + 1 + 2 + 1 + 1 = 13.
  size_t lf = 6 + static_cast<size_t>(layout.lh) + layout.charInfo.size() + layout.widths.size() +
              layout.heights.size() + layout.depths.size();
  for (size_t count : {lf, static_cast<size_t>(layout.lh), static_cast<size_t>(layout.bc),
                       static_cast<size_t>(layout.ec), layout.widths.size(), layout.heights.size(),
                       layout.depths.size(), size_t{0}, size_t{0}, size_t{0}, size_t{0}, size_t{0}})
    PutBE(out, static_cast<uint32_t>(count), 2);
  for (int i = 0; i < layout.lh; ++i) PutBE(out, 0, 4);
  for (uint32_t word : layout.charInfo) PutBE(out, word, 4);
  for (const auto* table : {&layout.widths, &layout.heights, &layout.depths})
    for (int32_t v : *table) PutBE(out, static_cast<uint32_t>(v), 4);
  return out;
}

}  // namespace testutil
