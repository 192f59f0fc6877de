/*
 * Builds a small TFM font file in memory from a TfmSpec: twelve 16-bit counts, a zeroed header,
 * then the character words and three dimension tables, all big-endian through PutBE. CharInfo
 * packs a character's table indices into one such word. Nothing is checked for consistency.
 */
#include "tfm_builder.h"

#include "testutil.h"

namespace testutil {

// CharInfo(1, 2, 3) is 0x01230000. Height and depth have 4 bits each, so 16 would spill into the
// field above.
uint32_t CharInfo(int widthIndex, int heightIndex, int depthIndex) {
  return static_cast<uint32_t>(widthIndex) << 24 | static_cast<uint32_t>(heightIndex) << 20 |
         static_cast<uint32_t>(depthIndex) << 16;
}

std::string BuildTfm(const TfmSpec& spec) {
  std::string out;
  // The length in 4-byte words, itself included: the twelve counts fill 6 words. With lh 2, one
  // character, two widths, one height and one depth it is 13.
  size_t lf = 6 + static_cast<size_t>(spec.lh) + spec.charInfo.size() + spec.widths.size() +
              spec.heights.size() + spec.depths.size();
  for (size_t count : {lf, static_cast<size_t>(spec.lh), static_cast<size_t>(spec.bc),
                       static_cast<size_t>(spec.ec), spec.widths.size(), spec.heights.size(),
                       spec.depths.size(), size_t{0}, size_t{0}, size_t{0}, size_t{0}, size_t{0}})
    PutBE(out, static_cast<uint32_t>(count), 2);
  for (int i = 0; i < spec.lh; ++i) PutBE(out, 0, 4);
  for (uint32_t word : spec.charInfo) PutBE(out, word, 4);
  for (const auto* table : {&spec.widths, &spec.heights, &spec.depths})
    for (int32_t v : *table) PutBE(out, static_cast<uint32_t>(v), 4);
  return out;
}

}  // namespace testutil
