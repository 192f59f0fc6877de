// A fast zlib compressor for page images: the only repeats it looks for
// are a run of the byte before (distance 1; for colour pages, of the pixel
// before) and a stretch equal to the row above (distance one row), which is where a page's redundancy lies: white
// margins and gaps, the space between lines, rules and stems. Each block
// of tokens gets its own Huffman codes. Colour pages of RGB or RGBA rows
// are compressed from their pixels, compared a pixel at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pngconv {

class RowDeflater {
 public:
  // Appends the zlib stream (RFC 1950, deflate with dynamic Huffman codes)
  // of the size bytes at data to out. data is rows of stride bytes each
  // (stride at most 32768; any other value only finds no row matches).
  // repeat is the distance of the other matches: 1, runs of a byte, or a
  // pixel's bytes (3 for RGB), runs of a pixel, which take runs of a byte
  // in too.
  void Compress(const uint8_t* data, size_t size, size_t stride, std::vector<uint8_t>& out, size_t repeat = 1);

  // Appends exactly what Compress appends for size zero bytes, without
  // reading them: a blank page's rows cost their few tokens, not a pass
  // over every byte.
  void CompressZeros(size_t size, size_t stride, std::vector<uint8_t>& out);

  // Appends the zlib stream of a colour image's PNG rows without making
  // them: each row is a filter byte 0, then the first channels bytes (3,
  // RGB, or 4, RGBA) of each of its width pixels, read from rgba (4 bytes
  // a pixel, rows of width pixels, top row first). The search compares
  // whole pixels: runs of the pixel before are matches a pixel back,
  // stretches equal to the pixels above matches a row back, and a pixel
  // equal to neither one token of its bytes as literals. The stream is
  // the very one Compress makes of those rows with repeat channels: only
  // the speed differs. Rows of more than 32768 bytes find no row matches.
  void CompressPixels(const uint8_t* rgba, size_t width, size_t height, size_t channels, std::vector<uint8_t>& out);

  // From now on each of the above hands the bytes to zlib at the level
  // (0 to 9; pngconv/zlib_deflate.h) instead, for files as small as zlib
  // makes them; -1, the default, is our own.
  void UseZlibLevel(int level) { zlibLevel_ = level; }

 private:
  // The zlib stream of the bytes, made by zlib at zlibLevel_.
  void CompressWithZlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

  template <size_t kChannels>
  void CompressPixelsOf(const uint8_t* rgba, size_t width, size_t height, std::vector<uint8_t>& out);
  template <typename Tokenise>
  void Deflate(size_t size, size_t stride, size_t repeat, uint32_t adler, std::vector<uint8_t>& out,
               Tokenise tokenise, size_t channels = 0);

  std::vector<uint32_t> tokens_;  // one block's literals and matches
  int zlibLevel_ = -1;
  std::vector<uint8_t> zlibRows_;  // a page's rows made for zlib
};

}  // namespace pngconv
