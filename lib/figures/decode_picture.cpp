// One entry to the picture decoders, by kind.
#include "figures/decoders.h"

namespace figures {

namespace {

using Decoder = bool (*)(const uint8_t*, size_t, Raster&, std::string&);

struct KindDecoder {
  FigureKind kind;
  Decoder decode;
};

// Kinds without a row, here PostScript and unknown, run off the end of the loop in DecodePicture
// and get its error.
constexpr KindDecoder kDecoders[] = {
    {FigureKind::kPng, DecodePng},
    {FigureKind::kJpeg, DecodeJpeg},
    {FigureKind::kGif, DecodeGif},
};

}  // namespace

bool DecodePicture(FigureKind kind, const uint8_t* data, size_t size, Raster& out, std::string& error) {
  for (const KindDecoder& d : kDecoders)
    if (d.kind == kind) return d.decode(data, size, out, error);
  // Unlike a decoder that fails, which leaves out empty, this path does not touch it.
  error = std::string("no decoder for ") + FigureKindName(kind) + " pictures";
  return false;
}

}  // namespace figures
