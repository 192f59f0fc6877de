// Full resolution: the band's rows go to the image as dots, uncounted.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/report.h"
#include "pagerast2/grey_reducer.h"

namespace pass2 {

namespace {

constexpr int kRowWords = BandStride / 8;

class DotRowReducer final : public GreyReducer {
 public:
  void Setup(int width, DotImageOutput* output) {
    width_ = width;
    image_ = output;
    words_ = (width + 63) / 64;
    // The dots of the last word that belong to a pixel, in memory order.
    uint8_t bytes[8] = {};
    const int dots = width - 64 * (words_ - 1);
    for (int i = 0; i < 8 && 8 * i < dots; ++i)
      bytes[i] = static_cast<uint8_t>(dots - 8 * i >= 8 ? 0xFF : 0xFF << (8 - (dots - 8 * i)));
    memcpy(&lastMask_, bytes, 8);
  }

  void AddRows(const DotRows& rows) override {
    for (int r = 0; r < rows.count; ++r) {
      const uint8_t* row = rows.bits + static_cast<intptr_t>(r) * BandStride;
      const InkWords ink = words_ == 0 ? 0 : rows.ink[r] & (words_ >= 64 ? ~InkWords{0} : (InkWords{1} << words_) - 1);
      if (ink == 0) {
        image_->SkipRows(1);
        continue;
      }
      const int first = std::countr_zero(ink);
      const int end = 64 - std::countl_zero(ink);
      if (HasInk(row, first, end))
        image_->WriteDots(row, first, end, width_);
      else
        image_->SkipRows(1);
    }
  }

  void AddBlankRows(int n) override {
    if (n > 0) image_->SkipRows(n);
  }

  void FinishPage() override {}
  void RestartPage() override {}

 private:
  // Whether the words [first, end) of row hold a pixel's dot.
  bool HasInk(const uint8_t* row, int first, int end) const {
    uint64_t any = 0;
    for (int k = first; k < end; ++k) {
      uint64_t w;
      memcpy(&w, row + 8 * k, 8);
      if (k == words_ - 1) w &= lastMask_;
      any |= w;
    }
    return any != 0;
  }

  int width_ = 0;
  int words_ = 0;          // words that hold pixels' dots
  uint64_t lastMask_ = 0;  // the pixels' dots of the last of them
  DotImageOutput* image_ = nullptr;
};

thread_local DotRowReducer theDotRowReducer;

}  // namespace

GreyReducer* DotRowPassThrough(const GreyGeometry& g, DotImageOutput* output) {
  if (g.xFactor != 1 || g.yFactor != 1) Panic("dot rows at factors %d x %d", g.xFactor, g.yFactor);
  if (g.outputWidth < 0 || g.outputWidth > 8 * BandRowBytes || (g.outputWidth + 63) / 64 > kRowWords)
    Panic("output width %d out of range", g.outputWidth);
  theDotRowReducer.Setup(g.outputWidth, output);
  return &theDotRowReducer;
}

}  // namespace pass2
