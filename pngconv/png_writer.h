// Writing one decoded image as an 8-bit grey PNG.
#pragma once

#include <string>

#include "pngconv/rle_reader.h"

namespace pngconv {

// How grey values become PNG values.
enum class Tone {
  kInkOnWhite,  // 255 - grey: no ink is white, full ink (250 or 255) nearly black
  kRaw,         // the stored values: no ink is black
};

// Writes image to path. The image's "Name=value" comments become PNG text
// chunks when Name is a valid PNG keyword. On failure returns false with a
// reason in error and removes the partial file.
bool WritePng(const std::string& path, const RleImage& image, Tone tone, std::string& error);

}  // namespace pngconv
