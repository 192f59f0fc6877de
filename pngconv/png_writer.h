// Decoded images as PNG files: encoding into memory, and writing the bytes
// to a file safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pngconv/rle_reader.h"
#include "pngconv/row_deflate.h"

namespace pngconv {

// How grey values become PNG values.
enum class Tone {
  kInkOnWhite,  // 255 - grey: no ink is white, full ink (250 or 255) nearly black
  kRaw,         // the stored values: no ink is black
};

// Turns images into PNG bytes. The file's form follows the values the
// image holds once toned, so that the same pixels always give the same
// bytes: a single value other than 0 makes a palette of that one level
// (a blank page: every row byte zero), only 0 and 255 make 1-bit grey, only multiples of 85 2-bit grey,
// only multiples of 17 4-bit grey; up to 16 other values make a palette of
// 1, 2 or 4 bits; anything else is 8-bit grey. Every row is unfiltered and
// the whole image is one zlib stream of the row deflater in one IDAT
// chunk. The image's "Name=value" comments become tEXt chunks when Name is
// a valid PNG keyword, and its pixels per metre a pHYs chunk.
//
// An encoder keeps its scratch between images: the packed rows of the
// largest image so far (one byte per pixel at 8 bits, one per eight pixels
// at 1 bit, plus one a row; a colour page's numbers, a byte a pixel), the
// deflater's tokens (128 KB), and whether its last colour page needed more
// than a palette, which only the speed of the next depends on. It holds no
// state shared with other encoders: several threads may each encode with
// their own encoder at once, but one encoder must not be used by two
// threads at the same time.
class PngEncoder {
 public:

  // Replaces out with the PNG file of image. On failure (out of memory, an
  // image of no pixels) returns false with a reason in error.
  bool Encode(const RleImage& image, Tone tone, std::vector<uint8_t>& out, std::string& error);

  // Black and white pages (every value 0 or 255, ink on white), packed by
  // the caller straight into the rows Encode would make of them, so that no
  // page of grey values is held: BlackAndWhiteRows makes room for height
  // rows of (width + 7) / 8 + 1 bytes and returns it; each row is a filter
  // byte 0, then a bit a pixel from the most significant down, set for white
  // (no ink), the last byte's unused bits clear. EncodeBlackAndWhite then
  // replaces out with the very file Encode makes of the same pixels (image
  // gives the size and the comments; its grey values are not read).
  uint8_t* BlackAndWhiteRows(size_t width, size_t height);
  bool EncodeBlackAndWhite(const RleImage& image, std::vector<uint8_t>& out, std::string& error);

  // Grey pages held in the encoder's own rows, so that the page is not
  // held twice: GreyRows makes room for height rows of width grey values,
  // each after a spare byte (row y's values from y * (width + 1) + 1, top
  // row first), every value 0, and returns it; EncodeGreyRows then packs
  // the rows where they lie and replaces out with the very file Encode
  // makes of the same values (image gives the size and the comments; its
  // grey values are not read). Nothing else may be encoded in between.
  uint8_t* GreyRows(size_t width, size_t height);
  bool EncodeGreyRows(const RleImage& image, Tone tone, std::vector<uint8_t>& out, std::string& error);

  // Replaces out with the very file Encode makes of image when every one
  // of its values is value (0: a blank page), without reading its grey
  // values (image gives the size and the comments). Such a file is a
  // one-entry palette (1-bit grey for black), its rows all zero bytes,
  // made in time that follows its few tokens, not its pixels.
  bool EncodeUniform(const RleImage& image, uint8_t value, Tone tone, std::vector<uint8_t>& out, std::string& error);

  // Colour pages. rgba: image.width*image.height pixels, 4 bytes each
  // (red, green, blue, alpha; 255 opaque), top row first. image gives the
  // size, the comments and the resolution (its grey values are not read).
  // keepAlpha: the file carries alpha whatever the pixels (a transparent
  // background). Replaces out with the smallest form that holds the page
  // exactly, chosen from its values:
  //  - only opaque greys (red = green = blue, alpha 255) and not keepAlpha:
  //    the very file Encode makes of those greys with Tone::kRaw;
  //  - at most 256 distinct pixels: a palette of 1, 2, 4 or 8 bits, with
  //    a tRNS chunk of the entries' alpha when any is below 255 (with
  //    keepAlpha always, so that the file has alpha);
  //  - otherwise 8-bit RGB, or RGBA when any alpha is below 255 or with
  //    keepAlpha.
  // The palette's entries are in the order the pixels are first met, top
  // row first, so that the same pixels always give the same bytes. A page
  // costs one pass over its pixels (for RGB or RGBA, up to the colour past
  // a palette), then what its rows cost Encode, or for RGB or RGBA the
  // deflater's pass over the pixels themselves. On
  // failure (out of memory, an image of no pixels, no pixels given)
  // returns false with a reason in error.
  bool EncodeColour(const RleImage& image, const uint8_t* rgba, bool keepAlpha, std::vector<uint8_t>& out,
                    std::string& error);
  // From now on EncodeColour writes RGB (RGBA when the page has or keeps
  // alpha) whatever the page's colours: for readers that want true colour.
  void SetTrueColour(bool on) { trueColour_ = on; }
  // From now on every file's rows are compressed by zlib at the level (0
  // to 9), or by our own row deflater (-1, the default).
  void SetZlibLevel(int level) { deflater_.UseZlibLevel(level); }

 private:
  // The file Encode makes with Tone::kRaw of the grey values valueOf[n]
  // of the numbers n in rows_ (count numbers, each of another value, in
  // rows of width + 1 bytes, a filter byte first), packed in place.
  bool EncodeNumbered(const RleImage& image, const uint8_t* valueOf, int count, std::vector<uint8_t>& out,
                      std::string& error);

  RowDeflater deflater_;
  bool trueColour_ = false;  // SetTrueColour
  std::vector<uint8_t> rows_;  // every row's filter byte and packed pixels
  // Whether the last colour page had more colours than a palette holds:
  // the next is then first only met, not numbered (its bytes are the same
  // either way).
  bool lastOverPalette_ = false;
};

// Pixels per metre, rounded, of pages drawn at dotsPerInch and reduced
// dotsPerPixel to a pixel (the PNG file's unit): 2362 for 300 and 5.
uint32_t PixelsPerMetre(int dotsPerInch, int dotsPerPixel);

// Writes size bytes to path: into a new temporary file beside it, which
// is then renamed to path, so that the name only ever holds a whole file
// and a regular file there is replaced rather than written into (another
// hard link to it keeps its old bytes). A symbolic link at the name is not
// followed, and a FIFO, device or folder is refused. On failure returns
// false with a reason in error, and no temporary file is left.
bool WriteFileBytes(const std::string& path, const uint8_t* bytes, size_t size, std::string& error);

// Encodes image and writes it to path: PngEncoder::Encode, then
// WriteFileBytes.
bool WritePng(const std::string& path, const RleImage& image, Tone tone, std::string& error);

}  // namespace pngconv
