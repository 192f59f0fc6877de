// Opening fonts through a driver for tests, dumping glyphs, and writing PXL files.
#include "support/build/pxl_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "fonts/font_search.h"
#include "support/testutil.h"

namespace pxlwrite {

std::string WritePxl(const PxlFont& font) {
  std::string out;
  testutil::PutBE(out, static_cast<uint32_t>(font.id), 4);
  // Counted in 4-byte words from the start of the file; a glyph without rows keeps 0.
  std::array<uint32_t, 128> pointers{};
  for (size_t c = 0; c < font.glyphs.size(); ++c) {
    const PxlGlyph& g = font.glyphs[c];
    if (!g.rows.empty()) {
      size_t b = static_cast<size_t>(g.width + 7) / 8;
      // Rows are padded to whole words: a width of 33 needs 5 bytes, and 3 padding bytes make it
      // 8.
      size_t stride = (b + 3) / 4 * 4;
      if (g.rows.size() != b * static_cast<size_t>(g.height))
        throw std::invalid_argument("PXL glyph rows do not match its size");
      // The division is exact, since the id and every padded row are multiples of four. The first
      // raster thus starts at word 1.
      pointers[c] = static_cast<uint32_t>(out.size() / 4);
      for (int32_t r = 0; r < g.height; ++r) {
        out.append(reinterpret_cast<const char*>(g.rows.data()) + r * b, b);
        out.append(stride - b, static_cast<char>(font.padding));
      }
    }
    // Applied to glyphs without rows too, so a test can write a pointer that leads anywhere; a
    // negative value keeps the computed one.
    if (g.pointerOverride >= 0) pointers[c] = static_cast<uint32_t>(g.pointerOverride);
  }
  uint32_t directory = static_cast<uint32_t>(out.size() / 4);
  for (size_t c = 0; c < font.glyphs.size(); ++c) {
    const PxlGlyph& g = font.glyphs[c];
    testutil::PutBE(out, static_cast<uint32_t>(g.width), 2);
    testutil::PutBE(out, static_cast<uint32_t>(g.height), 2);
    testutil::PutBE(out, static_cast<uint32_t>(g.xOffset), 2);
    // The cast and the cut to two bytes keep negative offsets in two's complement: -1 becomes FF
    // FF.
    testutil::PutBE(out, static_cast<uint32_t>(g.yOffset), 2);
    testutil::PutBE(out, pointers[c], 4);
    testutil::PutBE(out, static_cast<uint32_t>(g.tfmWidth), 4);
  }
  testutil::PutBE(out, font.checksum, 4);
  testutil::PutBE(out, static_cast<uint32_t>(font.magnification), 4);
  testutil::PutBE(out, static_cast<uint32_t>(font.designSize), 4);
  // The trailer has a fixed size of 20 bytes, so a reader can find the directory from the end of
  // the file.
  testutil::PutBE(out, directory, 4);
  testutil::PutBE(out, static_cast<uint32_t>(font.id), 4);
  return out;
}

// Collects the glyphs with codes 0 to 127 in the form WritePxl takes. The id and magnification are
// not copied from the font and keep the defaults of PxlFont.
PxlFont FromFont(Font* font) {
  PxlFont pxl;
  pxl.checksum = font->checksum;
  pxl.designSize = font->fileDesignSize;
  for (int32_t c = 0; c < 128; ++c) {
    if (!InGlyphRange(font, c)) continue;
    Glyph* g = GlyphSlot(font, c);
    // Loaded only when the slot is still empty; a glyph that is missing or not valid leaves its
    // entry at the defaults.
    if (g == nullptr) g = LoadGlyph(font, c);
    if (g == nullptr || (g->flags & GLYPH_VALID) == 0) continue;
    PxlGlyph& p = pxl.glyphs[static_cast<size_t>(c)];
    p.width = g->width;
    p.height = g->height;
    p.xOffset = g->xOrigin;
    p.yOffset = g->yOrigin;
    p.tfmWidth = g->tfmWidth;
    const uint8_t* raster = (font->flags & FONT_RASTERS) ? GetRaster(g, font, 0) : nullptr;
    // Without a raster the metrics are kept and the rows stay empty, which WritePxl turns into a
    // zero pointer.
    if (raster != nullptr)
      p.rows.assign(raster, raster + static_cast<size_t>(g->height) * ((g->width + 7) / 8));
  }
  return pxl;
}

// A file that cannot be opened throws, while a driver that rejects it gives nullptr with the
// driver's errno, so tests can check the reason.
Font* OpenFont(const FontOps& ops, const std::string& path, bool rasters) {
  Font* font = NewFont(&ops, path.c_str(), "testfont", 10 << 16, 10 << 16,
                       rasters ? FONT_RASTERS : 0);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  // Cleared so that an old error is not taken for the driver's.
  errno = 0;
  if (ops.open(font, fd) != 0) {
    // Discarding the font may change errno, so it is put back afterwards.
    int saved = errno;
    DiscardFont(font);
    errno = saved;
    return nullptr;
  }
  return font;
}

// Shows only the bits within the width; padding bits are left out. Column 9 is found in byte 1
// under mask 0x40. No raster gives an empty string.
std::string Art(const Glyph* glyph) {
  std::string out;
  if (glyph->raster == nullptr) return out;
  int32_t stride = (glyph->width + 7) / 8;
  for (int32_t r = 0; r < glyph->height; ++r) {
    for (int32_t c = 0; c < glyph->width; ++c)
      out += (glyph->raster[r * stride + c / 8] & (0x80 >> (c % 8))) ? '*' : '.';
    out += '\n';
  }
  return out;
}

// Packs rows of text the other way round from Art, highest bit first, so "*.*" becomes 0xA0. Each
// row starts a new byte, and rows of equal length give the unpadded layout WritePxl expects.
std::vector<uint8_t> Bits(const std::vector<std::string>& art) {
  std::vector<uint8_t> out;
  for (const std::string& row : art) {
    std::vector<uint8_t> bytes((row.size() + 7) / 8, 0);
    for (size_t c = 0; c < row.size(); ++c)
      if (row[c] == '*') bytes[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace pxlwrite
