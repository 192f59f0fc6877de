// The colour encoder on any page: libpng must read back exactly the
// pixels given, whatever form the page takes, a page of opaque greys
// must be the grey encoder's file of its values, and an encoder that has
// just made a page of many colours must make the same file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pngconv/png_writer.h"
#include "support/png_rgba.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte gives the width (1 to 128) and whether the file keeps
  // alpha; the second folds the pixels onto few values (a palette's
  // worth), or not; the rest are the pixels, as many whole rows as there are.
  const size_t width = (data[0] & 0x7F) + 1;
  const bool keepAlpha = (data[0] & 0x80) != 0;
  const uint8_t fold = data[1];
  const size_t rows = (size - 2) / 4 / width;
  if (rows == 0) return 0;
  std::vector<uint8_t> rgba(data + 2, data + 2 + rows * width * 4);
  if (fold & 1)
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(rgba[i] & (fold | 0xC0));
  if (fold & 2)  // opaque greys only
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i + 1] = rgba[i + 2] = rgba[i];
      rgba[i + 3] = 255;
    }
  pngconv::RleImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(rows);
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!encoder.EncodeColour(image, rgba.data(), keepAlpha, bytes, error)) __builtin_trap();
  // After a page of more colours than a palette holds, the same file.
  {
    pngconv::PngEncoder after;
    pngconv::RleImage many;
    many.width = 17;
    many.height = 16;
    std::vector<uint8_t> gradient;
    for (int i = 0; i < 17 * 16; ++i) gradient.insert(gradient.end(), {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(i >> 8), 255});
    std::vector<uint8_t> again;
    if (!after.EncodeColour(many, gradient.data(), false, again, error)) __builtin_trap();
    if (!after.EncodeColour(image, rgba.data(), keepAlpha, again, error) || again != bytes) __builtin_trap();
  }
  const testutil::RgbaPng png = testutil::DecodeRgbaPng(bytes);
  if (!png.ok || png.rgba != rgba) __builtin_trap();
  bool greys = !keepAlpha;
  for (size_t i = 0; i < rgba.size() && greys; i += 4)
    greys = rgba[i] == rgba[i + 1] && rgba[i] == rgba[i + 2] && rgba[i + 3] == 255;
  if (greys) {
    for (size_t i = 0; i < rgba.size(); i += 4) image.grey.push_back(rgba[i]);
    std::vector<uint8_t> grey;
    if (!encoder.Encode(image, pngconv::Tone::kRaw, grey, error) || grey != bytes) __builtin_trap();
  }
  return 0;
}
