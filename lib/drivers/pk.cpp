// The "pk" font type: TeX's packed font files.
//
// pk_open_bytes keeps a copy of the file (pk_open reads it and hands it
// over), checks the preamble and every packet's bounds, and indexes the
// packets by code. pk_getgly decodes packet headers into metrics;
// pk_rasterise decodes the raster data. Once every packet counted at open
// has been rasterised the file image is given back; every code with a
// packet then has its glyph, so a group loaded later has no characters.
//
// Nothing is ever read outside the file image: the scan at open checks that
// every command, packet and header lies inside the file (a packet header
// also inside its packet), and raster decoding stops at the packet's end.
#include "drivers/registry.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"
#include "base/byte_cursor.h"
#include "base/report.h"
#include "drivers/font_file.h"
#include "fonts/font.h"

namespace {

constexpr int PK_XXX1 = 240;  // 240-243: xxx1..xxx4, a 1-4 byte length and that many bytes
constexpr int PK_YYY = 244;   // 4 bytes of data
constexpr int PK_POST = 245;
constexpr int PK_NO_OP = 246;
constexpr int PK_PRE = 247;   // 248-255 are undefined
constexpr int PK_ID = 89;
constexpr int DYN_F_BITMAP = 14;

// Packet header forms, from the low three bits of the flag byte.
enum class Form { kShort, kExtended, kLong };

struct PkDirEntry {
  size_t packet;     // position of the flag byte; kNoPacket when absent
  size_t packetEnd;  // position just past the packet
  Form form;
};
constexpr size_t kNoPacket = SIZE_MAX;

// The run-count decoder of one glyph: the nybble stream and the pending
// repeat count. It is copied out of PkDetails into a local while a glyph is
// decoded, so that its fields stay in registers.
struct PkDecoder {
  const uint8_t* cursor;  // next byte the nybble reader fetches
  const uint8_t* end;     // end of the glyph's packet
  int pendingByte;        // the byte fetched last
  int nybblePhase;        // 1 while the low nybble of pendingByte is untaken
  int dynF;
  int repeatCount;
  bool exhausted;         // a nybble was asked for past the packet's end
};

struct PkDetails {
  size_t cursor;  // scanning position at open
  uint8_t* fileImage;
  size_t fileSize;
  PkDecoder decoder;
  int lowestCode;
  int highestCode;
  int gleft;
  PkDirEntry directory[256];
};

// The shared row buffer of run-count decoding, sized for the widest row
// seen by any PK font; never shrunk.
uint8_t* rowBuffer = nullptr;
size_t rowBufferSize = 0;

// The k most significant and the k least significant bits of a byte.
constexpr uint8_t kHighMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kLowMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Why an open failed, given as the warning that precedes the
// "(are you sure ...)" line.
const char* const kTooSmall = "file is too small";
const char* const kNoPre = "file does not begin with PK_PRE";
const char* const kBadId = "bad PK_ID";
const char* const kShortPreamble = "PK file ends inside the preamble";
const char* const kShortSpecial = "PK file ends inside a special";
const char* const kShortPacket = "PK file ends inside a packet";
const char* const kNoPost = "PK file ends before PK_POST";

// A packet header, decoded.
struct PkHeader {
  Form form;
  int32_t code;
  size_t codeEnd;    // position after the code field
  uint32_t length;   // packet length, counted from codeEnd
  uint32_t tfmWidth;
  int32_t dx, dy;
  int32_t width, height;
  int32_t xOffset, yOffset;
  size_t dataStart;  // position after the header
};

Form FormOfFlag(int flag) {
  int low = flag & 7;
  if (low < 4) return Form::kShort;
  if (low < 7) return Form::kExtended;
  return Form::kLong;
}

// Reads the packet length and the code of the packet at pos.
bool ReadPacketStart(const uint8_t* image, size_t size, size_t pos, PkHeader* h) {
  ByteCursor r(image, size, pos);
  uint32_t flag = r.Unsigned(1);
  h->form = FormOfFlag(static_cast<int>(flag));
  switch (h->form) {
    case Form::kShort:
      h->length = ((flag & 3) << 8) + r.Unsigned(1);
      h->code = static_cast<int32_t>(r.Unsigned(1));
      break;
    case Form::kExtended:
      h->length = ((flag & 3) << 16) + r.Unsigned(2);
      h->code = static_cast<int32_t>(r.Unsigned(1));
      break;
    default:
      h->length = r.Unsigned(4);
      h->code = static_cast<int32_t>(r.Unsigned(4));
      break;
  }
  h->codeEnd = r.Offset();
  return r.Ok();
}

// Reads the rest of the header after the code field, up to limit.
bool ReadPacketMetrics(const uint8_t* image, size_t limit, PkHeader* h) {
  ByteCursor r(image, limit, h->codeEnd);
  switch (h->form) {
    case Form::kShort:
    case Form::kExtended: {
      int n = h->form == Form::kShort ? 1 : 2;
      h->tfmWidth = r.Unsigned(3);
      h->dx = static_cast<int32_t>(r.Unsigned(n) << 16);
      h->dy = 0;
      h->width = static_cast<int32_t>(r.Unsigned(n));
      h->height = static_cast<int32_t>(r.Unsigned(n));
      h->xOffset = r.Signed(n);
      h->yOffset = r.Signed(n);
      break;
    }
    default:
      h->tfmWidth = r.Unsigned(4);
      h->dx = r.Signed(4);
      h->dy = r.Signed(4);
      h->width = r.Signed(4);
      h->height = r.Signed(4);
      h->xOffset = r.Signed(4);
      h->yOffset = r.Signed(4);
      break;
  }
  h->dataStart = r.Offset();
  return r.Ok();
}

// Advances the cursor over commands to the next flag byte or post byte.
// Returns null, or the reason the file is bad.
const char* SkipPkSpecials(Font* font) {
  auto* pk = static_cast<PkDetails*>(font->details);
  ByteCursor r(pk->fileImage, pk->fileSize, pk->cursor);
  for (;;) {
    pk->cursor = r.Offset();
    uint32_t op = r.Unsigned(1);
    if (!r.Ok()) return kNoPost;
    if (op < PK_XXX1 || op == PK_POST) return nullptr;
    if (op <= PK_XXX1 + 3) {
      if (!r.Skip(r.Unsigned(static_cast<int>(op) - PK_XXX1 + 1))) return kShortSpecial;
    } else if (op == PK_YYY) {
      if (!r.Skip(4)) return kShortSpecial;
    } else if (op == PK_NO_OP) {
      // nothing follows
    } else if (op == PK_PRE) {
      ReportFatal(0, "unexpected PK_PRE in \"%s\"", font->path);
    } else {
      ReportFatal(0, "invalid opcode %d in \"%s\"", static_cast<int>(op), font->path);
    }
  }
}

// Builds the directory, the code bounds and gleft. Returns null, or the
// reason the file is bad. The message area for formatted reasons lives
// here and is overwritten by the next failing scan.
const char* ScanPkCharacters(Font* font) {
  static char reason[128];
  auto* pk = static_cast<PkDetails*>(font->details);
  for (auto& e : pk->directory) e = {kNoPacket, 0, Form::kShort};
  pk->gleft = 0;
  pk->lowestCode = 0;
  pk->highestCode = -1;
  bool seen = false;
  for (;;) {
    if (const char* bad = SkipPkSpecials(font)) return bad;
    size_t pos = pk->cursor;
    if (pk->fileImage[pos] == PK_POST) return nullptr;

    PkHeader h;
    if (!ReadPacketStart(pk->fileImage, pk->fileSize, pos, &h)) return kShortPacket;
    if (h.length > pk->fileSize - h.codeEnd) return kShortPacket;
    size_t end = h.codeEnd + h.length;
    pk->cursor = end;

    if (h.code < 0 || h.code > 255) {
      ReportWarning("ignoring character %d in \"%s\"", h.code, font->path);
      ReportWarning("because some darn programmer was lazy!");
      continue;
    }
    if (!ReadPacketMetrics(pk->fileImage, end, &h)) {
      snprintf(reason, sizeof reason, "PK character %d has a header longer than its packet",
               h.code);
      return reason;
    }
    // Glyphs beyond the glyph budget are refused at open, before any
    // raster is decoded or turned.
    if (h.width < 0 || h.height < 0 || h.width > budget::MaxGlyphSide ||
        h.height > budget::MaxGlyphSide ||
        int64_t{(h.width + 7) / 8} * h.height > budget::MaxGlyphBytes) {
      snprintf(reason, sizeof reason, "PK character %d is %s (%d by %d pixels)", h.code,
               h.width < 0 || h.height < 0 ? "of negative size" : "too large", h.width, h.height);
      return reason;
    }
    pk->directory[h.code] = {pos, end, h.form};
    if (!seen || h.code < pk->lowestCode) pk->lowestCode = h.code;
    if (!seen || h.code > pk->highestCode) pk->highestCode = h.code;
    seen = true;
    pk->gleft++;
  }
}

void ReleaseDetails(Font* font) {
  auto* pk = static_cast<PkDetails*>(font->details);
  if (pk == nullptr) return;
  free(pk->fileImage);
  free(pk);
  font->details = nullptr;
}

int pk_open_bytes(Font* font, const uint8_t* data, size_t size) {
  PkDetails* pk = nullptr;
  uint8_t* image = nullptr;

  // Every failure: a reason is reported as warnings and clears errno;
  // without one errno stays as the failing call left it.
  auto fail = [&](const char* reason) {
    int saved = errno;
    font->details = nullptr;
    free(image);
    free(pk);
    errno = saved;
    if (reason != nullptr) RefuseFontFile(font, "PK", PathQuotes::kBare, reason);
    return -1;
  };

  if (size < 4) return fail(kTooSmall);
  pk = static_cast<PkDetails*>(malloc(sizeof(PkDetails)));
  image = static_cast<uint8_t*>(pk != nullptr ? malloc(size) : nullptr);
  if (image == nullptr) return fail(nullptr);
  memcpy(image, data, size);
  memset(pk, 0, sizeof *pk);
  pk->fileImage = image;
  pk->fileSize = size;

  if (image[0] != PK_PRE) return fail(kNoPre);
  if (image[1] != PK_ID) return fail(kBadId);
  ByteCursor r(image, size, 2);
  r.Skip(r.Unsigned(1));  // the comment
  font->fileDesignSize = r.Signed(4);
  font->checksum = r.Unsigned(4);
  font->hppp = r.Signed(4);
  font->vppp = r.Signed(4);
  if (!r.Ok()) return fail(kShortPreamble);
  pk->cursor = r.Offset();
  font->details = pk;
  if (const char* bad = ScanPkCharacters(font)) return fail(bad);

  int32_t end = pk->gleft > 0 ? pk->highestCode + 1 : 0;
  int32_t lowest = pk->gleft > 0 ? pk->lowestCode : 0;
  if (SetGlyphRange(font, lowest, end) != 0) return fail(nullptr);
  return 0;
}

int pk_open(Font* font, int fd) { return OpenFromFile(font, fd, pk_open_bytes); }

int pk_getgly(Font* font, int lo, int hi) {
  auto* pk = static_cast<PkDetails*>(font->details);
  // Released: every packet's glyph is loaded already, and the codes of this
  // group have none (their glyphs stay without GLYPH_VALID).
  if (pk == nullptr) return 0;
  for (int c = lo; c < hi; ++c) {
    if (c < 0 || c > 255) Panic("pk_getgly(%s, %d)", font->path, c);
    const PkDirEntry& e = pk->directory[c];
    if (e.packet == kNoPacket || !InGlyphRange(font, c)) continue;
    Glyph* g = GlyphSlot(font, c);
    if (g == nullptr) continue;
    // The scan at open has already read this header within bounds.
    PkHeader h;
    if (!ReadPacketStart(pk->fileImage, pk->fileSize, e.packet, &h) ||
        !ReadPacketMetrics(pk->fileImage, e.packetEnd, &h))
      Panic("pk_getgly(%s, %d)", font->path, c);
    g->flags = GLYPH_VALID;
    g->tfmWidth = static_cast<int32_t>(h.tfmWidth);
    g->dx = h.dx;
    g->dy = h.dy;
    g->width = h.width;
    g->height = h.height;
    g->xOrigin = h.xOffset;
    g->yOrigin = h.yOffset;
    g->driverData = h.dataStart;
  }
  return 0;
}

[[noreturn]] void RasterEndsEarly(const Font* font, int code) {
  ReportFatal(0, "raster data of character %d in \"%s\" ends early", code, font->path);
}

inline int NextNybble(PkDecoder& d) {
  if (d.nybblePhase == 0) {
    if (d.cursor == d.end) {
      d.exhausted = true;
      return 0;
    }
    d.pendingByte = *d.cursor++;
    d.nybblePhase = 1;
    return d.pendingByte >> 4;
  }
  d.nybblePhase = 0;
  return d.pendingByte & 0xF;
}

// Reads one packed number from the nybble stream, taking in the repeat-count
// prefixes before it (14: a packed repeat count follows; 15: repeat once).
// A repeat count's own prefixes are handled without recursion: depth counts
// the 14s still waiting for their number. Values are capped far above any
// count a real glyph can use. After exhaustion the result is meaningless
// and the caller stops.
constexpr int kPackedCap = 1 << 30;
int NextPackedNumber(PkDecoder& d) {
  size_t depth = 0;
  for (;;) {
    int i = NextNybble(d);
    if (d.exhausted) return 0;
    int value;
    if (i == 14) {
      ++depth;
      continue;
    } else if (i == 15) {
      d.repeatCount = 1;
      continue;
    } else if (i == 0) {
      int n = 0;
      int j;
      do {
        j = NextNybble(d);
        ++n;
        if (d.exhausted) return 0;
      } while (j == 0);
      int64_t v = j;
      while (n-- > 0) {
        v = v * 16 + NextNybble(d);
        if (d.exhausted) return 0;
        if (v > kPackedCap) v = kPackedCap;
      }
      value = static_cast<int>(v - 15 + 16 * (13 - d.dynF) + d.dynF);
    } else if (i <= d.dynF) {
      value = i;
    } else {
      int m = NextNybble(d);
      if (d.exhausted) return 0;
      value = 16 * (i - d.dynF - 1) + m + d.dynF + 1;
    }
    if (depth == 0) return value;
    d.repeatCount = value;
    --depth;
  }
}

// Sets count bits from bit position pos of row.
inline void FillBlack(uint8_t* row, int32_t pos, int32_t count) {
  uint8_t* p = row + (pos >> 3);
  int b = pos & 7;
  if (b != 0) {
    if (b + count < 8) {
      *p |= static_cast<uint8_t>(kLowMask[8 - b] & ~kLowMask[8 - b - count]);
      return;
    }
    *p++ |= kLowMask[8 - b];
    count -= 8 - b;
    b = 0;
  }
  if (count >= 8) {
    memset(p, 0xFF, static_cast<size_t>(count >> 3));
    p += count >> 3;
    count &= 7;
  }
  if (count > 8 - b) Panic("pk_rasterise j>8-b");
  *p |= kHighMask[count];
}

// Decodes run counts into the raster. Returns false when the data ends
// before the glyph is complete.
bool DecodeRuns(PkDecoder& d, bool black, int32_t width, int32_t height, uint8_t* raster) {
  const auto rowBytes = static_cast<size_t>((width + 7) / 8);
  uint8_t* row = rowBuffer;
  memset(row, 0, rowBytes);
  uint8_t* out = raster;
  int32_t rowsLeft = height;
  int32_t bitsLeft = width;
  d.repeatCount = 0;
  while (rowsLeft > 0) {
    int32_t run = NextPackedNumber(d);
    if (d.exhausted) return false;
    while (run > 0) {
      int32_t span = run < bitsLeft ? run : bitsLeft;
      run -= span;
      if (black) FillBlack(row, width - bitsLeft, span);
      bitsLeft -= span;
      if (bitsLeft == 0) {
        int32_t copies = 1 + d.repeatCount;
        if (copies > rowsLeft || copies <= 0) copies = rowsLeft;  // surplus rows dropped
        for (int32_t k = 0; k < copies; ++k) {
          memcpy(out, row, rowBytes);
          out += rowBytes;
        }
        rowsLeft -= copies;
        if (rowsLeft == 0 && run > 0) Panic("pk_rasterise leftover bits");
        d.repeatCount = 0;
        memset(row, 0, rowBytes);
        bitsLeft = width;
        if (rowsLeft == 0) break;
      }
    }
    black = !black;
  }
  return true;
}

// Copies a plain bitmap: width x height bits, rows unpadded.
bool DecodeBitmap(const uint8_t* src, const uint8_t* end, int32_t width, int32_t height,
                  uint8_t* raster) {
  const auto totalBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if ((totalBits + 7) / 8 > static_cast<uint64_t>(end - src)) return false;
  const auto rowBytes = static_cast<size_t>((width + 7) / 8);
  if ((width & 7) == 0) {
    memcpy(raster, src, rowBytes * static_cast<size_t>(height));
    return true;
  }
  const size_t fullBytes = rowBytes - 1;
  const int rest = width & 7;
  int offset = 0;
  uint8_t* out = raster;
  for (int32_t y = 0; y < height; ++y) {
    if (offset == 0) {
      memcpy(out, src, fullBytes);
      src += fullBytes;
      out += fullBytes;
      *out++ = static_cast<uint8_t>(*src & kHighMask[rest]);
    } else {
      const int back = 8 - offset;
      for (size_t k = 0; k < fullBytes; ++k, ++src)
        *out++ = static_cast<uint8_t>((src[0] << offset) | (src[1] >> back));
      // The row's last rest bits start at offset in *src and reach into
      // the next byte only when they do not fit.
      int v = src[0] << offset;
      if (rest > back) v |= src[1] >> back;
      *out++ = static_cast<uint8_t>(v & kHighMask[rest]);
    }
    offset += rest;
    if (offset >= 8) {
      offset -= 8;
      ++src;
    }
  }
  return true;
}

int pk_rasterise(Font* font, int lo, int hi) {
  auto* pk = static_cast<PkDetails*>(font->details);
  if (pk == nullptr) Panic("pk_rasterise(%s)", font->path);
  for (int c = lo; c < hi; ++c) {
    Glyph* g = c >= 0 && c <= 255 && InGlyphRange(font, c) ? GlyphSlot(font, c) : nullptr;
    if (g == nullptr || (g->flags & GLYPH_VALID) == 0) continue;
    // A glyph that already has its raster (perhaps turned) is counted but
    // not decoded again.
    if (g->height != 0 && g->width != 0 && g->raster == nullptr) {
      const PkDirEntry& e = pk->directory[c];
      const auto rowBytes = static_cast<size_t>((g->width + 7) / 8);
      int flag = pk->fileImage[e.packet];
      const bool bitmap = (flag >> 4) == DYN_F_BITMAP;
      // The row buffer grows before the raster is taken, so that a failure
      // leaves nothing half made.
      if (!bitmap && rowBytes > rowBufferSize) {
        free(rowBuffer);
        rowBuffer = static_cast<uint8_t*>(malloc(rowBytes + 1));
        rowBufferSize = rowBuffer != nullptr ? rowBytes : 0;
        if (rowBuffer == nullptr) return -1;
      }
      auto* raster = static_cast<uint8_t*>(malloc(rowBytes * static_cast<size_t>(g->height)));
      if (raster == nullptr) return -1;
      // Held by the glyph while it is decoded, so that a panic on bad run
      // counts leaves it where the font's release finds it.
      g->raster = raster;
      const uint8_t* data = pk->fileImage + g->driverData;
      const uint8_t* end = pk->fileImage + e.packetEnd;
      bool ok;
      if (bitmap) {
        ok = DecodeBitmap(data, end, g->width, g->height, raster);
      } else {
        PkDecoder d = {data, end, 0, 0, flag >> 4, 0, false};
        ok = DecodeRuns(d, (flag & 8) != 0, g->width, g->height, raster);
        pk->decoder = d;
      }
      if (!ok) {
        g->raster = nullptr;
        free(raster);
        RasterEndsEarly(font, c);
      }
      g->rotation = 0;
    }
    pk->gleft--;
  }
  if (pk->gleft < 0) Panic("%s: gleft==%d", font->path, pk->gleft);
  if (pk->gleft == 0) ReleaseDetails(font);
  return 0;
}

void pk_free(Font* font) { ReleaseDetails(font); }

}  // namespace

const FontOps PkOps = {"pk", FontFallback::kNone, 1.0, pk_open, pk_open_bytes,
                       pk_getgly, pk_rasterise, pk_free};
