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
#include "pagerast2/colour_painter.h"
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

// Whether the words [first, end) of dots hold ink in their first n bits.
bool AnyDot(const uint8_t* dots, int first, int end, int n) {
  if (end > (n + 63) / 64) end = (n + 63) / 64;
  for (int k = first; k < end; ++k) {
    uint64_t w;
    memcpy(&w, dots + 8 * k, 8);
    if (w == 0) continue;
    if (64 * k + 64 <= n) return true;
    for (int b = 8 * k; b < 8 * k + 8 && 8 * b < n; ++b) {
      const int bits = n - 8 * b;  // pixels of byte b before n
      const auto mask = static_cast<uint8_t>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
      if ((dots[b] & mask) != 0) return true;
    }
  }
  return false;
}

// A page is held whole: rows come bottom first, and a PNG starts at the top.
// Grey pages are held once, in the rows the encoder packs them in.
// Pages of full resolution (every value 0 or 255) are held as the 1-bit
// rows of their file, an eighth of their grey values, and take the band's
// dots as they are. Nothing is held until the first row with ink: a blank
// page costs only its few bytes.
class PngOutput final : public DotImageOutput {
 public:
  // valueOf: null, or the file's value for each grey value a pixel takes
  // (exact coverage).
  void Open(bool blackAndWhite, const uint8_t* valueOf) {
    blackAndWhite_ = blackAndWhite;
    valueOf_ = valueOf;
    encoder_.SetZlibLevel(Pass2.settings.zlibLevel);
  }

  void SetBytes(std::vector<uint8_t>* bytes) override { bytes_ = bytes; }

  void BeginImage(const ImageShape& shape) override {
    image_.width = shape.columns;
    image_.height = shape.rows;
    image_.comments = {kCreatorComment, ResolutionComment(shape.dotsPerInch)};
    image_.xPixelsPerMetre = pngconv::PixelsPerMetre(shape.dotsPerInch, shape.xFactor);
    image_.yPixelsPerMetre = pngconv::PixelsPerMetre(shape.dotsPerInch, shape.yFactor);
    row_ = 0;
    inked_ = false;
  }

  void WriteRow(const uint8_t* grey, int count) override {
    if (blackAndWhite_) {
      WriteRowAsDots(grey, count);
      return;
    }
    if (!inked_) {
      if (row_ >= image_.height || !AnyInk(grey, count < image_.width ? count : image_.width)) {
        ++row_;
        return;
      }
      inked_ = true;
      // The page is held in the encoder's rows, which it packs where they
      // lie; the buffer of the page before is reused.
      greyRows_ = encoder_.GreyRows(static_cast<size_t>(image_.width), static_cast<size_t>(image_.height));
    }
    if (row_ < image_.height) {
      int n = count < image_.width ? count : image_.width;
      const size_t top = static_cast<size_t>(image_.height - 1 - row_) * (static_cast<size_t>(image_.width) + 1) + 1;
      if (valueOf_ == nullptr)
        std::copy(grey, grey + n, greyRows_ + top);
      else
        for (int i = 0; i < n; ++i) greyRows_[top + static_cast<size_t>(i)] = valueOf_[grey[i]];
    }
    ++row_;
  }

  // The row's bits, inverted, are the file's row: a set bit is white there.
  void WriteDots(const uint8_t* dots, int firstWord, int endWord, int count) override {
    if (!blackAndWhite_) Panic("dots given to a PNG output of grey pages");
    const int n = count < image_.width ? count : image_.width;
    if (row_ >= image_.height || (!inked_ && !AnyDot(dots, firstWord, endWord, n))) {
      ++row_;
      return;
    }
    if (!inked_) {
      inked_ = true;
      HoldBlackAndWhite();
    }
    uint8_t* row = WhiteRow();
    const int whole = n / 8;  // bytes all of whose pixels are written
    if (endWord > (n + 63) / 64) endWord = (n + 63) / 64;
    for (int k = firstWord; k < endWord; ++k) {
      const int b = 8 * k;
      if (b + 8 <= whole) {
        uint64_t ink, white;
        memcpy(&ink, dots + b, 8);
        memcpy(&white, row + b, 8);
        white &= ~ink;
        memcpy(row + b, &white, 8);
        continue;
      }
      for (int i = b; i < b + 8 && i < whole; ++i) row[i] = static_cast<uint8_t>(row[i] & ~dots[i]);
      if (whole < b + 8 && n % 8 != 0)
        row[whole] = static_cast<uint8_t>(row[whole] & ~(dots[whole] & (0xFF << (8 - n % 8))));
      break;  // the last word within the row
    }
    ++row_;
  }

  void SkipRows(int n) override { row_ += n; }

  void EndImage() override {
    // The encoder replaces what it is given: the page's bytes are made in
    // the encoder's own vector and then handed over.
    std::string error;
    if (inked_ && blackAndWhite_) MakeWhite(0, whiteTop_);  // the rows above the highest ink
    const bool ok = !inked_          ? encoder_.EncodeUniform(image_, 0, pngconv::Tone::kInkOnWhite, encoded_, error)
                    : blackAndWhite_ ? encoder_.EncodeBlackAndWhite(image_, encoded_, error)
                                     : encoder_.EncodeGreyRows(image_, pngconv::Tone::kInkOnWhite, encoded_, error);
    if (!ok)
      ReportFatal(0, "cannot encode a page as PNG: %s", error.c_str());
    if (bytes_->empty())
      bytes_->swap(encoded_);  // the page's old buffer serves the next encoding
    else
      bytes_->insert(bytes_->end(), encoded_.begin(), encoded_.end());
  }

 private:
  // Makes room for the page's 1-bit rows and a white row to copy: a filter
  // byte, set bits for the pixels, clear ones past the last. Rows are made
  // white as the rows written reach them, each just before it is written
  // (while it is about to be in the cache anyway), the rest at the end.
  void HoldBlackAndWhite() {
    const auto width = static_cast<size_t>(image_.width);
    const auto height = static_cast<size_t>(image_.height);
    stride_ = (width + 7) / 8 + 1;
    rows_ = encoder_.BlackAndWhiteRows(width, height);
    white_.assign(stride_, 0xFF);
    white_[0] = 0;
    if (width % 8 != 0) white_[stride_ - 1] = static_cast<uint8_t>(0xFF << (8 - width % 8));
    whiteTop_ = image_.height;
  }

  // Makes the file's rows [top, end) white (row 0 is the image's top).
  void MakeWhite(int top, int end) {
    for (int y = top; y < end; ++y) memcpy(rows_ + static_cast<size_t>(y) * stride_, white_.data(), stride_);
  }

  // The pixels of the file's row for the next row up, white until written
  // (past its filter byte), with every row below it made white too.
  uint8_t* WhiteRow() {
    const int y = image_.height - 1 - row_;
    MakeWhite(y, whiteTop_);
    whiteTop_ = y;
    return rows_ + static_cast<size_t>(y) * stride_ + 1;
  }

  // A black and white page's row of grey values, made dots and written
  // as such.
  void WriteRowAsDots(const uint8_t* grey, int count) {
    const int n = count < image_.width ? count : image_.width;
    const int words = n > 0 ? (n + 63) / 64 : 0;
    dotRow_.assign(static_cast<size_t>(words) * 8, 0);
    int x = 0;
    for (; x + 8 <= n; x += 8) dotRow_[static_cast<size_t>(x >> 3)] = InkBits(grey + x);
    for (; x < n; ++x)
      if (grey[x] != 0) dotRow_[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
    WriteDots(dotRow_.data(), 0, words, n);
  }

  std::vector<uint8_t>* bytes_ = nullptr;
  bool blackAndWhite_ = false;
  const uint8_t* valueOf_ = nullptr;
  bool inked_ = false;       // a row with ink was written: the page is held
  uint8_t* rows_ = nullptr;  // the encoder's, for a black and white page
  uint8_t* greyRows_ = nullptr;  // the encoder's, for a grey page
  size_t stride_ = 0;
  std::vector<uint8_t> white_;  // a white row, filter byte first
  int whiteTop_ = 0;            // the file's rows from this one down are made white
  std::vector<uint8_t> dotRow_;  // a row of grey values as dots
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

// -E: each grey value a pixel takes (its inked dots times greyFactor) as
// the part of its dots inked, so that a wholly inked pixel is solid.
const uint8_t* ExactCoverageValues() {
  if (!Pass2.colour.exactCoverage || Pass2.greyFactor <= 0) return nullptr;
  thread_local uint8_t valueOf[256];
  const int dots = Pass2.settings.xFactor * Pass2.settings.yFactor;
  for (int v = 0; v < 256; ++v) {
    const int inked = std::min(v / Pass2.greyFactor, dots);
    valueOf[v] = static_cast<uint8_t>((255 * inked + dots / 2) / dots);
  }
  return valueOf;
}

ImageOutput* PngImageOutput() {
  theOutput.Open(false, ExactCoverageValues());
  return &theOutput;
}

DotImageOutput* PngDotImageOutput() {
  theOutput.Open(true, nullptr);
  return &theOutput;
}

class ColourEncoder {
 public:
  pngconv::PngEncoder encoder;
  pngconv::RleImage image;
  std::vector<uint8_t> encoded;
};

ColourEncoder* NewColourEncoder() { return new ColourEncoder; }
void DeleteColourEncoder(ColourEncoder* encoder) { delete encoder; }

// Pages in colour: their pixels in the smallest form that holds them, with
// the comments and resolution of every page's file.
void EncodeColourImage(ColourEncoder& e, const ImageShape& shape, const ColourCanvas& canvas,
                       std::vector<uint8_t>& bytes) {
  e.image.width = shape.columns;
  e.image.height = shape.rows;
  e.image.grey.clear();
  e.image.comments = {kCreatorComment, ResolutionComment(shape.dotsPerInch)};
  e.image.xPixelsPerMetre = pngconv::PixelsPerMetre(shape.dotsPerInch, shape.xFactor);
  e.image.yPixelsPerMetre = pngconv::PixelsPerMetre(shape.dotsPerInch, shape.yFactor);
  std::string error;
  e.encoder.SetTrueColour(Pass2.colour.trueColour);
  e.encoder.SetZlibLevel(Pass2.settings.zlibLevel);
  if (!e.encoder.EncodeColour(e.image, canvas.rgba.data(), canvas.keepAlpha, e.encoded, error))
    ReportFatal(0, "cannot encode a page as PNG: %s", error.c_str());
  if (bytes.empty())
    bytes.swap(e.encoded);
  else
    bytes.insert(bytes.end(), e.encoded.begin(), e.encoded.end());
}

ImageDestination* PngDestination(const char* prefix) {
  theDestination.Open(prefix);
  return &theDestination;
}

}  // namespace pass2
