// Full resolution: the band's rows go to the image as dots, uncounted.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/report.h"
#include "pagerast2/grey_reducer.h"

namespace pass2 {

namespace {

class DotRowReducer final : public GreyReducer {
 public:
  void Setup(int width, const BandWidth& band, DotImageOutput* output) {
    width_ = width;
    image_ = output;
    stride_ = band.stride;
    inkShift_ = band.inkShift;
    words_ = (width + 63) / 64;
    const int inkBits = (words_ + (1 << inkShift_) - 1) >> inkShift_;
    inkMask_ = inkBits >= 64 ? ~InkWords{0} : (InkWords{1} << inkBits) - 1;
    // The dots of the last word that belong to a pixel, in memory order.
    uint8_t bytes[8] = {};
    const int dots = width - 64 * (words_ - 1);
    for (int i = 0; i < 8 && 8 * i < dots; ++i)
      bytes[i] = static_cast<uint8_t>(dots - 8 * i >= 8 ? 0xFF : 0xFF << (8 - (dots - 8 * i)));
    memcpy(&lastMask_, bytes, 8);
  }

  void AddRows(const DotRows& rows) override {
    for (int r = 0; r < rows.count; ++r) {
      const uint8_t* row = rows.bits + static_cast<intptr_t>(r) * stride_;
      const InkWords ink = words_ == 0 ? 0 : rows.ink[r] & inkMask_;
      if (ink == 0) {
        image_->SkipRows(1);
        continue;
      }
      int first, end;
      InkSpan(ink, inkShift_, words_, &first, &end);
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
  int stride_ = BandStride;  // bytes from a band row to the next
  int inkShift_ = 0;         // of the band's ink masks
  InkWords inkMask_ = 0;     // the ink bits of the words that hold pixels' dots
  int words_ = 0;          // words that hold pixels' dots
  uint64_t lastMask_ = 0;  // the pixels' dots of the last of them
  DotImageOutput* image_ = nullptr;
};

thread_local DotRowReducer theDotRowReducer;

}  // namespace

GreyReducer* DotRowPassThrough(const GreyGeometry& g, DotImageOutput* output) {
  if (g.xFactor != 1 || g.yFactor != 1) Panic("dot rows at factors %d x %d", g.xFactor, g.yFactor);
  if (g.outputWidth < 0 || g.outputWidth > 8 * g.band.rowBytes || (g.outputWidth + 63) / 64 > g.band.stride / 8)
    Panic("output width %d out of range", g.outputWidth);
  theDotRowReducer.Setup(g.outputWidth, g.band, output);
  return &theDotRowReducer;
}

}  // namespace pass2
