// Rows of byte values packed into PNG samples of fewer bits through a
// table, shared by the grey and the colour encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pngconv {

// Packs one row of width values into samples of kDepth bits, each value v
// becoming sample[v], the leftmost pixel in the high bits, the last byte
// padded with zero bits. Stretches of value 0 (a page's blank paper) are
// passed over 32 and 8 at a time.
template <int kDepth>
void PackRow(const uint8_t* in, size_t width, const uint8_t* sample, uint8_t* out) {
  constexpr int kPerByte = 8 / kDepth;
  uint8_t blank = 0;  // eight pixels of value 0 make kDepth of these
  for (int i = 0; i < kPerByte; ++i) blank = static_cast<uint8_t>(blank << kDepth | sample[0]);
  size_t x = 0;
  for (; x + 32 <= width; x += 32, out += 4 * kDepth) {
    uint64_t w[4];
    memcpy(w, in + x, 32);
    if ((w[0] | w[1] | w[2] | w[3]) == 0) {
      memset(out, blank, 4 * kDepth);
      continue;
    }
    for (int b = 0; b < 4 * kDepth; ++b) {
      unsigned acc = 0;
      for (int i = 0; i < kPerByte; ++i) acc = acc << kDepth | sample[in[x + static_cast<size_t>(b * kPerByte + i)]];
      out[b] = static_cast<uint8_t>(acc);
    }
  }
  for (; x + 8 <= width; x += 8, out += kDepth) {
    uint64_t word;
    memcpy(&word, in + x, 8);
    if (word == 0) {
      memset(out, blank, kDepth);
      continue;
    }
    for (int b = 0; b < kDepth; ++b) {
      unsigned acc = 0;
      for (int i = 0; i < kPerByte; ++i) acc = acc << kDepth | sample[in[x + static_cast<size_t>(b * kPerByte + i)]];
      out[b] = static_cast<uint8_t>(acc);
    }
  }
  unsigned acc = 0;
  int filled = 0;
  for (; x < width; ++x) {
    acc = acc << kDepth | sample[in[x]];
    if (++filled == kPerByte) {
      *out++ = static_cast<uint8_t>(acc);
      acc = 0;
      filled = 0;
    }
  }
  if (filled > 0) *out = static_cast<uint8_t>(acc << (kDepth * (kPerByte - filled)));
}

// Packs rows of one number a pixel, each after a filter byte 0 (stride
// width + 1), in place into rows of samples of depth bits (1, 2, 4 or 8),
// each after a filter byte 0, number n becoming sample[n]; returns the
// new stride. Each row is packed where it starts or before, and each
// sample where its numbers were or before, so nothing is written over
// before it is read.
inline size_t PackNumbers(uint8_t* rows, size_t width, size_t height, int depth, const uint8_t* sample) {
  const size_t stride = (width * static_cast<size_t>(depth) + 7) / 8 + 1;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = rows + y * (width + 1) + 1;
    uint8_t* row = rows + y * stride;
    row[0] = 0;
    switch (depth) {
      case 1: PackRow<1>(in, width, sample, row + 1); break;
      case 2: PackRow<2>(in, width, sample, row + 1); break;
      case 4: PackRow<4>(in, width, sample, row + 1); break;
      default: {
        // Blank stretches (number 0) eight at a time, then one by one.
        size_t x = 0;
        for (; x + 8 <= width; x += 8) {
          uint64_t word;
          memcpy(&word, in + x, 8);
          if (word == 0) {
            memset(row + 1 + x, sample[0], 8);
            continue;
          }
          for (size_t k = x; k < x + 8; ++k) row[1 + k] = sample[in[k]];
        }
        for (; x < width; ++x) row[1 + x] = sample[in[x]];
        break;
      }
    }
  }
  return stride;
}

}  // namespace pngconv
