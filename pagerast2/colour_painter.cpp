// The colour painter. A page is painted a strip of dot rows at a time,
// bottom first as its records come: each dot of the strip holds the rank
// of the highest ink covering it (0: none), and every yFactor rows of the
// strip are then reduced to a row of pixels.
#include "pagerast2/colour_painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstring>

#include "base/budgets.h"
#include "pagerast2/figure_compositing.h"
#include "pagestream/format.h"

namespace pass2 {

namespace {

// What painting a page in colour holds: its RGBA pixels, the encoder's
// rows of them (twice: filtered and chosen), the strip.
int64_t ColourPainterBytes(const ColourGeometry& g) {
  const int64_t pixels = int64_t{g.columns} * g.rows;
  return 4 * pixels + 2 * (pixels * 4 + g.rows) + int64_t{120 + 255} * g.outputWidth * g.xFactor * 2;
}

// Pages painted in colour at once, by threads that may be many more: as
// many as the painting's memory allows (at least one), each with pixels
// and an encoder from a pool of that many, kept from page to page.
class ColourPainting {
 public:
  struct Work {
    ColourCanvas canvas;
    std::unique_ptr<ColourEncoder, void (*)(ColourEncoder*)> encoder{NewColourEncoder(), DeleteColourEncoder};
  };

  explicit ColourPainting(const ColourGeometry& g) {
    int64_t allowed = budget::PaintingBytes / std::max<int64_t>(1, ColourPainterBytes(g));
    if (allowed < 1) allowed = 1;
    std::unique_lock<std::mutex> hold(lock_);
    while (inFlight_ >= allowed) freed_.wait(hold);
    ++inFlight_;
    if (idle_.empty()) {
      work_ = std::make_unique<Work>();
    } else {
      work_ = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  ~ColourPainting() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      --inFlight_;
      idle_.push_back(std::move(work_));
    }
    freed_.notify_one();
  }
  Work& work() { return *work_; }

 private:
  std::unique_ptr<Work> work_;
  static inline std::mutex lock_;
  static inline std::condition_variable freed_;
  static inline int64_t inFlight_ = 0;
  static inline std::vector<std::unique_ptr<Work>> idle_;
};


// An object to paint: its lowest page row, its box, its glyph raster (null
// for a rule) and the rank of its ink.
struct Piece {
  int64_t bottom;
  int32_t column, height, width;
  const uint8_t* raster;
  uint16_t rank;
};

// Ranks put the page's inks in drawing order: (layer, colour) pairs in
// order, from 1. A page of more inks than ranks shares the last among the
// highest.
constexpr size_t kMaxRank = 65535;

struct RankedInks {
  std::vector<uint32_t> rgb;         // by rank (0 unused)
  std::vector<uint16_t> changeRank;  // of each ink change of the page
  uint16_t defaultRank = 1;          // of the default ink in layer 0
};

uint64_t InkKey(uint32_t layer, uint32_t colour) { return uint64_t{layer} << 32 | colour; }

void RankInks(const PageColours& colours, uint32_t defaultInk, RankedInks& ranked) {
  std::vector<uint64_t> keys;
  keys.reserve(colours.inks.size() + 1);
  keys.push_back(InkKey(0, 0));
  for (const InkChange& change : colours.inks) keys.push_back(InkKey(change.layer, change.colour));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const auto rankOf = [&](uint64_t key) {
    const size_t at = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    return static_cast<uint16_t>(at + 1 < kMaxRank ? at + 1 : kMaxRank);
  };
  ranked.rgb.assign(std::min(keys.size(), kMaxRank) + 1, 0);
  for (const uint64_t key : keys) {
    const auto colour = static_cast<uint32_t>(key);
    // The reader checked every colour number against the page's table.
    ranked.rgb[rankOf(key)] = colour == 0 ? defaultInk : colours.table[colour - 1];
  }
  ranked.changeRank.clear();
  for (const InkChange& change : colours.inks) ranked.changeRank.push_back(rankOf(InkKey(change.layer, change.colour)));
  ranked.defaultRank = rankOf(InkKey(0, 0));
}

// The page's objects in the order of its records (lowest first), with
// their inks.
void CollectPieces(const PageTask& task, const RankedInks& ranked, int32_t pageRows, std::vector<Piece>& pieces) {
  pieces.clear();
  const uint32_t* words = task.words.data();
  const auto pairs = static_cast<uint32_t>(task.words.size() / 2);
  const std::vector<InkChange>& changes = task.colours.inks;
  size_t glyph = 0, change = 0;
  uint16_t rank = ranked.defaultRank;
  int64_t row = pageRows;
  const auto inkAt = [&](uint32_t pair) {
    while (change < changes.size() && changes[change].pair <= pair) rank = ranked.changeRank[change++];
  };
  const auto addPiece = [&](const pagestream::Rule& r) {
    if (r.height <= 0 || r.width <= 0) return;
    pieces.push_back(Piece{row, r.column, r.height, r.width, nullptr, rank});
  };
  const auto addRule = [&](uint32_t word) { addPiece(pagestream::DecodeRule(word)); };
  // A version 3 stream writes a rule as a character's pair, its column in the yx word.
  const bool wide = Pass2.streamVersion == pagestream::WideVersion;
  for (uint32_t i = 0; i < pairs; ++i) {
    inkAt(i);
    const uint32_t yx = words[2 * i], fcp = words[2 * i + 1];
    if (yx != pagestream::Escape && wide && pagestream::IsWideRuleWord(fcp)) {
      row -= pagestream::YxRow(yx);
      addPiece(pagestream::DecodeWideRule(yx, fcp));
    } else if (yx != pagestream::Escape) {
      row -= pagestream::YxRow(yx);
      if (glyph >= task.glyphs.size()) continue;
      const PageGlyph& g = task.glyphs[glyph++];
      if (g.raster == nullptr || g.height <= 0 || g.width <= 0) continue;
      pieces.push_back(Piece{row, pagestream::YxColumn(yx), g.height, g.width, g.raster, rank});
    } else if (!pagestream::StartsAdvanceOrEnd(fcp)) {
      addRule(fcp);
    } else {
      const int64_t n = pagestream::AdvanceRows(fcp);
      if (++i == pairs) break;
      const uint32_t word = words[2 * i + 1];
      if (word == pagestream::EndOfPageWord) break;
      row -= n;
      inkAt(i);
      addRule(word);
    }
  }
}

// A strip of dot rows: row 0 is the strip's lowest page row, `bottom`.
// Beside the ranks, a bit a dot says whether any ink covers it (the most
// significant bit leftmost), so that a pixel's inked dots are counted a
// row of them at a time and pixels of no ink are passed over at once.
//
// Most of a page of several inks is one ink at a time. Each block of the
// strip, a row of output pixels by kBlockPixels of them, knows the lowest
// and highest rank of the pieces that reach it; ranks are painted, and
// read, only in blocks where those differ. A pixel of any other block is
// of its block's one ink.
constexpr int kBlockPixels = 8;

struct Strip {
  std::vector<uint16_t> dots;  // rows x width ranks, painted in blocks of mixed inks only
  std::vector<uint8_t> bits;   // rows x stride bytes, 8 spare bytes at each row's end
  std::vector<uint8_t> any;    // stride bytes: a pixel row's bits together while it is reduced
  std::vector<int32_t> low, high;  // per row: the columns that may hold ink, low to high inclusive
  std::vector<uint16_t> lowRank, highRank;  // per block, pixel rows by blocks across
  int rows = 0, width = 0, xFactor = 1, yFactor = 1, blockDots = kBlockPixels, blocks = 0;
  size_t stride = 0;
  int64_t bottom = 0;

  bool Fits(int r, int w, int xf, int yf) const { return rows == r && width == w && xFactor == xf && yFactor == yf; }
  void Shape(int r, int w, int xf, int yf) {
    rows = r;
    width = w;
    xFactor = xf;
    yFactor = yf;
    blockDots = kBlockPixels * xf;
    blocks = (w + blockDots - 1) / blockDots;
    stride = (static_cast<size_t>(w) + 7) / 8 + 8;
    dots.assign(static_cast<size_t>(r) * static_cast<size_t>(w), 0);
    bits.assign(static_cast<size_t>(r) * stride, 0);
    any.assign(stride, 0);
    low.assign(static_cast<size_t>(r), INT32_MAX);
    high.assign(static_cast<size_t>(r), -1);
    const size_t blockCount = static_cast<size_t>(r / yf) * static_cast<size_t>(blocks);
    lowRank.assign(blockCount, UINT16_MAX);
    highRank.assign(blockCount, 0);
  }
  uint16_t* Row(int r) { return dots.data() + static_cast<size_t>(r) * static_cast<size_t>(width); }
  uint8_t* BitRow(int r) { return bits.data() + static_cast<size_t>(r) * stride; }
  size_t Block(int r, int32_t column) const {
    return static_cast<size_t>(r / yFactor) * static_cast<size_t>(blocks) + static_cast<size_t>(column / blockDots);
  }
  bool Mixed(size_t block) const { return lowRank[block] != highRank[block]; }
  void Mark(int r, int32_t from, int32_t to) {
    low[static_cast<size_t>(r)] = std::min(low[static_cast<size_t>(r)], from);
    high[static_cast<size_t>(r)] = std::max(high[static_cast<size_t>(r)], to);
  }
  // Forgets the inks of the blocks of pixel row `group`.
  void ForgetInks(int group) {
    const auto at = static_cast<size_t>(group) * static_cast<size_t>(blocks);
    std::fill_n(lowRank.begin() + static_cast<ptrdiff_t>(at), blocks, UINT16_MAX);
    std::fill_n(highRank.begin() + static_cast<ptrdiff_t>(at), blocks, uint16_t{0});
  }
  // Clears what was painted and not yet reduced, for the next strip.
  void Clear() {
    for (int r = 0; r < rows; ++r) {
      const auto i = static_cast<size_t>(r);
      if (high[i] >= low[i]) {
        std::fill(Row(r) + low[i], Row(r) + high[i] + 1, uint16_t{0});
        std::fill(BitRow(r) + low[i] / 8, BitRow(r) + high[i] / 8 + 1, uint8_t{0});
      }
      low[i] = INT32_MAX;
      high[i] = -1;
    }
    for (int group = 0; group < rows / yFactor; ++group) ForgetInks(group);
  }
};

// The strip rows and columns of a piece, clipped to the strip and page.
struct PieceSpan {
  int64_t top, from, to;
  int32_t left, right;  // right exclusive
  bool Empty() const { return from > to || left >= right; }
};

PieceSpan SpanOf(const Piece& p, const Strip& strip) {
  const int64_t top = p.bottom - p.height + 1;
  const int64_t stripTop = strip.bottom - strip.rows + 1;
  return PieceSpan{top, std::max({top, stripTop, int64_t{0}}),  // no row above the page's first
                   std::min(p.bottom, strip.bottom), std::max(p.column, 0), std::min(p.column + p.width, strip.width)};
}

// Notes a piece's rank in the blocks it reaches.
void MarkPieceInk(const Piece& p, Strip& strip) {
  const PieceSpan s = SpanOf(p, strip);
  if (s.Empty()) return;
  const int firstGroup = static_cast<int>(strip.bottom - s.to) / strip.yFactor;
  const int lastGroup = static_cast<int>(strip.bottom - s.from) / strip.yFactor;
  const int firstBlock = s.left / strip.blockDots, lastBlock = (s.right - 1) / strip.blockDots;
  for (int group = firstGroup; group <= lastGroup; ++group) {
    const size_t at = static_cast<size_t>(group) * static_cast<size_t>(strip.blocks);
    for (int b = firstBlock; b <= lastBlock; ++b) {
      const size_t k = at + static_cast<size_t>(b);
      strip.lowRank[k] = std::min(strip.lowRank[k], p.rank);
      strip.highRank[k] = std::max(strip.highRank[k], p.rank);
    }
  }
}

// Paints the rows of a piece that fall in the strip: its dots' bits, and
// in blocks of mixed inks their ranks, a dot keeping the higher of its
// rank and the piece's. The blocks know every piece of the strip first.
void PaintPiece(const Piece& p, Strip& strip) {
  const PieceSpan s = SpanOf(p, strip);
  if (s.Empty()) return;
  const int32_t left = s.left, right = s.right;
  const uint16_t rank = p.rank;
  const size_t rowBytes = (static_cast<size_t>(p.width) + 7) / 8;
  const int firstBlock = left / strip.blockDots, lastBlock = (right - 1) / strip.blockDots;
  const int32_t firstByte = left >> 3, lastByte = (right - 1) >> 3;
  const int shift = left & 7;
  const auto firstMask = static_cast<uint8_t>(0xFFu >> shift);
  const auto lastMask = static_cast<uint8_t>(0xFFu << (7 - ((right - 1) & 7)));
  const int tailDots = p.width - 8 * static_cast<int>(rowBytes - 1);  // in a glyph row's last byte
  const auto tailMask = static_cast<uint8_t>(0xFFu << (8 - tailDots));
  size_t mixedAt = SIZE_MAX;  // the blocks anyMixed was found for
  bool anyMixed = false;      // whether the piece's blocks there mix inks
  for (int64_t pageRow = s.from; pageRow <= s.to; ++pageRow) {
    const int r = static_cast<int>(strip.bottom - pageRow);
    uint16_t* dots = strip.Row(r);
    uint8_t* inked = strip.BitRow(r);
    strip.Mark(r, left, right - 1);
    const size_t rowBlocks = strip.Block(r, 0);
    if (rowBlocks != mixedAt) {  // a new pixel row of blocks
      mixedAt = rowBlocks;
      anyMixed = false;
      for (int b = firstBlock; b <= lastBlock && !anyMixed; ++b) anyMixed = strip.Mixed(rowBlocks + static_cast<size_t>(b));
    }
    if (p.raster == nullptr) {
      for (int b = firstBlock; anyMixed && b <= lastBlock; ++b) {
        if (!strip.Mixed(rowBlocks + static_cast<size_t>(b))) continue;
        const int32_t from = std::max(left, b * strip.blockDots), to = std::min(right, (b + 1) * strip.blockDots);
        for (int32_t c = from; c < to; ++c) dots[c] = std::max(dots[c], rank);
      }
      if (firstByte == lastByte) {
        inked[firstByte] |= static_cast<uint8_t>(firstMask & lastMask);
      } else {
        inked[firstByte] |= firstMask;
        std::fill(inked + firstByte + 1, inked + lastByte, uint8_t{0xFF});
        inked[lastByte] |= lastMask;
      }
      continue;
    }
    const uint8_t* bits = p.raster + static_cast<size_t>(pageRow - s.top) * rowBytes;
    // The glyph's bits, shifted to its column; those past its width or the
    // strip's are not painted.
    for (size_t k = 0; k < rowBytes; ++k) {
      unsigned v = bits[k];
      if (k + 1 == rowBytes) v &= tailMask;
      if (v == 0) continue;
      const int32_t j = firstByte + static_cast<int32_t>(k);
      if (j > lastByte) break;
      inked[j] |= static_cast<uint8_t>((v >> shift) & (j == lastByte ? lastMask : 0xFFu));
      if (shift != 0 && j < lastByte)
        inked[j + 1] |= static_cast<uint8_t>((v << (8 - shift)) & (j + 1 == lastByte ? lastMask : 0xFFu));
    }
    if (!anyMixed) continue;
    for (size_t b = 0; b < rowBytes; ++b) {
      unsigned v = bits[b];
      while (v != 0) {
        const int bit = std::countl_zero(static_cast<uint8_t>(v));
        v &= ~(0x80u >> bit);
        const int32_t c = p.column + static_cast<int32_t>(8 * b) + bit;
        if (c >= right) break;
        if (strip.Mixed(rowBlocks + static_cast<size_t>(c / strip.blockDots)) && dots[c] < rank) dots[c] = rank;
      }
    }
  }
}

struct Pixel {
  uint8_t r, g, b, a;
};

inline uint8_t Byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5);  // lround, for values above 0
}

// A pixel of mean ink (mr, mg, mb) and coverage c over the background.
Pixel Composite(ColourChoice::Background kind, uint32_t background, double mr, double mg, double mb, double c) {
  switch (kind) {
    case ColourChoice::Background::kColour: {
      const double bgR = background >> 16, bgG = (background >> 8) & 255, bgB = background & 255;
      return Pixel{Byte(bgR + (mr - bgR) * c), Byte(bgG + (mg - bgG) * c), Byte(bgB + (mb - bgB) * c), 255};
    }
    case ColourChoice::Background::kTransparentInk: return Pixel{Byte(mr), Byte(mg), Byte(mb), Byte(255 * c)};
    case ColourChoice::Background::kTransparentWhite: {
      Pixel p{Byte(255 + (mr - 255) * c), Byte(255 + (mg - 255) * c), Byte(255 + (mb - 255) * c), 255};
      if (p.r == 255 && p.g == 255 && p.b == 255) p.a = 0;
      return p;
    }
  }
  return Pixel{0, 0, 0, 0};
}

inline uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// The set bits of every byte (a pixel's dots across fit one byte).
constexpr auto kBitsOf = [] {
  std::array<uint8_t, 256> bits{};
  for (int v = 0; v < 256; ++v) bits[static_cast<size_t>(v)] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(v)));
  return bits;
}();

// Sets n pixels to one, copying those already set.
void FillPixels(Pixel* pixels, int n, const Pixel& pixel) {
  if (n <= 0) return;
  pixels[0] = pixel;
  for (int done = 1; done < n;) {
    const int more = std::min(done, n - done);
    memcpy(pixels + done, pixels, static_cast<size_t>(more) * sizeof(Pixel));
    done += more;
  }
}

// The pixels of one ink by their count of inked dots, kept per rank and
// made when a rank is first met alone in a pixel: most pixels of a page of
// several inks are of one, and their pixels are then looked up as a page
// of one ink's are. Past kMaxTables ranks, pixels are composed one by one.
class InkPixels {
 public:
  static constexpr size_t kMaxTables = 1024;

  void Start(size_t ranks, int dotsPerPixel, ColourChoice::Background kind, uint32_t background,
             const std::vector<uint32_t>* rgbOfRank, const std::vector<double>* coverage) {
    tableOf_.assign(ranks, -1);
    pixels_.clear();
    counts_ = static_cast<size_t>(dotsPerPixel) + 1;
    kind_ = kind;
    background_ = background;
    rgbOfRank_ = rgbOfRank;
    coverage_ = coverage;
  }

  // The pixel of n dots of ink `rank` (n >= 1).
  Pixel Of(unsigned rank, uint32_t n) {
    int32_t at = tableOf_[rank];
    if (at < 0) {
      const uint32_t rgb = (*rgbOfRank_)[rank];
      if (pixels_.size() >= kMaxTables * counts_)
        return Composite(kind_, background_, rgb >> 16, (rgb >> 8) & 255, rgb & 255, (*coverage_)[n]);
      at = static_cast<int32_t>(pixels_.size());
      tableOf_[rank] = at;
      for (size_t k = 0; k < counts_; ++k)
        pixels_.push_back(Composite(kind_, background_, rgb >> 16, (rgb >> 8) & 255, rgb & 255, (*coverage_)[k]));
    }
    return pixels_[static_cast<size_t>(at) + n];
  }

 private:
  std::vector<int32_t> tableOf_;  // by rank: where its pixels start, -1 before it is met
  std::vector<Pixel> pixels_;
  size_t counts_ = 1;
  ColourChoice::Background kind_ = ColourChoice::Background::kColour;
  uint32_t background_ = 0;
  const std::vector<uint32_t>* rgbOfRank_ = nullptr;
  const std::vector<double>* coverage_ = nullptr;
};

// Reduces strip rows [first, first + yFactor) to the image's row `out`,
// clearing the dots it reads for the next strip.
void ReduceRow(Strip& strip, int first, const ColourGeometry& g, ColourChoice::Background kind, uint32_t background,
               const std::vector<uint32_t>& rgbOfRank, const std::vector<double>& coverage, InkPixels& inkPixels,
               const Pixel& blank, uint8_t* out) {
  auto* pixels = reinterpret_cast<Pixel*>(out);
  FillPixels(pixels, g.columns, blank);
  int32_t low = INT32_MAX, high = -1;
  for (int r = first; r < first + g.yFactor; ++r) {
    const auto i = static_cast<size_t>(r);
    low = std::min(low, strip.low[i]);
    high = std::max(high, strip.high[i]);
  }
  if (high < low) {
    strip.ForgetInks(first / g.yFactor);
    return;
  }
  // The rows' bits together, to pass over pixels of no ink at once.
  uint8_t* any = strip.any.data();
  const int32_t firstByte = low / 8, lastByte = high / 8;
  for (int r = first; r < first + g.yFactor; ++r) {
    const auto i = static_cast<size_t>(r);
    if (strip.high[i] < strip.low[i]) continue;
    const uint8_t* row = strip.BitRow(r);
    for (int32_t j = strip.low[i] / 8; j <= strip.high[i] / 8; ++j) any[j] |= row[j];
  }
  const int lastPixel = std::min(high / g.xFactor, g.outputWidth - 1);
  const int xf = g.xFactor;
  const size_t blocks = strip.Block(first, 0);
  const int32_t lastColumn = lastPixel * xf + xf - 1;
  for (int32_t c = low; c <= lastColumn;) {
    // The next inked column at or after c.
    const uint64_t ahead = BigEndianWord(any + (c >> 3)) << (c & 7);
    if (ahead == 0) {
      c += 64 - (c & 7);
      continue;
    }
    c += std::countl_zero(ahead);
    if (c > lastColumn) break;
    const int i = c / xf;
    const int column = i * xf;
    c = column + xf;
    const uint8_t* at = strip.bits.data() + static_cast<size_t>(column >> 3);
    const int skip = column & 7;
    uint32_t n = 0;
    for (int r = first; r < first + g.yFactor; ++r) {
      const uint64_t w = BigEndianWord(at + static_cast<size_t>(r) * strip.stride);
      n += kBitsOf[static_cast<size_t>((w << skip) >> (64 - xf))];
    }
    const size_t block = blocks + static_cast<size_t>(i / kBlockPixels);
    if (!strip.Mixed(block)) {
      pixels[i] = inkPixels.Of(strip.highRank[block], n);
      continue;
    }
    // Whether the inked dots share one ink, as most do: no rank is above
    // the highest, so the ranks add up to n times the highest only when
    // every one is the highest.
    uint32_t sum = 0;
    unsigned top = 0;
    for (int r = first; r < first + g.yFactor; ++r) {
      const uint16_t* d = strip.Row(r) + column;
      for (int x = 0; x < xf; ++x) {
        const unsigned k = d[x];
        sum += k;
        top = k > top ? k : top;
      }
    }
    if (sum == n * top) {
      pixels[i] = inkPixels.Of(top, n);
    } else {
      uint32_t sr = 0, sg = 0, sb = 0;
      for (int r = first; r < first + g.yFactor; ++r) {
        const uint16_t* d = strip.Row(r) + column;
        for (int x = 0; x < xf; ++x) {
          if (d[x] == 0) continue;
          const uint32_t rgb = rgbOfRank[d[x]];
          sr += rgb >> 16;
          sg += (rgb >> 8) & 255;
          sb += rgb & 255;
        }
      }
      pixels[i] = Composite(kind, background, static_cast<double>(sr) / n, static_cast<double>(sg) / n,
                            static_cast<double>(sb) / n, coverage[n]);
    }
    for (int r = first; r < first + g.yFactor; ++r) std::fill_n(strip.Row(r) + column, xf, uint16_t{0});
  }
  for (int r = first; r < first + g.yFactor; ++r) {
    const auto i = static_cast<size_t>(r);
    if (strip.high[i] >= strip.low[i])
      std::fill(strip.BitRow(r) + strip.low[i] / 8, strip.BitRow(r) + strip.high[i] / 8 + 1, uint8_t{0});
    strip.low[i] = INT32_MAX;
    strip.high[i] = -1;
  }
  std::fill(any + firstByte, any + lastByte + 1, uint8_t{0});
  strip.ForgetInks(first / g.yFactor);
}

// A page of one ink needs no ranks: a strip of dots as bits, the most
// significant leftmost as in the band, each pixel's dots counted and its
// pixel taken from a table by the count.
struct BitStrip {
  std::vector<uint8_t> bits;  // rows x stride bytes, 8 spare bytes at each row's end
  std::vector<int32_t> low, high;  // per row: the bytes that may hold ink, inclusive
  int rows = 0, width = 0;
  size_t stride = 0;
  int64_t bottom = 0;

  void Shape(int r, int w) {
    rows = r;
    width = w;
    stride = (static_cast<size_t>(w) + 7) / 8 + 8;
    bits.assign(static_cast<size_t>(r) * stride, 0);
    low.assign(static_cast<size_t>(r), INT32_MAX);
    high.assign(static_cast<size_t>(r), -1);
  }
  uint8_t* Row(int r) { return bits.data() + static_cast<size_t>(r) * stride; }
  void Mark(int r, int32_t from, int32_t to) {
    low[static_cast<size_t>(r)] = std::min(low[static_cast<size_t>(r)], from);
    high[static_cast<size_t>(r)] = std::max(high[static_cast<size_t>(r)], to);
  }
  void Clear() {
    for (int r = 0; r < rows; ++r) {
      const auto i = static_cast<size_t>(r);
      if (high[i] >= low[i]) std::fill(Row(r) + low[i], Row(r) + high[i] + 1, uint8_t{0});
      low[i] = INT32_MAX;
      high[i] = -1;
    }
  }
};

void PaintPieceBits(const Piece& p, BitStrip& strip) {
  const int64_t top = p.bottom - p.height + 1;
  const int64_t stripTop = strip.bottom - strip.rows + 1;
  const int64_t from = std::max({top, stripTop, int64_t{0}});
  const int64_t to = std::min(p.bottom, strip.bottom);
  const int32_t left = std::max(p.column, 0);
  const int32_t right = std::min(p.column + p.width, strip.width);  // exclusive
  if (from > to || left >= right) return;
  const size_t rowBytes = (static_cast<size_t>(p.width) + 7) / 8;
  const int shift = left & 7;
  const uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (left & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFFu << (7 - ((right - 1) & 7)));
  const int32_t firstByte = left >> 3, lastByte = (right - 1) >> 3;
  for (int64_t pageRow = from; pageRow <= to; ++pageRow) {
    const int r = static_cast<int>(strip.bottom - pageRow);
    uint8_t* row = strip.Row(r);
    strip.Mark(r, firstByte, lastByte + 1);  // a shifted glyph row spills into the byte after
    if (p.raster == nullptr) {
      if (firstByte == lastByte) {
        row[firstByte] |= static_cast<uint8_t>(firstMask & lastMask);
        continue;
      }
      row[firstByte] |= firstMask;
      std::fill(row + firstByte + 1, row + lastByte, uint8_t{0xFF});
      row[lastByte] |= lastMask;
      continue;
    }
    // A glyph's column is never left of the page (its field has no sign),
    // so its bytes start at `left`; the pixels past the last are not read.
    const uint8_t* src = p.raster + static_cast<size_t>(pageRow - top) * rowBytes;
    const auto fit = static_cast<size_t>(lastByte - firstByte + 1);
    const size_t n = std::min(rowBytes, fit);
    for (size_t k = 0; k < n; ++k) {
      const uint8_t b = src[k];
      if (b == 0) continue;
      row[firstByte + static_cast<int32_t>(k)] |= static_cast<uint8_t>(b >> shift);
      if (shift != 0) row[firstByte + static_cast<int32_t>(k) + 1] |= static_cast<uint8_t>(b << (8 - shift));
    }
  }
}

// Reduces bit strip rows [first, first + yFactor) to the image's row.
void ReduceBitRow(BitStrip& strip, int first, const ColourGeometry& g, const std::vector<Pixel>& ofCount,
                  const Pixel& blank, uint8_t* out) {
  auto* pixels = reinterpret_cast<Pixel*>(out);
  std::fill(pixels, pixels + g.columns, blank);
  int32_t low = INT32_MAX, high = -1;
  for (int r = first; r < first + g.yFactor; ++r) {
    low = std::min(low, strip.low[static_cast<size_t>(r)]);
    high = std::max(high, strip.high[static_cast<size_t>(r)]);
  }
  if (high < low) return;
  const int xf = g.xFactor;
  const int firstPixel = low * 8 / xf;
  const int lastPixel = std::min((high * 8 + 7) / xf, g.outputWidth - 1);
  for (int i = firstPixel; i <= lastPixel; ++i) {
    const int column = i * xf;
    const uint8_t* at = strip.bits.data() + static_cast<size_t>(column >> 3);
    const int skip = column & 7;
    int n = 0;
    for (int r = first; r < first + g.yFactor; ++r) {
      const uint64_t w = BigEndianWord(at + static_cast<size_t>(r) * strip.stride);
      n += kBitsOf[static_cast<size_t>((w << skip) >> (64 - xf))];
    }
    if (n != 0) pixels[i] = ofCount[static_cast<size_t>(n)];
  }
}

// The pieces each strip meets, strip after strip up the page: a piece is
// taken up when the strips reach its lowest row and let go once they pass
// its highest, so that it is looked at only for the strips it lies in,
// however tall the tallest piece of the page.
class StripPieces {
 public:
  template <class Paint>
  void ForStrip(const std::vector<Piece>& pieces, int64_t stripTop, Paint paint) {
    while (next_ < pieces.size() && pieces[next_].bottom >= stripTop) active_.push_back(next_++);
    size_t kept = 0;
    for (const size_t k : active_) {
      const Piece& p = pieces[k];
      paint(p);
      if (p.bottom - p.height + 1 < stripTop) active_[kept++] = k;  // it reaches the strips above
    }
    active_.resize(kept);
  }

 private:
  size_t next_ = 0;
  std::vector<size_t> active_;
};

}  // namespace

void PaintColourPixels(const PageTask& task, const ColourChoice& choice, const ColourGeometry& g,
                       ColourCanvas& canvas) {
  thread_local RankedInks ranked;
  thread_local std::vector<Piece> pieces;
  thread_local Strip strip;
  RankInks(task.colours, choice.ink & pagestream::RgbMask, ranked);
  CollectPieces(task, ranked, g.pageRows, pieces);

  // What a pixel of no ink is, and the coverage of every dot count.
  const bool pageBackground = task.colours.hasBackground;
  const uint32_t background = pageBackground ? task.colours.background : choice.background;
  Pixel blank{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
              static_cast<uint8_t>(background), 255};
  if (!pageBackground && choice.kind == ColourChoice::Background::kTransparentInk)
    blank = Pixel{static_cast<uint8_t>(choice.ink >> 16), static_cast<uint8_t>(choice.ink >> 8),
                  static_cast<uint8_t>(choice.ink), 0};
  if (!pageBackground && choice.kind == ColourChoice::Background::kTransparentWhite) blank = Pixel{255, 255, 255, 0};
  canvas.keepAlpha = !pageBackground && choice.kind == ColourChoice::Background::kTransparentInk;
  const int dotsPerPixel = g.xFactor * g.yFactor;
  std::vector<double> coverage(static_cast<size_t>(dotsPerPixel) + 1);
  for (int n = 0; n <= dotsPerPixel; ++n) {
    const double c = choice.exactCoverage ? static_cast<double>(n) / dotsPerPixel : std::min(1.0, n * g.greyFactor / 255.0);
    coverage[static_cast<size_t>(n)] = choice.gamma == 1.0 ? c : 1 - std::pow(1 - c, choice.gamma);
  }

  const size_t rowBytes = static_cast<size_t>(g.columns) * 4;
  canvas.rgba.resize(rowBytes * static_cast<size_t>(g.rows));
  if (g.columns <= 0 || g.rows <= 0) return;
  const auto kind = pageBackground ? ColourChoice::Background::kColour : choice.kind;
  const bool oneInk = std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.rank == pieces[0].rank; });
  if (oneInk) {
    thread_local BitStrip bitStrip;
    const uint32_t rgb = pieces.empty() ? 0 : ranked.rgb[pieces[0].rank];
    std::vector<Pixel> ofCount(static_cast<size_t>(dotsPerPixel) + 1);
    for (int n = 0; n <= dotsPerPixel; ++n)
      ofCount[static_cast<size_t>(n)] = Composite(kind, background, rgb >> 16, (rgb >> 8) & 255, rgb & 255,
                                                  coverage[static_cast<size_t>(n)]);
    const int rowsPerStrip = std::max(1, 240 / g.yFactor);
    const int width = std::max(0, g.outputWidth * g.xFactor);
    if (bitStrip.rows != rowsPerStrip * g.yFactor || bitStrip.width != width)
      bitStrip.Shape(rowsPerStrip * g.yFactor, width);
    StripPieces meet;
    for (int64_t j0 = 0; j0 < g.rows; j0 += rowsPerStrip) {
      bitStrip.bottom = g.ImageBottom() - int64_t{g.yFactor} * j0;
      meet.ForStrip(pieces, bitStrip.bottom - bitStrip.rows + 1, [&](const Piece& p) { PaintPieceBits(p, bitStrip); });
      for (int jj = 0; jj < rowsPerStrip && j0 + jj < g.rows; ++jj) {
        const int64_t y = g.rows - 1 - (j0 + jj);
        ReduceBitRow(bitStrip, jj * g.yFactor, g, ofCount, blank, canvas.rgba.data() + static_cast<size_t>(y) * rowBytes);
      }
      bitStrip.Clear();
    }
    return;
  }
  // Strips of whole output rows, some 120 dot rows each: a strip a page
  // wide stays in the cache while its glyphs are painted.
  const int rowsPerStrip = std::max(1, 120 / g.yFactor);
  const int width = std::max(0, g.outputWidth * g.xFactor);
  if (!strip.Fits(rowsPerStrip * g.yFactor, width, g.xFactor, g.yFactor))
    strip.Shape(rowsPerStrip * g.yFactor, width, g.xFactor, g.yFactor);
  thread_local InkPixels inkPixels;
  thread_local std::vector<const Piece*> stripPieces;
  inkPixels.Start(ranked.rgb.size(), dotsPerPixel, kind, background, &ranked.rgb, &coverage);
  StripPieces meet;
  for (int64_t j0 = 0; j0 < g.rows; j0 += rowsPerStrip) {
    strip.bottom = g.ImageBottom() - int64_t{g.yFactor} * j0;
    stripPieces.clear();
    meet.ForStrip(pieces, strip.bottom - strip.rows + 1, [&](const Piece& p) {
      MarkPieceInk(p, strip);
      stripPieces.push_back(&p);
    });
    for (const Piece* p : stripPieces) PaintPiece(*p, strip);
    for (int jj = 0; jj < rowsPerStrip && j0 + jj < g.rows; ++jj) {
      const int64_t y = g.rows - 1 - (j0 + jj);  // the image's rows run top first
      ReduceRow(strip, jj * g.yFactor, g, kind, background, ranked.rgb, coverage, inkPixels, blank,
                canvas.rgba.data() + static_cast<size_t>(y) * rowBytes);
    }
    strip.Clear();
  }
}

bool PaintsInColour(const PageTask& task) {
  return Pass2.paintsColour && (task.colours.any || !task.figures.empty() || !Pass2.colour.IsPlain());
}

namespace {

// Keeps of each row of pixels (top first, `from` pixels wide) its
// `columns` from pixel `left` on, the rows packed one after another.
void KeepColumns(std::vector<uint8_t>& rgba, int from, int left, int columns, int rows) {
  const size_t to = static_cast<size_t>(columns) * 4, stride = static_cast<size_t>(from) * 4;
  for (size_t y = 0; y < static_cast<size_t>(rows); ++y)
    memmove(rgba.data() + y * to, rgba.data() + y * stride + static_cast<size_t>(left) * 4, to);
  rgba.resize(to * static_cast<size_t>(rows));
}

}  // namespace

void PaintColourPage(PageTask& task) {
  for (const PageNote& note : task.notes) task.log.append(task.noteText, note.begin, note.end - note.begin);
  if (task.failStatus != 0 || !task.ended) return;
  const PageGeometry& page = task.geometry;
  const ImageShape& image = page.imageShape;
  const int left = page.LeftPixels();
  // A page of its own size is painted from its image's bottom edge up (the
  // lowest pixel row holds the dot rows above it), up to its image's right
  // edge; the pixels left of the image are then dropped.
  const ColourGeometry geometry{page.rows,
                                page.columns,
                                Pass2.settings.xFactor,
                                Pass2.settings.yFactor,
                                page.outputWidth,
                                Pass2.greyFactor,
                                image.columns + left,
                                image.rows,
                                page.windowed ? page.imageTop + page.imageHeight : -1};
  ColourPainting painting(geometry);
  ColourPainting::Work& work = painting.work();
  PaintColourPixels(task, Pass2.colour, geometry, work.canvas);
  if (left > 0) KeepColumns(work.canvas.rgba, geometry.columns, left, image.columns, image.rows);
  CompositeFiguresRgba(task, image.columns, image.rows, work.canvas.rgba);
  EncodeColourImage(*work.encoder, image, work.canvas, task.image);
  task.imageEnded = true;
}

}  // namespace pass2
