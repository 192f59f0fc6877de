// Colour pages as PNG files: a census of the page's distinct pixels picks
// the form (grey, palette, RGB or RGBA), then the rows are packed in it.
// Most of a page is one colour (its background) in long runs, so the
// census looks only at pixels that differ from the one before, two pixels
// at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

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
inline bool IsOpaqueGrey(uint32_t pixel) { return Alpha(pixel) == 255 && ((pixel ^ pixel >> 8) & 0xFFFF) == 0; }

// The distinct pixels of a page, up to one more than a palette holds, in
// an open-addressed table twice the size of the most it keeps.
class Census {
 public:
  static constexpr int kSlots = 1024;

  // Adds the pixel; false once there are more than a palette holds.
  bool Add(uint32_t pixel) {
    size_t slot = Slot(pixel);
    while (used_[slot]) {
      if (keys_[slot] == pixel) return true;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (count_ > kPaletteEntries) return false;
    used_[slot] = true;
    keys_[slot] = pixel;
    ++count_;
    onlyGrey_ = onlyGrey_ && IsOpaqueGrey(pixel);
    opaque_ = opaque_ && Alpha(pixel) == 255;
    return count_ <= kPaletteEntries;
  }

  // The palette index given to the pixel (it must have been added).
  uint8_t IndexOf(uint32_t pixel) const {
    size_t slot = Slot(pixel);
    while (keys_[slot] != pixel) slot = (slot + 1) & (kSlots - 1);
    return index_[slot];
  }

  // Orders the entries, the transparent ones first, each group by value,
  // and numbers them; returns them in that order.
  std::vector<uint32_t> Number() {
    std::vector<uint32_t> entries;
    for (int s = 0; s < kSlots; ++s)
      if (used_[s]) entries.push_back(keys_[s]);
    std::sort(entries.begin(), entries.end(), [](uint32_t a, uint32_t b) {
      const bool aOpaque = Alpha(a) == 255, bOpaque = Alpha(b) == 255;
      return aOpaque != bOpaque ? bOpaque : a < b;
    });
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t slot = Slot(entries[i]);
      while (keys_[slot] != entries[i]) slot = (slot + 1) & (kSlots - 1);
      index_[slot] = static_cast<uint8_t>(i);
    }
    return entries;
  }

  int Count() const { return count_; }
  bool OnlyGrey() const { return onlyGrey_; }
  bool Opaque() const { return opaque_; }
  void SeeTransparency() { opaque_ = false; }

 private:
  static size_t Slot(uint32_t pixel) { return (pixel * 0x9E3779B1u) >> 22; }

  uint32_t keys_[kSlots] = {};
  uint8_t index_[kSlots] = {};
  bool used_[kSlots] = {};
  int count_ = 0;
  bool onlyGrey_ = true;
  bool opaque_ = true;
};

// Takes every pixel of the page into the census, or, past a palette's
// entries, looks on only for alpha below 255.
void TakeCensus(const uint8_t* rgba, size_t pixels, Census& census) {
  uint32_t last = PixelAt(rgba);
  census.Add(last);
  uint64_t lastPair;  // the last pixel twice, as its bytes lie
  memcpy(&lastPair, rgba, 4);
  memcpy(reinterpret_cast<uint8_t*>(&lastPair) + 4, rgba, 4);
  size_t i = 1;
  for (; i + 2 <= pixels; i += 2) {
    uint64_t pair;
    memcpy(&pair, rgba + 4 * i, 8);
    if (pair == lastPair) continue;
    for (size_t k = i; k < i + 2; ++k) {
      const uint32_t pixel = PixelAt(rgba + 4 * k);
      if (pixel == last) continue;
      last = pixel;
      if (!census.Add(pixel)) {
        // RGB or RGBA: only whether any alpha is below 255 is still open.
        if (!census.Opaque()) return;
        for (size_t j = k; j < pixels; ++j)
          if (rgba[4 * j + 3] != 255) {
            census.SeeTransparency();
            return;
          }
        return;
      }
    }
    memcpy(&lastPair, rgba + 4 * (i + 1), 4);
    memcpy(reinterpret_cast<uint8_t*>(&lastPair) + 4, rgba + 4 * (i + 1), 4);
  }
  if (i < pixels) census.Add(PixelAt(rgba + 4 * i));  // the last, of an odd count
}

// Packs one row of pixels into palette indices of kDepth bits, the
// leftmost pixel in the high bits, the last byte padded with zero bits.
template <int kDepth>
void PackIndices(const uint8_t* rgba, size_t width, const Census& census, uint8_t* out) {
  constexpr int kPerByte = 8 / kDepth;
  uint32_t last = PixelAt(rgba);
  unsigned index = census.IndexOf(last);
  unsigned acc = 0;
  int filled = 0;
  for (size_t x = 0; x < width; ++x) {
    const uint32_t pixel = PixelAt(rgba + 4 * x);
    if (pixel != last) {
      last = pixel;
      index = census.IndexOf(pixel);
    }
    if constexpr (kDepth == 8) {
      out[x] = static_cast<uint8_t>(index);
    } else {
      acc = acc << kDepth | index;
      if (++filled == kPerByte) {
        *out++ = static_cast<uint8_t>(acc);
        acc = 0;
        filled = 0;
      }
    }
  }
  if (kDepth < 8 && filled > 0) *out = static_cast<uint8_t>(acc << (kDepth * (kPerByte - filled)));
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
  if (width == 0 || height == 0 || rgba == nullptr || height > SIZE_MAX / 4 / width) return Unencodable(image, error);
  const size_t pixels = width * height;
  try {
    Census census;
    TakeCensus(rgba, pixels, census);
    if (census.OnlyGrey() && !keepAlpha) {
      grey_.resize(pixels);
      for (size_t i = 0; i < pixels; ++i) grey_[i] = rgba[4 * i];
      return EncodeGrey(image, grey_.data(), Tone::kRaw, out, error);
    }
    PngForm form;
    size_t stride;
    if (census.Count() <= kPaletteEntries) {
      const std::vector<uint32_t> entries = census.Number();
      const int count = census.Count();
      form.colourType = 3;
      form.depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
      for (uint32_t entry : entries) {
        form.palette.insert(form.palette.end(), {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
                                                 static_cast<uint8_t>(entry >> 16)});
        if (Alpha(entry) != 255) form.transparency.push_back(static_cast<uint8_t>(Alpha(entry)));
      }
      if (keepAlpha && form.transparency.empty()) form.transparency.push_back(255);
      stride = (width * static_cast<size_t>(form.depth) + 7) / 8 + 1;
      if (count == 1)  // index 0 everywhere: every byte of the rows is zero
        return AppendPngFile(deflater_, nullptr, stride * height, image, form, stride, out, error);
      rows_.resize(stride * height);
      for (size_t y = 0; y < height; ++y) {
        uint8_t* row = rows_.data() + y * stride;
        const uint8_t* in = rgba + 4 * y * width;
        row[0] = 0;
        switch (form.depth) {
          case 1: PackIndices<1>(in, width, census, row + 1); break;
          case 2: PackIndices<2>(in, width, census, row + 1); break;
          case 4: PackIndices<4>(in, width, census, row + 1); break;
          default: PackIndices<8>(in, width, census, row + 1); break;
        }
      }
    } else {
      const bool alpha = keepAlpha || !census.Opaque();
      const size_t channels = alpha ? 4 : 3;
      form.colourType = alpha ? 6 : 2;
      stride = width * channels + 1;
      rows_.resize(stride * height);
      for (size_t y = 0; y < height; ++y) {
        uint8_t* row = rows_.data() + y * stride;
        const uint8_t* in = rgba + 4 * y * width;
        row[0] = 0;
        if (alpha) {
          memcpy(row + 1, in, 4 * width);
        } else {
          for (size_t x = 0; x < width; ++x) memcpy(row + 1 + 3 * x, in + 4 * x, 3);
        }
      }
    }
    return AppendPngFile(deflater_, rows_.data(), rows_.size(), image, form, stride, out, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

}  // namespace pngconv
