// libpng's own expansions make every form RGBA: palettes and low-bit
// greys become 8-bit samples, tRNS alpha, greys red = green = blue.
#include "support/png_rgba.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace testutil {

namespace {

// The unread bytes run from `at` to `size`; `at` never passes `size`, so their difference cannot
// wrap.
struct Source {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
};

// Header facts are stored before any pixels are read, so they survive an early return. `ok` is set
// only after the last row and the closing chunks have been read; the caller turns a return without
// it into an error message.
void ReadRows(png_structp png, png_infop info, RgbaPng& out) {
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) out.paletteEntries = entries;
  png_bytep alphas = nullptr;
  int transparent = 0;
  if (png_get_tRNS(png, info, &alphas, &transparent, nullptr) != 0) out.transparentEntries = transparent;
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    out.physical = true;
    out.xPerMetre = x;
    out.yPerMetre = y;
    out.physicalUnit = unit;
  }
  if (out.bitDepth > 8) return;
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  // Expansion has already made alpha from a tRNS chunk, and libpng adds the 255 filler only to
  // rows still without alpha.
  if ((out.colourType & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  // The rows below are written at a stride of four bytes a pixel, so any other row size must stop
  // here. At width 3 a row takes 12 bytes and row 2 starts at byte 24.
  if (png_get_rowbytes(png, info) != size_t{out.width} * 4) return;
  out.rgba.resize(size_t{out.width} * out.height * 4);
  for (uint32_t row = 0; row < out.height; ++row) png_read_row(png, out.rgba.data() + size_t{row} * out.width * 4, nullptr);
  png_read_end(png, info);
  out.ok = true;
}

}  // namespace

RgbaPng DecodeRgbaPng(const uint8_t* bytes, size_t size) {
  Source source{bytes, size};
  RgbaPng out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in this block, the read callback's included, jumps back here with a nonzero
  // value and so lands in the else branch.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      // png_error does not return, so a short read never reaches the copy.
      if (s->size - s->at < n) png_error(p, "read past the end");
      memcpy(data, s->bytes + s->at, n);
      s->at += n;
    });
    ReadRows(png, info, out);
    if (!out.ok) out.error = "not an image of 8-bit samples";
  } else {
    out.ok = false;
    out.error = "libpng failed";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

}  // namespace testutil
