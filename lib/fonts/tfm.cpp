// Reading the parts of a TFM file that the metric types use.
#include "fonts/tfm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/byte_cursor.h"

namespace {

constexpr int32_t kLargestCode = 255;

// Reads count big-endian 4-byte words into a new table; null when the
// data ends first or memory runs out. The counts come from 16-bit fields,
// so a table never exceeds 65535 words.
int32_t* ReadWords(ByteCursor& cur, int32_t count) {
  size_t n = static_cast<size_t>(count);
  auto* table = static_cast<int32_t*>(malloc((n > 0 ? n : 1) * sizeof(int32_t)));
  if (table == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) table[i] = cur.Signed(4);
  if (!cur.Ok()) {
    free(table);
    return nullptr;
  }
  return table;
}

}  // namespace

int ReadTfm(const uint8_t* data, size_t size, TfmData* tfm, TfmTables tables) {
  tfm->charInfo = nullptr;
  tfm->widths = tfm->heights = tfm->depths = nullptr;

  ByteCursor cur(data, size);
  int32_t* counts[12] = {&tfm->lf, &tfm->lh, &tfm->bc, &tfm->ec, &tfm->nw, &tfm->nh,
                         &tfm->nd, &tfm->ni, &tfm->nl, &tfm->nk, &tfm->ne, &tfm->np};
  for (int32_t* count : counts) *count = static_cast<int32_t>(cur.Unsigned(2));
  if (!cur.Ok()) return -1;
  // ec = bc - 1 is a font without characters; anything lower is no TFM,
  // and neither is a code beyond TeX's 255.
  if (tfm->ec < tfm->bc - 1 || tfm->ec > kLargestCode) return -1;
  if (!cur.Skip(4 * static_cast<size_t>(tfm->lh))) return -1;

  size_t infoBytes = 4 * static_cast<size_t>(tfm->ec - tfm->bc + 1);
  tfm->charInfo = static_cast<uint8_t*>(malloc(infoBytes > 0 ? infoBytes : 1));
  if (tfm->charInfo == nullptr) return -1;
  const uint8_t* info = cur.Take(infoBytes);
  if (info == nullptr) goto fail;
  memcpy(tfm->charInfo, info, infoBytes);

  if ((tfm->widths = ReadWords(cur, tfm->nw)) == nullptr) goto fail;
  if (tables == TfmTables::kWidths) return 0;
  if ((tfm->heights = ReadWords(cur, tfm->nh)) == nullptr) goto fail;
  if ((tfm->depths = ReadWords(cur, tfm->nd)) == nullptr) goto fail;
  return 0;

fail: {
  int saved = errno;
  FreeTfm(tfm);
  errno = saved;
  return -1;
}
}

void FreeTfm(TfmData* tfm) {
  free(tfm->charInfo);
  free(tfm->widths);
  free(tfm->heights);
  free(tfm->depths);
  tfm->charInfo = nullptr;
  tfm->widths = tfm->heights = tfm->depths = nullptr;
}
