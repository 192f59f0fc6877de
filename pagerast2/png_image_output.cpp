// PNG files behind the image output interface: every page becomes
// PREFIX-N.png, the same file pagerast-png makes of the page's RLE image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/report.h"
#include "pagerast2/image_output.h"
#include "pngconv/png_writer.h"

namespace pass2 {

namespace {

// The comments the RLE writer puts in every header, so that both ways to a
// PNG give the same file.
const char* const kComments[] = {"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch"};

// A page is held whole: rows come bottom first, and a PNG starts at the
// top. The page's image bytes are its width and height (four bytes each)
// and its grey values, top row first.
class PngOutput final : public ImageOutput {
 public:
  void SetBytes(std::vector<uint8_t>* bytes) override { bytes_ = bytes; }

  void BeginImage(const ImageShape& shape) override {
    width_ = shape.columns;
    height_ = shape.rows;
    grey_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    row_ = 0;
  }

  void WriteRow(const uint8_t* grey, int count) override {
    if (row_ < height_) {
      int n = count < width_ ? count : width_;
      size_t top = static_cast<size_t>(height_ - 1 - row_) * static_cast<size_t>(width_);
      std::copy(grey, grey + n, grey_.begin() + static_cast<std::ptrdiff_t>(top));
    }
    ++row_;
  }

  void SkipRows(int n) override { row_ += n; }

  void EndImage() override {
    uint8_t size[8];
    for (int i = 0; i < 4; ++i) {
      size[i] = static_cast<uint8_t>(static_cast<uint32_t>(width_) >> (24 - 8 * i));
      size[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height_) >> (24 - 8 * i));
    }
    bytes_->insert(bytes_->end(), size, size + 8);
    bytes_->insert(bytes_->end(), grey_.begin(), grey_.end());
  }

 private:
  std::vector<uint8_t>* bytes_ = nullptr;
  int width_ = 0, height_ = 0, row_ = 0;
  std::vector<uint8_t> grey_;
};

thread_local PngOutput theOutput;

class PngFiles final : public ImageDestination {
 public:
  void Open(const char* prefix) {
    prefix_ = prefix;
    pages_ = 0;
  }

  bool Write(const std::vector<uint8_t>& bytes, std::string& error) override {
    std::string path = prefix_ + "-" + std::to_string(++pages_) + ".png";
    pngconv::RleImage image;
    for (int i = 0; i < 4; ++i) {
      image.width = image.width << 8 | bytes[static_cast<size_t>(i)];
      image.height = image.height << 8 | bytes[static_cast<size_t>(4 + i)];
    }
    image.grey.assign(bytes.begin() + 8, bytes.end());
    image.comments.assign(std::begin(kComments), std::end(kComments));
    std::string reason;
    if (!pngconv::WritePng(path, image, pngconv::Tone::kInkOnWhite, reason)) {
      error = "cannot write " + path + ": " + reason;
      return false;
    }
    return true;
  }

 private:
  std::string prefix_;
  int pages_ = 0;
};

PngFiles theDestination;

}  // namespace

ImageOutput* PngImageOutput() { return &theOutput; }

ImageDestination* PngDestination(const char* prefix) {
  theDestination.Open(prefix);
  return &theDestination;
}

}  // namespace pass2
