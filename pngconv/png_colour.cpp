// Colour pages as PNG files. One pass over the page numbers its distinct
// pixels in the order they are first seen, a byte a pixel, while there are
// few enough for a palette; the count, and whether they are all opaque
// greys, pick the form, and the numbers are then packed in it as grey
// values are. Most of a page is its background in long runs and rows like
// the one above, so a pixel is looked up only when it differs from both
// neighbours, four pixels compared at a time. Pages of more colours are
// compressed straight from their pixels.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pngconv/pack_row.h"
#include "pngconv/png_file.h"
#include "pngconv/png_writer.h"

namespace pngconv {

namespace {

// Palettes hold at most this many entries.
constexpr int kPaletteEntries = 256;

// A pixel as one word: red in the low byte, alpha in the high one,
// whatever the machine's byte order.
inline uint32_t PixelAt(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
// Both alphas of two pixels as their bytes lie in a word are 255.
inline bool IsOpaquePair(uint64_t word) {
  // bytes 3 and 7 of the word in memory
  constexpr uint64_t kAlphas = std::endian::native == std::endian::little ? 0xFF000000FF000000u : 0x000000FF000000FFu;
  return (word & kAlphas) == kAlphas;
}
inline bool IsOpaqueGrey(uint32_t pixel) { return Alpha(pixel) == 255 && ((pixel ^ pixel >> 8) & 0xFFFF) == 0; }

// The distinct pixels of a page, up to a palette's entries, in an
// open-addressed table four times that size, each numbered in the order it
// was first seen; and one more, which is counted and not kept.
class Census {
 public:
  // The pixel's number, adding it when new; -1 once there are more than a
  // palette holds.
  int Add(uint32_t pixel) {
    size_t slot = Slot(pixel);
    while (used_[slot]) {
      if (keys_[slot] == pixel) return numbers_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    onlyGrey_ = onlyGrey_ && IsOpaqueGrey(pixel);
    opaque_ = opaque_ && Alpha(pixel) == 255;
    if (count_ == kPaletteEntries) {
      ++count_;
      return -1;
    }
    used_[slot] = true;
    keys_[slot] = pixel;
    numbers_[slot] = static_cast<uint8_t>(count_);
    pixels_[count_] = pixel;
    return count_++;
  }

  // The pixels by number.
  const uint32_t* Pixels() const { return pixels_; }
  int Count() const { return count_; }
  bool OnlyGrey() const { return onlyGrey_; }
  bool Opaque() const { return opaque_; }
  void SeeTransparency() { opaque_ = false; }

 private:
  static constexpr int kSlots = 4 * kPaletteEntries;
  static size_t Slot(uint32_t pixel) { return (pixel * 0x9E3779B1u) >> 22; }

  uint32_t keys_[kSlots];
  uint8_t numbers_[kSlots];
  bool used_[kSlots] = {};
  uint32_t pixels_[kPaletteEntries];
  int count_ = 0;
  bool onlyGrey_ = true;
  bool opaque_ = true;
};

// Whether each of n pixels has alpha 255: two pixels a word, a stretch
// of them at a time in a loop the compiler turns into vector code.
bool AllOpaque(const uint8_t* rgba, size_t n) {
  constexpr size_t kStretch = 512;  // pixels
  size_t i = 0;
  for (; i + kStretch <= n; i += kStretch) {
    uint64_t alphas = ~uint64_t{0};
    for (size_t k = 0; k < kStretch; k += 2) {
      uint64_t w;
      memcpy(&w, rgba + 4 * (i + k), 8);
      alphas &= w;
    }
    if (!IsOpaquePair(alphas)) return false;
  }
  for (; i < n; ++i)
    if (rgba[4 * i + 3] != 255) return false;
  return true;
}

// Meets every distinct pixel of the page in the order of first sight, or
// enough to know there are more than a palette holds (false; whether any
// alpha is below 255 is then settled too), without numbering them: the
// cheaper pass where a page is likely to need more than a palette. A
// pixel first seen equals neither the one before it nor the one above, so
// only such pixels are looked up, found four at a time.
bool MeetColours(const uint8_t* rgba, size_t width, size_t height, Census& census) {
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = rgba + 4 * y * width;
    const uint8_t* above = y > 0 ? in - 4 * width : nullptr;
    if (above != nullptr && memcmp(in, above, 4 * width) == 0) continue;
    auto meet = [&](size_t x) {
      if (census.Add(PixelAt(in + 4 * x)) >= 0) return true;
      const size_t at = y * width + x;
      if (census.Opaque() && !AllOpaque(rgba + 4 * at, width * height - at)) census.SeeTransparency();
      return false;
    };
    if ((above == nullptr || PixelAt(in) != PixelAt(above)) && !meet(0)) return false;
    size_t x = 1;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
      __m128i seen = _mm_cmpeq_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x - 4)));
      if (above != nullptr)
        seen = _mm_or_si128(seen, _mm_cmpeq_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x))));
      for (unsigned fresh = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(seen))) & 0xF; fresh != 0;
           fresh &= fresh - 1)
        if (!meet(x + static_cast<size_t>(std::countr_zero(fresh)))) return false;
    }
#endif
    for (; x < width; ++x) {
      const uint32_t pixel = PixelAt(in + 4 * x);
      if (pixel != PixelAt(in + 4 * x - 4) && (above == nullptr || pixel != PixelAt(above + 4 * x)) && !meet(x))
        return false;
    }
  }
  return true;
}

// Writes every pixel's number into rows of width + 1 bytes, each after a
// filter byte 0, row by row, and returns true; or, past a palette's
// entries, settles only whether any alpha is below 255 and returns false
// (the numbers are then not whole). A pixel equal to the one before or the
// one above has its number already, so only the others are looked up; four
// pixels are compared at a time, and a row equal to the one above takes
// its numbers.
bool TakeCensus(const uint8_t* rgba, size_t width, size_t height, Census& census, uint8_t* rows) {
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = rgba + 4 * y * width;
    uint8_t* numbers = rows + y * (width + 1) + 1;
    numbers[-1] = 0;
    const uint8_t* above = y > 0 ? in - 4 * width : nullptr;
    const uint8_t* numbersAbove = numbers - (width + 1);
    if (above != nullptr && memcmp(in, above, 4 * width) == 0) {
      memcpy(numbers, numbersAbove, width);
      continue;
    }
    // The number of pixel x, which equals neither neighbour.
    auto lookUp = [&](size_t x) {
      const int n = census.Add(PixelAt(in + 4 * x));
      if (n >= 0) {
        numbers[x] = static_cast<uint8_t>(n);
        return true;
      }
      // RGB or RGBA: only whether any alpha is below 255 is still open.
      const size_t at = y * width + x;
      if (census.Opaque() && !AllOpaque(rgba + 4 * at, width * height - at)) census.SeeTransparency();
      return false;
    };
    // Pixel x from what equals it: bit 0 of before, bit 0 of up.
    auto take = [&](size_t x, unsigned before, unsigned up) {
      if (before & 1) {
        numbers[x] = numbers[x - 1];
        return true;
      }
      if (up & 1) {
        numbers[x] = numbersAbove[x];
        return true;
      }
      return lookUp(x);
    };
    if (!take(0, 0, above != nullptr && PixelAt(in) == PixelAt(above))) return false;
    size_t x = 1;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
      const auto before = static_cast<unsigned>(_mm_movemask_ps(
          _mm_castsi128_ps(_mm_cmpeq_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x - 4))))));
      if (before == 0xF) {
        memset(numbers + x, numbers[x - 1], 4);
        continue;
      }
      const unsigned up =
          above == nullptr ? 0
                           : static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(
                                 _mm_cmpeq_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x))))));
      if (up == 0xF) {
        memcpy(numbers + x, numbersAbove + x, 4);
        continue;
      }
      for (size_t k = 0; k < 4; ++k)
        if (!take(x + k, before >> k, up >> k)) return false;
    }
#endif
    for (; x < width; ++x) {
      const uint32_t pixel = PixelAt(in + 4 * x);
      if (!take(x, pixel == PixelAt(in + 4 * x - 4), above != nullptr && pixel == PixelAt(above + 4 * x))) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t PixelsPerMetre(int dotsPerInch, int dotsPerPixel) {
  if (dotsPerInch <= 0 || dotsPerPixel <= 0) return kDefaultPixelsPerMetre;
  // An inch is 0.0254 metres: dpi / k / 0.0254, rounded half up.
  const uint64_t k = static_cast<uint64_t>(dotsPerPixel);
  const uint64_t perMetre = (static_cast<uint64_t>(dotsPerInch) * 20000 + 254 * k) / (508 * k);
  return static_cast<uint32_t>(std::min<uint64_t>(perMetre, 0x7FFFFFFF));
}

bool PngEncoder::EncodeColour(const RleImage& image, const uint8_t* rgba, bool keepAlpha, std::vector<uint8_t>& out,
                              std::string& error) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  if (width == 0 || height == 0 || rgba == nullptr || height > SIZE_MAX / 5 / width) return Unencodable(image, error);
  try {
    // After a page of more colours than a palette's, the next one is met
    // before it is numbered; either way the same numbers in the same order.
    Census census;
    if (!lastOverPalette_ || MeetColours(rgba, width, height, census)) {
      rows_.resize((width + 1) * height);
      TakeCensus(rgba, width, height, census, rows_.data());
    }
    const int count = census.Count();
    lastOverPalette_ = count > kPaletteEntries;
    if (!trueColour_ && census.OnlyGrey() && !keepAlpha) {
      uint8_t grey[kPaletteEntries] = {};
      for (int n = 0; n < count; ++n) grey[n] = static_cast<uint8_t>(census.Pixels()[n]);
      return EncodeNumbered(image, grey, count, out, error);
    }
    PngForm form;
    size_t stride;
    if (!trueColour_ && count <= kPaletteEntries) {
      // The numbers are the palette's indices.
      form.colourType = 3;
      form.depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
      for (int n = 0; n < count; ++n) {
        const uint32_t entry = census.Pixels()[n];
        form.palette.insert(form.palette.end(), {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
                                                 static_cast<uint8_t>(entry >> 16)});
        form.transparency.push_back(static_cast<uint8_t>(Alpha(entry)));
      }
      // tRNS up to the last entry with alpha below 255; with keepAlpha at
      // least one entry, so that the file has alpha.
      while (!form.transparency.empty() && form.transparency.back() == 255) form.transparency.pop_back();
      if (keepAlpha && form.transparency.empty()) form.transparency.push_back(255);
      if (count == 1) {  // index 0 everywhere: every byte of the rows is zero
        stride = (width + 7) / 8 + 1;
        return AppendPngFile(deflater_, nullptr, stride * height, image, form, stride, out, error);
      }
      uint8_t same[kPaletteEntries];
      for (int n = 0; n < kPaletteEntries; ++n) same[n] = static_cast<uint8_t>(n);
      stride = form.depth == 8 ? width + 1 : PackNumbers(rows_.data(), width, height, form.depth, same);
    } else {
      // RGB or RGBA rows, compressed straight from the pixels.
      const bool alpha = keepAlpha || !census.Opaque();
      form.colourType = alpha ? 6 : 2;
      return AppendPngFileOfPixels(deflater_, rgba, alpha ? 4 : 3, image, form, out, error);
    }
    return AppendPngFile(deflater_, rows_.data(), stride * height, image, form, stride, out, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

}  // namespace pngconv
