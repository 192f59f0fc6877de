// The row deflater on any bytes: what zlib inflates from its stream must be
// exactly the bytes given, for any row length and runs of a byte or of a
// pixel; and zeros of the same
// length compress alike whether read or not. The same bytes as pixels of
// four bytes, rows of them compressed as RGB and RGBA rows straight from
// the pixels, must be the very stream of those rows made.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pngconv/row_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the row length (0: rows the length of the
  // whole input, no row matches); the rest are the rows.
  const size_t stride = (size_t{data[0]} << 8 | data[1]) % 40000;
  const uint8_t* rows = data + 2;
  const size_t length = size - 2;
  // Long inputs of few values are where runs and row matches come from.
  std::vector<uint8_t> image(rows, rows + length);
  if (length > 0 && data[0] & 0x80)
    for (uint8_t& b : image) b &= 3;
  pngconv::RowDeflater deflater;
  // Runs of a byte, and of a pixel of 2 to 4 bytes.
  for (size_t repeat = 1; repeat <= 4; ++repeat) {
    std::vector<uint8_t> stream;
    deflater.Compress(image.data(), image.size(), stride, stream, repeat);
    std::vector<uint8_t> back(image.size() + 1);
    uLongf got = back.size();
    if (uncompress(back.data(), &got, stream.data(), stream.size()) != Z_OK) __builtin_trap();
    if (got != image.size() || (got > 0 && memcmp(back.data(), image.data(), got) != 0)) __builtin_trap();
  }
  // As pixels: rows of 1 to 97 pixels, as many whole rows as there are.
  const size_t width = stride % 97 + 1;
  const size_t height = image.size() / 4 / width;
  for (size_t channels = 3; channels <= 4; ++channels) {
    std::vector<uint8_t> packed;
    for (size_t p = 0; p < width * height; ++p) {
      if (p % width == 0) packed.push_back(0);
      packed.insert(packed.end(), image.begin() + static_cast<std::ptrdiff_t>(4 * p),
                    image.begin() + static_cast<std::ptrdiff_t>(4 * p + channels));
    }
    std::vector<uint8_t> stream, made;
    deflater.CompressPixels(image.data(), width, height, channels, stream);
    deflater.Compress(packed.data(), packed.size(), width * channels + 1, made, channels);
    if (stream != made) __builtin_trap();
  }
  // As many zeros: made without reading them, the very stream Compress makes.
  const std::vector<uint8_t> zeros(length, 0);
  std::vector<uint8_t> read, made;
  deflater.Compress(zeros.data(), zeros.size(), stride, read);
  deflater.CompressZeros(length, stride, made);
  if (read != made) __builtin_trap();
  return 0;
}
