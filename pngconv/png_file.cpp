// The PNG container: every chunk with its CRC (zlib computes them), the
// image data from the row deflater.
#include "pngconv/png_file.h"

#include <zlib.h>

#include <cstring>

namespace pngconv {

namespace {

// A PNG keyword is 1 to 79 printable Latin-1 characters without leading,
// trailing or doubled spaces.
bool IsPngKeyword(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (!((c >= 32 && c <= 126) || c >= 161)) return false;
    // Reading one past i stays inside the key: the check above has ruled out a space as the last
    // character, so a space always has a successor.
    if (c == ' ' && key[i + 1] == ' ') return false;
  }
  return true;
}

// The inner call with a null buffer yields zlib's starting value; crc32_z takes a size_t length,
// so a whole IDAT chunk goes through in one call.
uint32_t Crc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), p, n)); }

void PutBig(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Appends a chunk whose data are the size bytes at data.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  size_t at = out.size();
  // The 12 extra bytes are length, type and CRC, 4 each. The resize may move the buffer, so p is
  // taken only afterwards, and data must not point into out.
  out.resize(at + 12 + size);
  uint8_t* p = out.data() + at;
  PutBig(p, static_cast<uint32_t>(size));
  memcpy(p + 4, type, 4);
  // IEND passes a null pointer with size 0, which memcpy must not be given.
  if (size > 0) memcpy(p + 8, data, size);
  // The CRC covers the type and the data but not the length field, hence p + 4 and 4 + size.
  PutBig(p + 8 + size, Crc(p + 4, 4 + size));
}

// The signature and every chunk before the image data.
void AppendHeader(std::vector<uint8_t>& out, const RleImage& image, const PngForm& form) {
  static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.assign(kSignature, kSignature + 8);
  uint8_t ihdr[13];
  PutBig(ihdr, static_cast<uint32_t>(image.width));
  PutBig(ihdr + 4, static_cast<uint32_t>(image.height));
  ihdr[8] = static_cast<uint8_t>(form.depth);
  ihdr[9] = static_cast<uint8_t>(form.colourType);
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
  AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
  uint8_t phys[9];
  PutBig(phys, image.xPixelsPerMetre);
  PutBig(phys + 4, image.yPixelsPerMetre);
  phys[8] = 1;  // the unit is the metre
  AppendChunk(out, "pHYs", phys, sizeof phys);
  // PNG requires PLTE before tRNS, and both before IDAT.
  if (!form.palette.empty()) AppendChunk(out, "PLTE", form.palette.data(), form.palette.size());
  if (!form.transparency.empty()) AppendChunk(out, "tRNS", form.transparency.data(), form.transparency.size());
  for (const std::string& comment : image.comments) {
    size_t eq = comment.find('=');
    // A comment without '=' or with an unfit keyword is left out, and the file is still written.
    // Only the first '=' splits: "Title=a=b" gives keyword "Title" and text "a=b".
    if (eq == std::string::npos || !IsPngKeyword(comment.substr(0, eq))) continue;
    std::string text = comment;
    text[eq] = '\0';  // keyword, NUL, text
    AppendChunk(out, "tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
}

// The file with the image data compress appends to out.
template <typename Compress>
bool AppendPngFileWith(const RleImage& image, const PngForm& form, std::vector<uint8_t>& out, std::string& error,
                       Compress compress) {
  AppendHeader(out, image, form);
  // Kept as an offset, not a pointer, because compress grows out and may move its buffer.
  const size_t idat = out.size();
  out.resize(idat + 8);
  memcpy(out.data() + idat + 4, "IDAT", 4);
  compress();
  // What compress appended, without the 8 bytes reserved for length and type.
  const size_t chunk = out.size() - idat - 8;
  // PNG limits a chunk's length to 2^31 - 1. On this failure out is left holding an incomplete
  // file.
  if (chunk > 0x7FFFFFFF) {
    error = "image too large for one PNG chunk";
    return false;
  }
  // The length is known only now; filling it in late is harmless to the CRC, which leaves it out.
  PutBig(out.data() + idat, static_cast<uint32_t>(chunk));
  uint8_t crc[4];
  PutBig(crc, Crc(out.data() + idat + 4, 4 + chunk));
  out.insert(out.end(), crc, crc + 4);
  AppendChunk(out, "IEND", nullptr, 0);
  return true;
}

}  // namespace

bool AppendPngFile(RowDeflater& deflater, const uint8_t* rows, size_t size, const RleImage& image,
                   const PngForm& form, size_t stride, std::vector<uint8_t>& out, std::string& error,
                   size_t pixelBytes) {
  return AppendPngFileWith(image, form, out, error, [&] {
    // Null rows stand for size zero bytes, so a page of one colour needs no row buffer.
    if (rows != nullptr)
      deflater.Compress(rows, size, stride, out, pixelBytes);
    else
      deflater.CompressZeros(size, stride, out);
  });
}

bool AppendPngFileOfPixels(RowDeflater& deflater, const uint8_t* rgba, size_t channels, const RleImage& image,
                           const PngForm& form, std::vector<uint8_t>& out, std::string& error) {
  return AppendPngFileWith(image, form, out, error, [&] {
    deflater.CompressPixels(rgba, static_cast<size_t>(image.width), static_cast<size_t>(image.height), channels, out);
  });
}

bool Unencodable(const RleImage& image, std::string& error) {
  // The result is always false, so an encoder can return this call directly.
  error = "an image of " + std::to_string(image.width) + " by " + std::to_string(image.height) +
          " pixels cannot be encoded";
  return false;
}

}  // namespace pngconv
