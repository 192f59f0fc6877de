// The "gf" font type: METAFONT's generic font files.
#include "drivers/gf.h"
#include "drivers/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"
#include "base/byte_cursor.h"
#include "base/report.h"
#include "base/trailer.h"
#include "drivers/font_file.h"
#include "drivers/gf_opcodes.h"

namespace {

// Opcodes the driver names.
constexpr int kBoc = 67;
constexpr int kBoc1 = 68;
constexpr int kNewRow0 = 74;
constexpr int kCharLoc = 245;
constexpr int kCharLoc0 = 246;
constexpr int kPre = 247;
constexpr int kPost = 248;
constexpr int kPostPost = 249;
constexpr int kGfId = 131;

// Classes of GF_TYPE the driver acts on.
constexpr int kClassSpecial = 8;  // xxx1 to xxx4
constexpr int kClassYyy = 9;
constexpr int kClassMax = 16;

// Limits on one character's box after clipping: the glyph budget
// (base/budgets.h). Larger boxes are refused rather than allocated.
constexpr int64_t kMaxSide = budget::MaxGlyphSide;
constexpr int64_t kMaxBoxBytes = budget::MaxGlyphBytes;

struct GfLocator {
  int32_t dx, dy;      // escapements, pixels * 2^16
  int32_t tfmWidth;    // fix_word
  int32_t bocOffset;   // file offset of the BOC, -1 for no character
};

// The private record of a GF font. The character data keeps its file
// offsets: byte f of the file is charData[f - dataStart] for dataStart <= f
// < dataEnd, and charData[dataEnd - dataStart] is a post byte that stops a
// character program running off the end.
struct GfDetails {
  uint8_t* charData;
  int32_t dataStart;  // end of the preamble
  int32_t dataEnd;    // the postamble's pointer p
  int32_t minM, maxM, minN, maxN;  // font-wide bounds
  GfLocator locators[256];
};

struct Box {
  int64_t minM, maxM, minN, maxN;
};

// Shared by all GF fonts while one character is drawn.
uint8_t* buildRaster = nullptr;
size_t buildCapacity = 0;
Box charBox;  // the BOC's box clipped to the font-wide bounds
Box inkBox;   // where black was painted; maxM is one past the rightmost pixel

// kHighBits[k]: the k most significant bits of a byte; kLowBits[k]: the
// 8 - k least significant bits.
constexpr uint8_t kHighBits[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
constexpr uint8_t kLowBits[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// A warning line saying what is wrong, then the fatal report on the file.
[[noreturn]] void BadGfFile(const char* path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void BadGfFile(const char* path, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(0, 0, format, args);
  va_end(args);
  ReportFatal(0, "bad GF file \"%s\"", path);
}

// A read that ran past the end of its buffer is fatal for the file.
inline void CheckRead(const ByteCursor& cur, const char* path, const char* overrun) {
  if (!cur.Ok()) BadGfFile(path, "%s", overrun);
}

constexpr const char* kProgramOverrun = "GF character program runs past the character data";
constexpr const char* kPostambleOverrun = "GF postamble runs past its post_post";

// A cursor at the BOC that a locator or back pointer names.
ByteCursor BocCursor(const GfDetails* gd, int64_t offset, const char* path) {
  if (offset < gd->dataStart || offset >= gd->dataEnd)
    BadGfFile(path, "GF character offset %lld is outside the character data",
              static_cast<long long>(offset));
  return ByteCursor(gd->charData, static_cast<size_t>(gd->dataEnd - gd->dataStart) + 1,
                    static_cast<size_t>(offset - gd->dataStart));
}

// Sets the bits of columns a to b - 1 (a < b) of a build-raster row.
inline void SetBits(uint8_t* row, int64_t a, int64_t b) {
  int64_t first = a >> 3;
  int64_t last = (b - 1) >> 3;
  uint8_t head = kLowBits[a & 7];
  uint8_t tail = kHighBits[((b - 1) & 7) + 1];
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last - first > 1) memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  row[last] |= tail;
}

enum class Drawn { kNone, kEmpty, kRaster };

// Copies the inkBox part of the build raster into a new raster of newoff
// bytes per row. Columns that lie beyond the build raster's rows (the blank
// column after a black pixel in the box's last column) arrive as 0.
uint8_t* copyit(int64_t oldoff, int64_t newoff) {
  int64_t height = inkBox.maxN - inkBox.minN + 1;
  auto* raster = static_cast<uint8_t*>(malloc(static_cast<size_t>(height * newoff)));
  if (raster == nullptr) return nullptr;
  // The ink is at most one column wider than the build raster's rows.
  if (newoff > oldoff + 1) Panic("gffont copyit oldoff < newoff");

  int64_t column = inkBox.minM - charBox.minM;
  int s = static_cast<int>(column & 7);
  int64_t byteOffset = column >> 3;
  int64_t avail = oldoff - byteOffset;  // source bytes from the first column on
  const uint8_t* src = buildRaster + (charBox.maxN - inkBox.maxN) * oldoff + byteOffset;
  uint8_t* dst = raster;

  if (s == 0 && byteOffset == 0 && newoff == oldoff) {
    memcpy(dst, src, static_cast<size_t>(height * newoff));
    return raster;
  }
  int64_t whole = std::min(newoff, avail);
  for (int64_t row = 0; row < height; ++row, src += oldoff, dst += newoff) {
    if (s == 0) {
      memcpy(dst, src, static_cast<size_t>(whole));
    } else {
      for (int64_t j = 0; j < whole; ++j) {
        unsigned next = j + 1 < avail ? src[j + 1] : 0u;
        dst[j] = static_cast<uint8_t>((src[j] << s) | (next >> (8 - s)));
      }
    }
    if (whole < newoff) memset(dst + whole, 0, static_cast<size_t>(newoff - whole));
  }
  return raster;
}

// Runs one character program (cursor just after the BOC's code and back
// pointer) in the build raster. Paint, skip and new-row commands that reach
// outside charBox leave no ink: their pixels are dropped. Without `keep`
// (a font opened for metrics only) the ink box is all that is wanted: no
// raster is made and *result stays null.
Drawn drawchar(ByteCursor& cur, bool shortForm, const GfDetails* gd, const char* path,
               int32_t code, bool keep, uint8_t** result) {
  Box boc;
  if (shortForm) {
    int64_t delM = cur.Unsigned(1);
    boc.maxM = cur.Unsigned(1);
    int64_t delN = cur.Unsigned(1);
    boc.maxN = cur.Unsigned(1);
    boc.minM = boc.maxM - delM;
    boc.minN = boc.maxN - delN;
  } else {
    boc.minM = cur.Signed(4);
    boc.maxM = cur.Signed(4);
    boc.minN = cur.Signed(4);
    boc.maxN = cur.Signed(4);
  }
  CheckRead(cur, path, kProgramOverrun);
  charBox.minM = std::max<int64_t>(boc.minM, gd->minM);
  charBox.minN = std::max<int64_t>(boc.minN, gd->minN);
  charBox.maxM = std::min<int64_t>(boc.maxM, gd->maxM);
  charBox.maxN = std::min<int64_t>(boc.maxN, gd->maxN);
  if (charBox.minM > charBox.maxM || charBox.minN > charBox.maxN) return Drawn::kEmpty;

  int64_t cols = charBox.maxM - charBox.minM + 1;
  int64_t rows = charBox.maxN - charBox.minN + 1;
  int64_t oldoff = (cols + 7) / 8;
  if (cols > kMaxSide || rows > kMaxSide || oldoff * rows > kMaxBoxBytes)
    BadGfFile(path, "GF character %d is too large (%lld by %lld pixels)", code,
              static_cast<long long>(cols), static_cast<long long>(rows));
  size_t need = static_cast<size_t>(oldoff * rows);
  if (buildCapacity < need) {
    free(buildRaster);
    buildRaster = static_cast<uint8_t*>(malloc(need));
    if (buildRaster == nullptr) {
      buildCapacity = 0;
      return Drawn::kNone;
    }
    buildCapacity = need;
  }
  bool larger = buildCapacity > need;
  memset(buildRaster, 0, need);

  inkBox = {charBox.maxM + 1, charBox.minM - 1, charBox.maxN + 1, charBox.minN - 1};
  int64_t m = boc.minM;
  int64_t n = boc.maxN;
  bool black = false;
  bool rowBlack = false;
  if (m == charBox.minM && n == charBox.maxN) {
    const uint8_t* colp = buildRaster + (charBox.maxN - n) * oldoff + ((m - charBox.minM) >> 3);
    if (colp != buildRaster) Panic("gffont drawchar colp != buildraster");
  }

  auto finishRow = [&] {
    if (rowBlack) {
      inkBox.minN = std::min(inkBox.minN, n);
      inkBox.maxN = std::max(inkBox.maxN, n);
      rowBlack = false;
    }
  };

  for (;;) {
    int op = static_cast<int>(cur.Unsigned(1));
    int len = GF_OpLen[op];
    if (len < 0 || len > 4) Panic("gffont drawchar GF_OpLen(%d) = %d", op, len);
    int64_t d = cur.Unsigned(len);
    CheckRead(cur, path, kProgramOverrun);
    int type = GF_TYPE[op];
    if (type < 0 || type > kClassMax) Panic("gffont drawchar GF_TYPE(%d) = %d", op, type);
    switch (type) {
      case 0:  // paint_0 to paint_63
        d = op;
        [[fallthrough]];
      case 1:  // paint1 to paint3
        if (d > 0 && black && n >= charBox.minN && n <= charBox.maxN) {
          int64_t a = std::max(m, charBox.minM);
          int64_t b = std::min(m + d, charBox.maxM + 1);
          if (a < b) {
            rowBlack = true;
            inkBox.minM = std::min(inkBox.minM, a);
            inkBox.maxM = std::max(inkBox.maxM, b);
            SetBits(buildRaster + (charBox.maxN - n) * oldoff, a - charBox.minM, b - charBox.minM);
          }
        }
        m += d;
        black = !black;
        break;
      case 4:  // eoc
        finishRow();
        goto done;
      case 5:  // skip0
      case 6:  // skip1 to skip3
        finishRow();
        n -= d + 1;
        m = boc.minM;
        black = false;
        break;
      case 7:  // new_row_k
        finishRow();
        n -= 1;
        m = boc.minM + (op - kNewRow0);
        black = true;
        break;
      case kClassSpecial:
        cur.Skip(static_cast<size_t>(d));  // an overrun shows at the next opcode
        break;
      case kClassYyy:
      case 10:  // no_op
        break;
      default:
        ReportWarning("unexpected GF opcode %d", op);
        ReportFatal(0, "bad GF file \"%s\"", path);
    }
  }
done:
  if (inkBox.minM > inkBox.maxM) return Drawn::kEmpty;
  if (inkBox.minN > inkBox.maxN) Panic("gffont min>max: n but not m");
  if (!keep) return Drawn::kRaster;

  int64_t newoff = (inkBox.maxM - inkBox.minM + 1 + 7) / 8;
  if (!larger && inkBox.minN == charBox.minN && inkBox.maxN == charBox.maxN &&
      newoff == oldoff && inkBox.minM == charBox.minM) {
    *result = buildRaster;
    buildRaster = nullptr;
    buildCapacity = 0;
    return Drawn::kRaster;
  }
  *result = copyit(oldoff, newoff);
  return *result == nullptr ? Drawn::kNone : Drawn::kRaster;
}

// A file that cannot be read, or memory that runs out at open.
void ReportTrouble(const Font* font) {
  ReportError(0, -1, "trouble reading \"%s\"", font->path);
  errno = 0;
}

int gf_open_bytes(Font* font, const uint8_t* data, size_t size) {
  GfDetails* gd = nullptr;
  enum class Failure { kMessage, kSystem, kQuiet };

  auto fail = [&](Failure kind, const char* message) {
    if (kind == Failure::kMessage) {
      RefuseFontFile(font, "GF", PathQuotes::kQuoted, message);
    } else if (kind == Failure::kSystem) {
      ReportTrouble(font);
    }
    int saved = errno;
    if (gd != nullptr) free(gd->charData);
    free(gd);
    font->details = nullptr;
    errno = saved;
    return -1;
  };

  if (size < 50) return fail(Failure::kMessage, "file is too short");
  if (data[0] != kPre) return fail(Failure::kMessage, "file does not begin with PRE");
  if (data[1] != kGfId) ReportWarning("Warning: strange GF id (%d) in \"%s\"", data[1], font->path);
  int32_t dataStart = data[2] + 3;

  int64_t postOffset, postPostOffset;
  if (FindGfPostamble(data, size, &postOffset, &postPostOffset) != 0)
    return fail(Failure::kMessage, "cannot find postamble");
  // The trailer lies after post_post, so the postamble is inside the file.
  const uint8_t* post = data + postOffset;
  size_t postLength = static_cast<size_t>(postPostOffset - postOffset + 1);
  if (post[0] != kPost) return fail(Failure::kMessage, "no GF_POST at postamble");
  if (post[postLength - 1] != kPostPost)
    return fail(Failure::kMessage, "no GF_POSTPOST after postamble");

  gd = static_cast<GfDetails*>(calloc(1, sizeof *gd));
  if (gd == nullptr) return fail(Failure::kSystem, nullptr);
  ByteCursor cur(post, postLength, 1);
  int32_t p = cur.Signed(4);
  font->fileDesignSize = cur.Signed(4);
  font->checksum = cur.Unsigned(4);
  font->hppp = cur.Signed(4);
  font->vppp = cur.Signed(4);
  for (int32_t* bound : {&gd->minM, &gd->maxM, &gd->minN, &gd->maxN}) *bound = cur.Signed(4);
  CheckRead(cur, font->path, kPostambleOverrun);
  if (p < dataStart || p > postOffset)
    BadGfFile(font->path, "GF postamble pointer %d is outside the character data", p);
  gd->dataStart = dataStart;
  gd->dataEnd = p;

  for (GfLocator& loc : gd->locators) loc.bocOffset = -1;
  int lowest = 256, highest = -1;
  for (;;) {
    int op = static_cast<int>(cur.Unsigned(1));
    CheckRead(cur, font->path, kPostambleOverrun);
    if (op == kPostPost) break;
    GfLocator loc;
    int code;
    if (op == kCharLoc) {
      code = static_cast<int>(cur.Unsigned(1));
      loc.dx = cur.Signed(4);
      loc.dy = cur.Signed(4);
    } else if (op == kCharLoc0) {
      code = static_cast<int>(cur.Unsigned(1));
      loc.dx = static_cast<int32_t>(cur.Unsigned(1) * 65536);
      loc.dy = 0;
    } else {
      ReportWarning("I do not understand %d here", op);
      return fail(Failure::kMessage, "unexpected opcode in postamble");
    }
    loc.tfmWidth = cur.Signed(4);
    loc.bocOffset = cur.Signed(4);
    CheckRead(cur, font->path, kPostambleOverrun);
    gd->locators[code] = loc;
    lowest = std::min(lowest, code);
    highest = std::max(highest, code);
  }

  // dataStart <= p <= postOffset: the character data lies inside the file.
  size_t dataLength = static_cast<size_t>(p - dataStart);
  gd->charData = static_cast<uint8_t*>(malloc(dataLength + 1));
  if (gd->charData == nullptr) return fail(Failure::kSystem, nullptr);
  memcpy(gd->charData, data + dataStart, dataLength);
  gd->charData[dataLength] = kPost;
  font->details = gd;

  if (highest < lowest) {
    lowest = 0;
    highest = -1;
  }
  if (SetGlyphRange(font, lowest, highest + 1) != 0) return fail(Failure::kQuiet, nullptr);
  return 0;
}

int gf_open(Font* font, int fd) { return OpenFromFile(font, fd, gf_open_bytes, ReportTrouble); }

int gf_getgly(Font* font, int lo, int hi) {
  const auto* gd = static_cast<const GfDetails*>(font->details);
  const char* path = font->path;
  for (int c = lo; c < hi; ++c) {
    const GfLocator& loc = gd->locators[c];
    if (loc.bocOffset == -1) continue;

    // Find the BOC of c, following back pointers past other characters
    // with the same code modulo 256.
    int64_t offset = loc.bocOffset;
    bool shortForm = false;
    ByteCursor cur = BocCursor(gd, offset, path);
    for (;;) {
      int op = static_cast<int>(cur.Unsigned(1));
      CheckRead(cur, path, kProgramOverrun);
      while (GF_TYPE[op] == kClassSpecial || GF_TYPE[op] == kClassYyy) {
        if (GF_TYPE[op] == kClassSpecial) {
          int len = GF_OpLen[op];
          if (len < 1 || len > 4) Panic("gf_getgly GF_OpLen(%d) = %d", op, len);
          cur.Skip(cur.Unsigned(len));
        } else {
          cur.Skip(4);
        }
        op = static_cast<int>(cur.Unsigned(1));
        CheckRead(cur, path, kProgramOverrun);
      }
      int32_t stored;
      int64_t back = -1;
      if (op == kBoc) {
        stored = cur.Signed(4);
        back = cur.Signed(4);
        shortForm = false;
      } else if (op == kBoc1) {
        stored = static_cast<int32_t>(cur.Unsigned(1));
        shortForm = true;
      } else {
        ReportWarning("GF code %d; I expected BOC", op);
        ReportFatal(0, "bad GF file \"%s\"", path);
      }
      CheckRead(cur, path, kProgramOverrun);
      if (stored == c) break;
      if ((stored & 255) != c) {
        ReportWarning("%d != %d mod 256", stored, c);
        ReportFatal(0, "Bad GF file \"%s\"", path);
      }
      if (back == -1) goto absent;
      // Back pointers lead to earlier BOCs; demanding that keeps a
      // malformed chain from going round for ever.
      if (back >= offset)
        BadGfFile(path, "GF back pointer %lld does not lead to an earlier BOC",
                  static_cast<long long>(back));
      offset = back;
      cur = BocCursor(gd, offset, path);
    }

    {
      Glyph* g = GlyphSlot(font, c);
      g->flags = GLYPH_VALID;
      g->dx = loc.dx;
      g->dy = loc.dy;
      g->tfmWidth = loc.tfmWidth;
      uint8_t* raster = nullptr;
      const bool keep = (font->flags & FONT_RASTERS) != 0;
      switch (drawchar(cur, shortForm, gd, path, c, keep, &raster)) {
        case Drawn::kNone:
          return -1;
        case Drawn::kEmpty:
          g->height = g->width = g->yOrigin = g->xOrigin = 0;
          g->raster = nullptr;
          break;
        case Drawn::kRaster:
          if (-inkBox.minM > INT32_MAX)
            BadGfFile(path, "GF character %d lies too far left", c);
          g->height = static_cast<int32_t>(inkBox.maxN - inkBox.minN + 1);
          g->width = static_cast<int32_t>(inkBox.maxM - inkBox.minM + 1);
          g->yOrigin = static_cast<int32_t>(inkBox.maxN);
          g->xOrigin = static_cast<int32_t>(-inkBox.minM);
          g->raster = raster;
          break;
      }
      g->rotation = 0;
    }
  absent:;
  }
  return 0;
}

// Every GF glyph with a shape got its raster from gf_getgly.
int gf_rasterise(Font* font, int lo, int hi) { Panic("gf_rasterise(%s, %d, %d)", font->path, lo, hi); }

void gf_free(Font* font) {
  auto* gd = static_cast<GfDetails*>(font->details);
  if (gd != nullptr) {
    free(gd->charData);
    free(gd);
  }
  font->details = nullptr;
}

}  // namespace

int FindGfPostamble(const uint8_t* data, size_t size, int64_t* postOffset,
                    int64_t* postPostOffset) {
  Trailer trailer;
  if (!FindTrailer(data, size, kGfId, &trailer)) return -1;
  int64_t post = trailer.pointer;
  int64_t postPost = trailer.idOffset - 5;
  // The post byte must come before post_post for the postamble to exist.
  if (post >= postPost) return -1;
  *postOffset = post;
  *postPostOffset = postPost;
  return 0;
}

size_t GfBuildRasterCapacity() { return buildCapacity; }

void GfReleaseBuildRaster() {
  free(buildRaster);
  buildRaster = nullptr;
  buildCapacity = 0;
}

const FontOps GfOps = {"gf", FontFallback::kNone, 1.0, gf_open, gf_open_bytes,
                       gf_getgly, gf_rasterise, gf_free};
