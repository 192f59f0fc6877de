// Builds small PK files byte by byte for the PK driver's tests, and opens
// fonts through the driver the way the font search does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font.h"
#include "fonts/font_search.h"
#include "drivers/registry.h"
#include "support/testutil.h"

namespace pkhand {

using Art = std::vector<std::string>;  // rows of '*' (ink) and '.'

constexpr int kShort = 0, kExtended = 1, kLong = 2;

inline std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

inline std::string BE(uint32_t value, int bytes) {
  std::string s;
  testutil::PutBE(s, value, bytes);
  return s;
}

inline std::string Preamble(const std::string& comment = "hand made", uint32_t designSize = 10u << 20,
                            uint32_t checksum = 0x12345678, uint32_t hppp = 272046,
                            uint32_t vppp = 272046) {
  return Bytes({247, 89, static_cast<int>(comment.size())}) + comment + BE(designSize, 4) +
         BE(checksum, 4) + BE(hppp, 4) + BE(vppp, 4);
}

inline std::string Post() { return Bytes({245}); }

// The nybbles as bytes, high nybble first, a final odd nybble padded with 0.
inline std::string Nybbles(const std::vector<int>& n) {
  std::string s;
  for (size_t i = 0; i < n.size(); i += 2)
    s += static_cast<char>((n[i] << 4) | (i + 1 < n.size() ? n[i + 1] : 0));
  return s;
}

// Appends the PK packed form of n (n >= 1) for the given dyn_f.
inline void PackNumber(std::vector<int>& out, int n, int dynF) {
  if (n <= dynF) {
    out.push_back(n);
  } else if (n <= (13 - dynF) * 16 + dynF) {
    int v = n - dynF - 1;
    out.push_back(v / 16 + dynF + 1);
    out.push_back(v % 16);
  } else {
    uint32_t v = static_cast<uint32_t>(n - 16 * (13 - dynF) - dynF + 15);
    std::vector<int> digits;
    for (; v != 0; v >>= 4) digits.insert(digits.begin(), static_cast<int>(v & 15));
    // v has at least two hex digits; a value of L digits is announced by
    // L - 1 zero nybbles.
    for (size_t i = 1; i < digits.size(); ++i) out.push_back(0);
    out.insert(out.end(), digits.begin(), digits.end());
  }
}

// The plain bitmap of an image: its bits row after row, unpadded.
inline std::string EncodeBitmap(const Art& art) {
  std::string s;
  int acc = 0, bits = 0;
  for (const auto& row : art)
    for (char c : row) {
      acc = (acc << 1) | (c == '*');
      if (++bits == 8) {
        s += static_cast<char>(acc);
        acc = bits = 0;
      }
    }
  if (bits != 0) s += static_cast<char>(acc << (8 - bits));
  return s;
}

// Run counts of an image, runs crossing row ends, no repeat counts. The
// first run is black when the top left pixel is ink (black is set then).
inline std::string EncodeRuns(const Art& art, int dynF, bool* black) {
  std::vector<int> runs;
  char colour = art.empty() || art[0].empty() ? '.' : art[0][0];
  *black = colour == '*';
  int run = 0;
  for (const auto& row : art)
    for (char c : row) {
      if (c != colour) {
        runs.push_back(run);
        colour = c;
        run = 0;
      }
      ++run;
    }
  runs.push_back(run);
  std::vector<int> nyb;
  for (int r : runs) PackNumber(nyb, r, dynF);
  return Nybbles(nyb);
}

// One character packet. The length field is computed unless lengthOverride
// is given (then it is written as is).
struct Packet {
  int form = kShort;
  int dynF = 14;
  bool black = false;
  int32_t code = 65;
  uint32_t tfmWidth = 0x080000;
  int32_t dx = 10 << 16;  // long form: as stored; else escapement * 65536
  int32_t dy = 0;
  int32_t width = 0, height = 0;
  int32_t xOffset = 0, yOffset = 0;
  std::string data;
  int64_t lengthOverride = -1;

  std::string Bytes() const {
    std::string fields;
    int n = form == kShort ? 1 : 2;
    if (form == kLong) {
      fields = BE(tfmWidth, 4) + BE(static_cast<uint32_t>(dx), 4) + BE(static_cast<uint32_t>(dy), 4) +
               BE(static_cast<uint32_t>(width), 4) + BE(static_cast<uint32_t>(height), 4) +
               BE(static_cast<uint32_t>(xOffset), 4) + BE(static_cast<uint32_t>(yOffset), 4);
    } else {
      fields = BE(tfmWidth, 3) + BE(static_cast<uint32_t>(dx) >> 16, n) +
               BE(static_cast<uint32_t>(width), n) + BE(static_cast<uint32_t>(height), n) +
               BE(static_cast<uint32_t>(xOffset), n) + BE(static_cast<uint32_t>(yOffset), n);
    }
    fields += data;
    uint32_t length = lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride)
                                          : static_cast<uint32_t>(fields.size());
    int flag = (dynF << 4) | (black ? 8 : 0);
    std::string head;
    if (form == kShort) {
      head = BE(static_cast<uint32_t>(flag | ((length >> 8) & 3)), 1) + BE(length & 0xFF, 1) +
             BE(static_cast<uint32_t>(code), 1);
    } else if (form == kExtended) {
      head = BE(static_cast<uint32_t>(flag | 4 | ((length >> 16) & 3)), 1) + BE(length & 0xFFFF, 2) +
             BE(static_cast<uint32_t>(code), 1);
    } else {
      head = BE(static_cast<uint32_t>(flag | 7), 1) + BE(length, 4) + BE(static_cast<uint32_t>(code), 4);
    }
    return head + fields;
  }
};

// A packet whose raster is the image, as a bitmap (dynF 14) or as runs.
inline Packet ArtPacket(int32_t code, const Art& art, int dynF = 14, int form = kShort) {
  Packet p;
  p.form = form;
  p.code = code;
  p.dynF = dynF;
  p.height = static_cast<int32_t>(art.size());
  p.width = art.empty() ? 0 : static_cast<int32_t>(art[0].size());
  p.xOffset = 1;
  p.yOffset = p.height - 1;
  p.tfmWidth = 0x0A0000u + static_cast<uint32_t>(code);
  p.dx = (p.width + 2) << 16;
  p.data = dynF == 14 ? EncodeBitmap(art) : EncodeRuns(art, dynF, &p.black);
  return p;
}

// A font record as the font search makes it before calling the driver.
inline Font* NewPkFont(const std::string& path) {
  return NewFont(&PkOps, path.c_str(), "hand", 10 << 16, 10 << 16, FONT_RASTERS);
}

// Opens path through the driver; the result of pk_open, errno left as is.
inline int OpenPk(Font* font, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -2;
  errno = 0;
  return PkOps.open(font, fd);
}

// Gives every code of the font's range a glyph and fetches the metrics in
// groups of four, as the glyph cache does.
inline void LoadAllMetrics(Font* font) {
  for (int32_t c = font->minCode; c < font->endCode; ++c) GlyphSlot(font, c) = NewGlyph(c);
  for (int32_t lo = font->minCode; lo < font->endCode;) {
    int32_t hi = (lo & ~3) + 4;
    if (hi > font->endCode) hi = font->endCode;
    PkOps.getgly(font, lo, hi);
    lo = hi;
  }
}

// Rasterises the whole range in groups of four; the first nonzero result.
inline int RasteriseAll(Font* font) {
  for (int32_t lo = font->minCode; lo < font->endCode;) {
    int32_t hi = (lo & ~3) + 4;
    if (hi > font->endCode) hi = font->endCode;
    if (int rc = PkOps.rasterise(font, lo, hi); rc != 0) return rc;
    lo = hi;
  }
  return 0;
}

// The glyph's raster as ASCII art. A set bit beyond the width in a row's
// last byte shows as '!' at the end of the row.
inline Art RasterArt(const Glyph* g) {
  Art art;
  if (g->raster == nullptr) return art;
  int rowBytes = (g->width + 7) / 8;
  for (int y = 0; y < g->height; ++y) {
    std::string row;
    const uint8_t* r = g->raster + y * rowBytes;
    for (int x = 0; x < g->width; ++x) row += (r[x >> 3] & (0x80 >> (x & 7))) ? '*' : '.';
    for (int x = g->width; x < rowBytes * 8; ++x)
      if (r[x >> 3] & (0x80 >> (x & 7))) {
        row += '!';
        break;
      }
    art.push_back(row);
  }
  return art;
}

}  // namespace pkhand
