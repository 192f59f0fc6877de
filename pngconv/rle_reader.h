// A strict reader of the run-length image files our second pass writes
// (magic bytes 52 CC): grey images with an alpha channel, one or more to a
// file. Anything the format does not allow is refused with the offending
// byte's offset; images it allows but that cannot become a grey PNG (more
// colour channels, colour maps, deeper pixels) are refused as unsupported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/pagestream/format.h"

namespace pngconv {

// Resource limits of pagerast-png. It links none of the shared library,
// so they live here rather than beside the other programs' limits.
//
// The most pixels one image may have: the largest image the second pass
// writes, its full-resolution (-x 1 -y 1) image of the tallest page it
// takes, 2550 columns by 32767 rows. Its grey and alpha planes then take
// 167 MB; a corrupt header cannot ask for more.
constexpr uint64_t kMaxPixels = uint64_t{pagestream::MaxPageColumns} * pagestream::MaxPageRows;
// The pixels the images of one input may declare together: what any input
// may (two of the largest images, whatever their data), and as many more
// per byte of input read. A blank page of the second pass declares its
// pixels in some 60 bytes, a page with ink brings thousands of bytes; 18
// bytes declaring 67 million pixels are fine once or twice, but fifty of
// them in 900 bytes would only keep us writing PNG files for a minute.
// An input of 1 MB may so declare some 300 million pixels, a few seconds
// of work.
constexpr uint64_t kFreePixels = 2 * kMaxPixels;
constexpr uint64_t kPixelsPerInputByte = 128;
// An image without pixel data (a blank page; data equal to what unwritten
// pixels hold counts as none) is never held: it costs what its PNG file
// holds, a byte for some 8000 pixels, so it counts as this many times
// fewer pixels. The second pass's blank pages, tallest ones included,
// then stay within what their bytes allow, and a megabyte of headers of
// blank giant images still ends after some 100 MB of files.
constexpr uint64_t kBlankPixelsPerPixel = 4096;

// Header flag bits.
constexpr int kFlagClearFirst = 1;
constexpr int kFlagNoBackground = 2;
constexpr int kFlagAlpha = 4;
constexpr int kFlagComments = 8;

// 60 pixels per inch (300 dots per inch, 5 x 5 dots a pixel) in pixels per
// metre, rounded.
constexpr uint32_t kDefaultPixelsPerMetre = 2362;

struct RleImage {
  int xpos = 0, ypos = 0;  // position of the bottom-left pixel, as stored
  int width = 0, height = 0;
  int flags = 0;
  int background = 0;  // grey of pixels never written
  // width * height values each, top row first (the order of a PNG).
  std::vector<uint8_t> grey;
  std::vector<uint8_t> alpha;  // empty without an alpha channel
  // Read without pixel data other than the values unwritten pixels have
  // (a blank page): every grey value is the background and every alpha
  // value 0, and neither plane is filled (both are empty).
  bool blank = false;
  std::vector<std::string> comments;
  // Pixels per metre across and down, for the PNG file's pHYs chunk: the
  // default device's 60 pixels per inch unless its maker says otherwise.
  // The reader leaves them as they are.
  uint32_t xPixelsPerMetre = kDefaultPixelsPerMetre;
  uint32_t yPixelsPerMetre = kDefaultPixelsPerMetre;

  uint8_t Grey(int x, int rowFromTop) const {
    return grey[static_cast<size_t>(rowFromTop) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// The one cursor every read goes through: bytes from memory or from a
// stdio stream, and the offset of the next byte from the start of input.
class ByteInput {
 public:
  static ByteInput FromMemory(const void* data, size_t size);
  static ByteInput FromStream(FILE* stream);

  // One byte; false at the end of input (the offset does not move).
  bool Get(uint8_t& byte);
  // n bytes into out; false when the input ends first.
  bool Get(uint8_t* out, size_t n);
  bool AtEnd();
  // A read error of the stream (as opposed to its end), with its errno.
  bool Failed() const { return errorNumber_ != 0; }
  int ErrorNumber() const { return errorNumber_; }
  uint64_t Offset() const { return offset_; }

 private:
  ByteInput() = default;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
  uint64_t offset_ = 0;
  int errorNumber_ = 0;
};

enum class ReadStatus {
  kImage,        // one image read
  kEnd,          // the input ended cleanly before a new image
  kMalformed,    // not a well-formed RLE file
  kUnsupported,  // well formed, but not an image we can convert
  kTooLarge,     // more pixels than the input's size allows (see kFreePixels)
  kReadError,    // the stream itself failed (errno in the result)
};

struct ReadResult {
  ReadStatus status = ReadStatus::kEnd;
  std::string reason;   // what is wrong, for kMalformed and kUnsupported
  uint64_t offset = 0;  // byte where it went wrong
  int errorNumber = 0;  // for kReadError
};

// Reads the next image. At the very end of input (no byte left) the result
// is kEnd; a file with bytes after its last image must start another one.
// An image of more than maxPixels is refused as unsupported, one of more
// than allowance (what the input may still declare) as too large for the
// input; either is refused before anything is allocated for it.
ReadResult ReadImage(ByteInput& in, RleImage& image, uint64_t maxPixels = kMaxPixels,
                     uint64_t allowance = UINT64_MAX);

// What the images of an input may still declare once `used` pixels were
// declared in its first `bytesRead` bytes.
uint64_t PixelAllowance(uint64_t bytesRead, uint64_t used);

// The pixels an image declares against that allowance: all of them, or
// for a blank image kBlankPixelsPerPixel times fewer.
uint64_t DeclaredPixels(const RleImage& image);

}  // namespace pngconv
