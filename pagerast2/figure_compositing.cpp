// Figures made by the page reader and laid on the page by the painters.
#include "pagerast2/figure_compositing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/printable_text.h"
#include "base/report.h"
#include "figures/decoders.h"
#include "figures/figure_cache.h"
#include "figures/figure_file.h"
#include "figures/postscript_figure.h"
#include "figures/raster.h"
#include "figures/scale.h"
#include "pagerast2/pass_two.h"
#include "pagestream/format.h"

namespace pass2 {

namespace {


// One record serves all the reasons a figure is left out, so ShowRepeatedWarning judges them as a
// single kind of warning, not by file or cause.
RepeatedWarning figureNotDrawn{"figure ... not drawn"};

// The task is marked as warned before the repeat check, so the mark stands even when the message
// itself is held back.
void WarnNotDrawn(PageTask& task, const PageFigure& f, const std::string& reason) {
  task.warned = true;
  if (ShowRepeatedWarning(&figureNotDrawn))
    ReportWarning("warning: figure \"%s\" not drawn: %s", PrintableText(f.path).c_str(), reason.c_str());
}

bool IsPostScript(const PageFigure& f) {
  return f.kind == static_cast<uint32_t>(pagestream::FigureKindCode::kPostScript);
}

// A picture's file read, decoded and scaled to width by height.
bool MakePicture(const std::string& path, int32_t width, int32_t height, figures::Raster& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!figures::ReadFigureFile(path, bytes, error)) return false;
  // The kind comes from the file's bytes, not from its name, so a PostScript file given as a
  // picture ends here with an error.
  const figures::FigureKind kind = figures::KindOfFigure(bytes.data(), bytes.size());
  if (kind == figures::FigureKind::kPostScript || kind == figures::FigureKind::kUnknown) {
    error = "not a PNG, JPEG or GIF file";
    return false;
  }
  figures::Raster decoded;
  if (!figures::DecodePicture(kind, bytes.data(), bytes.size(), decoded, error)) return false;
  // A picture already at the wanted size is moved out unscaled, which keeps its pixels exact and
  // spares a second buffer.
  if (decoded.width == width && decoded.height == height) {
    out = std::move(decoded);
    return true;
  }
  return figures::ScaleRaster(decoded, width, height, out, error);
}

// The file is checked before Ghostscript is asked for anything, so an unreadable path fails with
// its own error. Any outcome but kDrawn counts as failure.
bool MakePostScript(const PageFigure& f, int32_t width, int32_t height, figures::Raster& out, std::string& error) {
  if (!figures::IsReadableRegularFile(f.path, error)) return false;
  figures::PostScriptRequest request;
  request.path = f.path;
  request.llx = f.llx, request.lly = f.lly, request.urx = f.urx, request.ury = f.ury;
  request.width = width, request.height = height;
  return figures::DrawPostScript(request, out, error) == figures::PostScriptOutcome::kDrawn;
}

// Ink value from 0 (none) to 255 (black). Red 255, 0, 0 at alpha 128 has luminance 76, and (179 x
// 128 + 127) / 255 gives 90. The weights add up to 1000, so pure white gives exactly 0 and leaves
// the page as it was.
inline uint8_t Darkness(const uint8_t* p) {
  // The figure's ink over white: its luminance's complement, by its alpha.
  const int luminance = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
  return static_cast<uint8_t>(((255 - luminance) * p[3] + 127) / 255);
}

// Lays the figure's row (the image's row y) on a grey row of columns
// values: the grey is the ink's darkness, which covers the figure's.
void CompositeGreyRow(const PageFigure& f, int y, int columns, uint8_t* grey) {
  const figures::Raster& r = *f.raster;
  // The figure may hang over either side of the image; only the overlap is painted. The row is not
  // clipped here, so callers must check CoversRow first or src would point outside the raster.
  const int from = std::max(0, f.pixelLeft), to = std::min(columns, f.pixelLeft + r.width);
  const uint8_t* src = r.rgba.data() + (static_cast<size_t>(y - f.pixelTop) * r.width) * 4;
  for (int x = from; x < to; ++x) {
    const int d = Darkness(src + static_cast<size_t>(x - f.pixelLeft) * 4);
    if (d == 0) continue;
    // Grey values here are ink, 0 being blank, so what multiplies is the light let through: grey
    // 100 under darkness 90 gives 255 - (155 x 165 + 127) / 255 = 155. The result is never below
    // the old value, so a figure cannot lighten the page's ink.
    grey[x] = static_cast<uint8_t>(255 - ((255 - grey[x]) * (255 - d) + 127) / 255);
  }
}

// A figure that was not drawn has no raster and covers no row.
bool CoversRow(const PageFigure& f, int y) {
  return f.raster != nullptr && y >= f.pixelTop && y < f.pixelTop + f.raster->height;
}

// Rows arrive bottom row first, written or skipped, and done_ counts them to tell which image row
// comes next. Both kinds of call must therefore advance it, on every path, or the figures shift up
// or down.
class FigureCompositing final : public ImageOutput {
 public:
  explicit FigureCompositing(ImageOutput* out) : out_(out) {}
  void SetBytes(std::vector<uint8_t>* bytes) override { out_->SetBytes(bytes); }
  void BeginImage(const ImageShape& shape) override {
    rows_ = shape.rows;
    columns_ = shape.columns;
    done_ = 0;
    out_->BeginImage(shape);
  }
  void WriteRow(const uint8_t* grey, int count) override {
    if (figures_ == nullptr || figures_->empty()) {
      ++done_;
      return out_->WriteRow(grey, count);
    }
    // The count goes up here, before the early return below. In an image of 100 rows the first row
    // to arrive is y = 99.
    const int y = rows_ - 1 - done_++;
    int widest = 0;
    if (!RowWidth(y, widest)) return out_->WriteRow(grey, count);
    // A figure may reach further right than the values given, so the row is widened with zeros,
    // which are blank paper, before the figures go on.
    const int n = std::max(count, widest);
    row_.assign(static_cast<size_t>(n), 0);
    std::copy(grey, grey + count, row_.begin());
    for (const PageFigure& f : *figures_)
      if (CoversRow(f, y)) CompositeGreyRow(f, y, n, row_.data());
    out_->WriteRow(row_.data(), n);
  }
  void SkipRows(int n) override {
    if (figures_ == nullptr || figures_->empty()) {
      done_ += n;
      return out_->SkipRows(n);
    }
    // Rows no figure touches are gathered and passed on as one skip. With n = 10 and a figure on
    // the third and fourth rows, out_ gets SkipRows(2), two WriteRow calls, then SkipRows(6).
    int blank = 0;
    for (int i = 0; i < n; ++i) {
      const int y = rows_ - 1 - done_;
      int widest = 0;
      if (!RowWidth(y, widest)) {
        ++blank;
        ++done_;
        continue;
      }
      // The gathered skip must go out before the figure's row, as out_ places rows by the order of
      // its calls.
      if (blank > 0) out_->SkipRows(blank);
      blank = 0;
      row_.assign(static_cast<size_t>(widest), 0);
      for (const PageFigure& f : *figures_)
        if (CoversRow(f, y)) CompositeGreyRow(f, y, widest, row_.data());
      ++done_;
      out_->WriteRow(row_.data(), widest);
    }
    if (blank > 0) out_->SkipRows(blank);
  }
  void EndImage() override { out_->EndImage(); }

  // Only the pointer is kept: the vector must outlive the painting of its page, and be replaced or
  // set to null before the next one.
  void SetFigures(const std::vector<PageFigure>* figures) { figures_ = figures; }

 private:
  // Whether a figure covers row y, and the values the row then needs.
  bool RowWidth(int y, int& widest) const {
    // widest is only ever raised, so callers start it at 0. A figure that ends left of the first
    // column needs no values and does not count as covering the row.
    bool any = false;
    for (const PageFigure& f : *figures_) {
      if (!CoversRow(f, y)) continue;
      const int right = std::min(columns_, f.pixelLeft + f.raster->width);
      if (right <= 0) continue;
      any = true;
      widest = std::max(widest, right);
    }
    return any;
  }

  // Borrowed, not owned; it must outlive this object.
  ImageOutput* out_;
  const std::vector<PageFigure>* figures_ = nullptr;
  int rows_ = 0, columns_ = 0, done_ = 0;
  std::vector<uint8_t> row_;
};

// Lets SetPaintedFigures reach the calling thread's output; the object belongs to
// FigureCompositingOutput.
thread_local FigureCompositing* compositing = nullptr;

}  // namespace

PixelBox FigurePixels(const PageFigure& f, int32_t pageRows, int xFactor, int yFactor, int imageRows) {
  const auto edge = [](double at, int factor) { return static_cast<int64_t>(std::lround(at / factor)); };
  const int64_t left = edge(f.left, xFactor);
  // Both edges are rounded, not the width, so figures that touch on the page share a pixel edge.
  // The maximum keeps a very thin figure one pixel wide.
  const int64_t right = std::max(left + 1, edge(static_cast<double>(f.left) + f.width, xFactor));
  // Pixel rows counted up from the bottom one, which holds dot rows
  // pageRows - yFactor + 1 to pageRows.
  const int64_t low = edge(static_cast<double>(pageRows) - f.top - f.height + 1, yFactor);
  const int64_t high = std::max(low + 1, edge(static_cast<double>(pageRows) - f.top + 1, yFactor));
  const int64_t top = imageRows - high;
  // Half the int32_t range leaves room for the caller to shift the box without overflow.
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return PixelBox{clamp(left), clamp(top), clamp(right - left), clamp(high - low)};
}

void DrawPageFigures(PageTask& task) {
  const PassTwoSettings& s = Pass2.settings;
  if (Pass2.figureCache == nullptr) Pass2.figureCache = std::make_unique<figures::FigureCache>();
  const PageGeometry& g = task.geometry;
  const ImageShape& image = g.imageShape;
  for (PageFigure& f : task.figures) {
    // A page of its own size: the pixels of its image's box, whose lowest
    // row holds the dot rows above the box's bottom edge.
    PixelBox box = g.windowed ? FigurePixels(f, g.imageTop + g.imageHeight, s.xFactor, s.yFactor, image.rows)
                              : FigurePixels(f, g.rows, s.xFactor, s.yFactor, image.rows);
    box.left -= g.LeftPixels();
    // The position is stored unclipped and may be negative; the painters clip it themselves.
    f.pixelLeft = box.left;
    f.pixelTop = box.top;
    // A figure wholly off the image shows nothing.
    if (box.left >= image.columns || box.top >= image.rows ||
        int64_t{box.left} + box.width <= 0 || int64_t{box.top} + box.height <= 0)
      continue;
    // Checked before the cache is asked, so no pixels are made for a size that is not allowed.
    if (!figures::RasterSizeAllowed(box.width, box.height)) {
      WarnNotDrawn(task, f, "it is larger than a figure may be (" + std::to_string(box.width) + " by " +
                          std::to_string(box.height) + " pixels)");
      continue;
    }
    const bool postScript = IsPostScript(f);
    if (postScript && s.noGhostscript != 0) {
      WarnNotDrawn(task, f, "PostScript figures are not drawn without Ghostscript");
      continue;
    }
    // A picture's bounding box stays zero in the key, since MakePicture ignores it; for PostScript
    // the box selects what is drawn and so must tell entries apart.
    figures::FigureKey key{f.path, box.width, box.height, 0, 0, 0, 0};
    if (postScript) key.llx = f.llx, key.lly = f.lly, key.urx = f.urx, key.ury = f.ury;
    const figures::CachedFigure made =
        Pass2.figureCache->Get(key, [&](figures::Raster& out, std::string& error) {
          return postScript ? MakePostScript(f, box.width, box.height, out, error)
                            : MakePicture(f.path, box.width, box.height, out, error);
        });
    if (made.raster == nullptr) {
      WarnNotDrawn(task, f, made.error);
      continue;
    }
    // A page holds its figures until it is written, outside the cache's
    // budget should the cache let them go: a page's figures together stay
    // within that budget too.
    if (task.figureBytes + made.raster->Bytes() > budget::FigureCacheBytes) {
      WarnNotDrawn(task, f, "the page's figures would take more than " +
                          std::to_string(budget::FigureCacheBytes >> 20) + " MB");
      continue;
    }
    // Counted for each figure, so a raster used twice on a page counts twice although it is
    // shared.
    task.figureBytes += made.raster->Bytes();
    f.raster = made.raster;
  }
}

// A second call on the same thread destroys the output made before, so a pointer from an earlier
// call must no longer be used.
ImageOutput* FigureCompositingOutput(ImageOutput* out) {
  thread_local std::unique_ptr<FigureCompositing> made;
  made = std::make_unique<FigureCompositing>(out);
  compositing = made.get();
  return made.get();
}

// Acts on the calling thread's output only, and does nothing on a thread that has made none.
void SetPaintedFigures(const std::vector<PageFigure>* figures) {
  if (compositing != nullptr) compositing->SetFigures(figures);
}

void CompositeFiguresRgba(const PageTask& task, int columns, int rows, std::vector<uint8_t>& rgba) {
  // Each figure goes under what the canvas already holds, earlier figures included, so on
  // transparent pixels the first in the list ends up on top.
  for (const PageFigure& f : task.figures) {
    if (f.raster == nullptr) continue;
    const figures::Raster& r = *f.raster;
    const int x0 = std::max(0, f.pixelLeft), x1 = std::min(columns, f.pixelLeft + r.width);
    const int y0 = std::max(0, f.pixelTop), y1 = std::min(rows, f.pixelTop + r.height);
    for (int y = y0; y < y1; ++y) {
      uint8_t* page = rgba.data() + (static_cast<size_t>(y) * columns) * 4;
      const uint8_t* fig = r.rgba.data() + (static_cast<size_t>(y - f.pixelTop) * r.width) * 4;
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = page + static_cast<size_t>(x) * 4;
        const uint8_t* q = fig + static_cast<size_t>(x - f.pixelLeft) * 4;
        const int fa = q[3];
        if (fa == 0) continue;
        if (p[3] == 255) {
          // The figure over white, then the page's pixel over it, as ink
          // darkens what lies under it.
          for (int c = 0; c < 3; ++c) {
            // Black at alpha 128 gives under = 127: a white page pixel becomes 127, while a black
            // one stays 0, so the ink remains readable over the figure.
            const int under = 255 - ((255 - q[c]) * fa + 127) / 255;
            p[c] = static_cast<uint8_t>((p[c] * under + 127) / 255);
          }
        } else {
          // A transparent page: its pixel over the figure.
          const double pa = p[3] / 255.0, qa = fa / 255.0;
          // fa is not 0 here, so a is above 0 and the division below is sound. Where the page is
          // fully transparent, the pixel becomes the figure's own colour and alpha.
          const double a = pa + qa * (1 - pa);
          for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(std::lround((p[c] * pa + q[c] * qa * (1 - pa)) / a));
          p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
      }
    }
  }
}

}  // namespace pass2
