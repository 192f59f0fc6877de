#include "fonts/tfm.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Reads count big-endian 4-byte words into a new table; null when the
// file ends first or memory runs out. The counts come from 16-bit fields,
// so a table never exceeds 65535 words.
int32_t* ReadWords(FILE* file, int32_t count) {
  size_t n = static_cast<size_t>(count);
  auto* table = static_cast<int32_t*>(malloc((n > 0 ? n : 1) * sizeof(int32_t)));
  if (table == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int c = getc(file);
      if (c == EOF) {
        free(table);
        return nullptr;
      }
      v = (v << 8) | static_cast<uint32_t>(c);
    }
    table[i] = static_cast<int32_t>(v);
  }
  return table;
}

}  // namespace

int ReadTfm(FILE* file, TfmData* tfm, bool widthsOnly) {
  tfm->charInfo = nullptr;
  tfm->widths = tfm->heights = tfm->depths = nullptr;

  int32_t* counts[12] = {&tfm->lf, &tfm->lh, &tfm->bc, &tfm->ec, &tfm->nw, &tfm->nh,
                         &tfm->nd, &tfm->ni, &tfm->nl, &tfm->nk, &tfm->ne, &tfm->np};
  for (int32_t* count : counts) {
    int hi = getc(file);
    int lo = getc(file);
    if (hi == EOF || lo == EOF) return -1;
    *count = hi << 8 | lo;
  }
  // ec = bc - 1 is a font without characters; anything lower is no TFM.
  if (tfm->ec < tfm->bc - 1) return -1;

  for (int32_t i = 0; i < 4 * tfm->lh; ++i)
    if (getc(file) == EOF) return -1;

  size_t infoBytes = 4 * static_cast<size_t>(tfm->ec - tfm->bc + 1);
  tfm->charInfo = static_cast<uint8_t*>(malloc(infoBytes > 0 ? infoBytes : 1));
  if (tfm->charInfo == nullptr) return -1;
  if (fread(tfm->charInfo, 1, infoBytes, file) != infoBytes) goto fail;

  if ((tfm->widths = ReadWords(file, tfm->nw)) == nullptr) goto fail;
  if (widthsOnly) return 0;
  if ((tfm->heights = ReadWords(file, tfm->nh)) == nullptr) goto fail;
  if ((tfm->depths = ReadWords(file, tfm->nd)) == nullptr) goto fail;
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
