// PNG files behind the image output interface: every page becomes
// PREFIX-N.png, the same file pagerast-png makes of the page's RLE image.
// Painting threads encode their pages; the writer puts each into its file.
#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "base/report.h"
#include "pagerast2/image_output.h"
#include "pngconv/png_writer.h"

namespace pass2 {

namespace {

// The ink of eight grey values (each 0 or 255), the first in the top bit.
inline uint8_t InkBits(const uint8_t* grey) {
  uint64_t w;
  memcpy(&w, grey, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  // Every byte's top bit to its own place in the top byte: byte i to bit 7 - i.
  return static_cast<uint8_t>((((w >> 7) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// Whether n grey values hold ink.
bool AnyInk(const uint8_t* grey, int n) {
  for (int i = 0; i < n; ++i)
    if (grey[i] != 0) return true;
  return false;
}

// A page is held whole: rows come bottom first, and a PNG starts at the top.
// Pages of full resolution (every value 0 or 255) are held as the 1-bit
// rows of their file, an eighth of their grey values. Nothing is held
// until the first row with ink: a blank page costs only its few bytes.
class PngOutput final : public ImageOutput {
 public:
  void Open(bool blackAndWhite) { blackAndWhite_ = blackAndWhite; }

  void SetBytes(std::vector<uint8_t>* bytes) override { bytes_ = bytes; }

  void BeginImage(const ImageShape& shape) override {
    if (blackAndWhite_) image_.grey.clear();  // held as 1-bit rows instead
    image_.width = shape.columns;
    image_.height = shape.rows;
    image_.comments = {kCreatorComment, ResolutionComment(shape.dotsPerInch)};
    row_ = 0;
    inked_ = false;
  }

  void WriteRow(const uint8_t* grey, int count) override {
    if (!inked_) {
      if (row_ >= image_.height || !AnyInk(grey, count < image_.width ? count : image_.width)) {
        ++row_;
        return;
      }
      inked_ = true;
      if (blackAndWhite_)
        MakeWhiteRows();
      else  // the buffer of the page before is reused: no new memory to fault in
        image_.grey.assign(static_cast<size_t>(image_.width) * static_cast<size_t>(image_.height), 0);
    }
    if (blackAndWhite_) {
      WriteBlackAndWhiteRow(grey, count);
      return;
    }
    if (row_ < image_.height) {
      int n = count < image_.width ? count : image_.width;
      size_t top = static_cast<size_t>(image_.height - 1 - row_) * static_cast<size_t>(image_.width);
      std::copy(grey, grey + n, image_.grey.begin() + static_cast<std::ptrdiff_t>(top));
    }
    ++row_;
  }

  void SkipRows(int n) override { row_ += n; }

  void EndImage() override {
    // The encoder replaces what it is given: the page's bytes are made in
    // the encoder's own vector and then handed over.
    std::string error;
    const bool ok = !inked_          ? encoder_.EncodeUniform(image_, 0, pngconv::Tone::kInkOnWhite, encoded_, error)
                    : blackAndWhite_ ? encoder_.EncodeBlackAndWhite(image_, encoded_, error)
                                     : encoder_.Encode(image_, pngconv::Tone::kInkOnWhite, encoded_, error);
    if (!ok)
      ReportFatal(0, "cannot encode a page as PNG: %s", error.c_str());
    if (bytes_->empty())
      bytes_->swap(encoded_);  // the page's old buffer serves the next encoding
    else
      bytes_->insert(bytes_->end(), encoded_.begin(), encoded_.end());
  }

 private:
  // Every row white: a filter byte, set bits for the pixels, clear ones
  // past the last.
  void MakeWhiteRows() {
    const auto width = static_cast<size_t>(image_.width);
    const auto height = static_cast<size_t>(image_.height);
    stride_ = (width + 7) / 8 + 1;
    rows_ = encoder_.BlackAndWhiteRows(width, height);
    uint8_t* first = rows_;
    first[0] = 0;
    memset(first + 1, 0xFF, stride_ - 1);
    if (width % 8 != 0) first[stride_ - 1] = static_cast<uint8_t>(0xFF << (8 - width % 8));
    for (size_t y = 1; y < height; ++y) memcpy(rows_ + y * stride_, first, stride_);
  }

  // Clears the bits of the inked pixels of the next row up.
  void WriteBlackAndWhiteRow(const uint8_t* grey, int count) {
    if (row_ < image_.height) {
      const int n = count < image_.width ? count : image_.width;
      uint8_t* row = rows_ + static_cast<size_t>(image_.height - 1 - row_) * stride_ + 1;
      int x = 0;
      for (; x + 8 <= n; x += 8)
        if (const uint8_t ink = InkBits(grey + x); ink != 0) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~ink);
      for (; x < n; ++x)
        if (grey[x] != 0) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80u >> (x & 7)));
    }
    ++row_;
  }

  std::vector<uint8_t>* bytes_ = nullptr;
  bool blackAndWhite_ = false;
  bool inked_ = false;       // a row with ink was written: the page is held
  uint8_t* rows_ = nullptr;  // the encoder's, for a black and white page
  size_t stride_ = 0;
  int row_ = 0;
  pngconv::RleImage image_;
  pngconv::PngEncoder encoder_;  // its scratch and encoded_ serve every page
  std::vector<uint8_t> encoded_;
};

thread_local PngOutput theOutput;

class PngFiles final : public ImageDestination {
 public:
  void Open(const char* prefix) {
    prefix_ = prefix;
    pages_ = 0;
  }

  bool Write(const std::vector<uint8_t>& bytes, std::string& error) override {
    const std::string path = prefix_ + "-" + std::to_string(++pages_) + ".png";
    std::string reason;
    if (pngconv::WriteFileBytes(path, bytes.data(), bytes.size(), reason)) return true;
    error = "cannot write " + path + ": " + reason;
    return false;
  }

 private:
  std::string prefix_;
  int pages_ = 0;
};

PngFiles theDestination;

}  // namespace

ImageOutput* PngImageOutput(bool blackAndWhite) {
  theOutput.Open(blackAndWhite);
  return &theOutput;
}

ImageDestination* PngDestination(const char* prefix) {
  theDestination.Open(prefix);
  return &theDestination;
}

}  // namespace pass2
