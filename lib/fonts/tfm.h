// TFM metric files.
#pragma once

#include <cstddef>
#include <cstdint>

struct TfmData {
  int32_t lf, lh, bc, ec, nw, nh, nd, ni, nl, nk, ne, np;
  uint8_t* charInfo;  // (ec - bc + 1) words of 4 bytes, file order
  int32_t* widths;    // nw fix_words
  int32_t* heights;   // nh fix_words, or null when only widths were read
  int32_t* depths;    // nd fix_words, or null
};

// The tables ReadTfm reads after the char_info words.
enum class TfmTables {
  kWidths,               // widths only; heights and depths stay null
  kWidthsHeightsDepths,  // all three
};

// Reads a TFM file's bytes; 0, or -1 (tables released) when the file ends
// early or memory runs out.
int ReadTfm(const uint8_t* data, size_t size, TfmData* tfm, TfmTables tables);

// Releases the tables and leaves them null.
void FreeTfm(TfmData* tfm);
