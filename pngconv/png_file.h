// The PNG container around a page's packed rows, shared by the grey and
// the colour encoders: signature, IHDR, pHYs, PLTE and tRNS, the text
// chunks of the image's comments, one IDAT chunk of the row deflater's
// zlib stream, IEND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pngconv/rle_reader.h"
#include "pngconv/row_deflate.h"

namespace pngconv {

// What IHDR declares and the chunks that go with it.
struct PngForm {
  int depth = 8;       // bits per sample
  int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 6 RGBA
  std::vector<uint8_t> palette;       // PLTE: red, green, blue of each entry
  std::vector<uint8_t> transparency;  // tRNS: the first entries' alpha (empty: no chunk)
};

// Replaces out with the file of image in the given form from its packed
// rows (stride bytes each, filter byte first), or, rows null, from size
// zero bytes; pixelBytes of 3 or 4 (RGB, RGBA) has the deflater look for
// runs of a pixel. False with a reason when the image is too large for one
// chunk.
bool AppendPngFile(RowDeflater& deflater, const uint8_t* rows, size_t size, const RleImage& image,
                   const PngForm& form, size_t stride, std::vector<uint8_t>& out, std::string& error,
                   size_t pixelBytes = 1);

// The same for a colour image in RGB (channels 3) or RGBA (4) from its
// pixels, 4 bytes each, rows of image.width pixels (see
// RowDeflater::CompressPixels).
bool AppendPngFileOfPixels(RowDeflater& deflater, const uint8_t* rgba, size_t channels, const RleImage& image,
                           const PngForm& form, std::vector<uint8_t>& out, std::string& error);

// The refusal of an image without pixels, or without the values it claims.
bool Unencodable(const RleImage& image, std::string& error);

}  // namespace pngconv
