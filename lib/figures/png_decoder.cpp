// PNG pictures through libpng, read from memory.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "base/budgets.h"
#include "base/byte_cursor.h"
#include "figures/decoders.h"

namespace figures {

namespace {

// What libpng's callbacks reach: the bytes and the first error.
struct PngSource {
  ByteCursor cursor;
  std::string error;
};

void ReadBytes(png_structp png, png_bytep into, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  const uint8_t* bytes = source->cursor.Take(length);
  if (bytes == nullptr) png_error(png, "the file ends inside the picture");
  memcpy(into, bytes, length);
}

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (source->error.empty()) source->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything libpng's jump may cross is plain data; the raster's pixels
// are allocated before the first row is read.
bool Decode(png_structp png, png_infop info, PngSource& source, Raster& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, ReadBytes);
  png_set_user_limits(png, budget::MaxFigureSide, budget::MaxFigureSide);
  // Text and other ancillary chunks are read only to be passed over; none
  // may make libpng hold more than a few megabytes.
  png_set_chunk_malloc_max(png, 8u << 20);
  // Those a picture's pixels do not need are not read at all: libpng holds
  // a whole tEXt chunk of whatever length it declares, without the limit
  // above. (tRNS and the palette are kept: the pixels need them.)
  static const png_byte kPassedOver[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0tIME\0hIST\0pCAL\0sCAL\0oFFs\0pHYs\0"
                                        "cHRM\0gAMA\0sRGB\0sBIT\0bKGD\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPassedOver, static_cast<int>(sizeof kPassedOver / 5));
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!AllocateRaster(width, height, out, source.error)) return false;

  png_set_expand(png);  // palettes, low depths and tRNS to 8-bit samples with alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, out.rgba.data() + static_cast<size_t>(y) * width * 4, nullptr);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Raster& out, std::string& error) {
  out = Raster{};
  PngSource source{ByteCursor(data, size), {}};
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory for the PNG reader";
    return false;
  }
  const bool ok = Decode(png, info, source, out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out = Raster{};
    error = "PNG file: " + (source.error.empty() ? std::string("cannot decode it") : source.error);
  }
  return ok;
}

}  // namespace figures
