// PNG files behind the image output interface: every page becomes
// PREFIX-N.png, the same file pagerast-png makes of the page's RLE image.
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
  void Open(const char* prefix) {
    prefix_ = prefix;
    pages_ = 0;
  }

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
    std::string path = prefix_ + "-" + std::to_string(++pages_) + ".png";
    std::string error;
    if (!encoder_.Encode(image_, pngconv::Tone::kInkOnWhite, bytes_, error) ||
        !pngconv::WriteFileBytes(path, bytes_.data(), bytes_.size(), error))
      ReportFatal(0, "cannot write %s: %s", path.c_str(), error.c_str());
  }

 private:
  std::string prefix_;
  int pages_ = 0;
  int row_ = 0;
  pngconv::RleImage image_;
  pngconv::PngEncoder encoder_;  // its scratch and bytes_ serve every page
  std::vector<uint8_t> bytes_;
};

PngOutput theOutput;

}  // namespace

ImageOutput* PngImageOutput(const char* prefix) {
  theOutput.Open(prefix);
  return &theOutput;
}

}  // namespace pass2
