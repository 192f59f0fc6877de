// PNG files behind the image output interface: every page becomes
// PREFIX-N.png, the same file pagerast-png makes of the page's RLE image.
// Painting threads encode their pages; the writer puts each into its file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/report.h"
#include "pagerast2/image_output.h"
#include "pngconv/png_writer.h"

namespace pass2 {

namespace {

// A page is held whole: rows come bottom first, and a PNG starts at the top.
class PngOutput final : public ImageOutput {
 public:
  void SetBytes(std::vector<uint8_t>* bytes) override { bytes_ = bytes; }

  void BeginImage(const ImageShape& shape) override {
    // The pixel buffer of the page before is reused: no new pages of
    // memory to fault in for every page.
    image_.width = shape.columns;
    image_.height = shape.rows;
    image_.grey.assign(static_cast<size_t>(shape.columns) * static_cast<size_t>(shape.rows), 0);
    // The comments the RLE writer puts in every header, so that both ways
    // to a PNG give the same file.
    image_.comments = {"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch"};
    row_ = 0;
  }

  void WriteRow(const uint8_t* grey, int count) override {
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
    if (!encoder_.Encode(image_, pngconv::Tone::kInkOnWhite, encoded_, error))
      ReportFatal(0, "cannot encode a page as PNG: %s", error.c_str());
    if (bytes_->empty())
      bytes_->swap(encoded_);  // the page's old buffer serves the next encoding
    else
      bytes_->insert(bytes_->end(), encoded_.begin(), encoded_.end());
  }

 private:
  std::vector<uint8_t>* bytes_ = nullptr;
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

ImageOutput* PngImageOutput() { return &theOutput; }

ImageDestination* PngDestination(const char* prefix) {
  theDestination.Open(prefix);
  return &theDestination;
}

}  // namespace pass2
