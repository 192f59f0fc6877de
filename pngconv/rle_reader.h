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

namespace pngconv {

// The most pixels one image may have: a page at full device resolution is
// about 8.4 million, so this is ample, and it keeps a corrupt header from
// making us allocate gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// Header flag bits.
constexpr int kFlagClearFirst = 1;
constexpr int kFlagNoBackground = 2;
constexpr int kFlagAlpha = 4;
constexpr int kFlagComments = 8;

struct RleImage {
  int xpos = 0, ypos = 0;  // position of the bottom-left pixel, as stored
  int width = 0, height = 0;
  int flags = 0;
  int background = 0;  // grey of pixels never written
  // width * height values each, top row first (the order of a PNG).
  std::vector<uint8_t> grey;
  std::vector<uint8_t> alpha;  // empty without an alpha channel
  std::vector<std::string> comments;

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
ReadResult ReadImage(ByteInput& in, RleImage& image, uint64_t maxPixels = kMaxPixels);

}  // namespace pngconv
