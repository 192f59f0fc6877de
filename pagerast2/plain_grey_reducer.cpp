// The plain grey reducer: every dot of every block looked at and counted,
// one band row at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/report.h"
#include "pagerast2/grey_reducer.h"

namespace pass2 {

namespace {

// Turns rows of 1-bit dots into rows of grey values, each the count of inked dots in an xFactor by
// yFactor block times greyFactor. Dots gather in counts_ while phase_ tells how many rows the
// current output row has taken. The yFactor-th row sends it to the image, as a skip if it has no
// ink. FinishPage must follow a page's last rows, or a partly filled output row is lost.
constexpr int kMaxPixels = 8 * MaxBandRowBytes;

class PlainReducer final : public GreyReducer {
 public:
  void Setup(const GreyGeometry& g, ImageOutput* output) {
    geometry_ = g;
    image_ = output;
    counts_.assign(static_cast<size_t>(g.outputWidth), 0);
    grey_.assign(static_cast<size_t>(g.outputWidth), 0);
    RestartPage();
  }

  void AddRows(const DotRows& rows) override {
    for (int r = 0; r < rows.count; ++r) {
      const uint8_t* row = rows.bits + static_cast<intptr_t>(r) * geometry_.band.stride;
      // With xFactor 5, pixel 1 takes dots 5 to 9: the low three bits of byte 0, then the top two
      // of byte 1.
      for (int i = 0; i < geometry_.outputWidth; ++i)
        for (int c = i * geometry_.xFactor; c < (i + 1) * geometry_.xFactor; ++c)
          if ((row[c / 8] & (0x80 >> (c % 8))) != 0) ++counts_[i];
      AddedRow();
    }
  }

  void AddBlankRows(int n) override {
    // Rows that complete the output row begun, then whole output rows at
    // once; the rest begin the next one.
    while (n > 0 && phase_ > 0) {
      --n;
      AddedRow();
    }
    if (n == 0) return;
    if (n >= geometry_.yFactor) image_->SkipRows(n / geometry_.yFactor);
    // counts_ is all zero here, so only the phase moves. With yFactor 5, phase_ 3 and n 14, two
    // rows complete the output row, two are skipped whole and phase_ becomes 2.
    phase_ = n % geometry_.yFactor;
  }

  void FinishPage() override {
    if (phase_ > 0) {
      bool ink = false;
      for (int i = 0; i < geometry_.outputWidth; ++i) ink = ink || counts_[i] != 0;
      if (ink) {
        // Missing rows count as blank: one more AddedRow completes the output row.
        phase_ = geometry_.yFactor - 1;
        AddedRow();
      }
    }
    RestartPage();
  }

  void RestartPage() override {
    std::fill(counts_.begin(), counts_.end(), 0);
    phase_ = 0;
  }

 private:
  void AddedRow() {
    if (++phase_ < geometry_.yFactor) return;
    phase_ = 0;
    bool ink = false;
    for (int i = 0; i < geometry_.outputWidth; ++i) {
      if (counts_[i] != 0) ink = true;
      grey_[i] = static_cast<uint8_t>(counts_[i] * geometry_.greyFactor);
    }
    if (ink)
      image_->WriteRow(grey_.data(), geometry_.outputWidth);
    else
      image_->SkipRows(1);
    std::fill(counts_.begin(), counts_.end(), 0);
  }

  GreyGeometry geometry_{};
  ImageOutput* image_ = nullptr;
  std::vector<int> counts_;
  std::vector<uint8_t> grey_;
  int phase_ = 0;  // rows added into counts_
};

thread_local PlainReducer thePlainReducer;

}  // namespace

GreyReducer* PlainGreyReducer(const GreyGeometry& g, ImageOutput* output) {
  if (g.xFactor < 1 || g.yFactor < 1 || int64_t{g.xFactor} * g.yFactor > 255)
    Panic("factors %d x %d out of range", g.xFactor, g.yFactor);
  if (g.outputWidth < 0 || g.outputWidth * g.xFactor > kMaxPixels || g.outputWidth * g.xFactor > 8 * g.band.rowBytes)
    Panic("output width %d out of range", g.outputWidth);
  // One reducer serves each thread, so a second call there resets the one returned before.
  thePlainReducer.Setup(g, output);
  return &thePlainReducer;
}

}  // namespace pass2
