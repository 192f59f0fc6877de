// Colour pages as PNG files: the form each page's values choose, pixels
// that libpng reads back exactly, grey pages that are the grey encoder's
// very files, and the pixels per metre every file declares.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pngconv/png_writer.h"
#include "pngconv/row_deflate.h"
#include "pngconv/pngconv.h"
#include "support/build/stream_builder.h"
#include "support/png_rgba.h"
#include "support/testutil.h"

namespace {

using pngconv::RleImage;

constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6;

struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  RleImage Image() const {
    RleImage image;
    image.width = width;
    image.height = height;
    image.comments = {"Creator=PAGERAST"};
    return image;
  }
};

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// A page of background with colours scattered over it, each of them at
// least once, in runs of a few pixels (as glyphs and rules make them).
Page Scatter(int width, int height, uint32_t background, const std::vector<uint32_t>& colours, uint32_t seed = 1) {
  Page page{width, height, {}};
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> pixels(n, background);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n && !colours.empty(); i += 1 + rng() % 9) {
    const uint32_t c = colours[rng() % colours.size()];
    for (size_t k = i; k < i + 1 + rng() % 4 && k < n; ++k) pixels[k] = c;
  }
  for (size_t k = 0; k < colours.size() && k < n; ++k) pixels[n - 1 - k] = colours[k];
  if (n > colours.size()) pixels[0] = background;
  for (uint32_t p : pixels)
    for (int shift = 0; shift < 32; shift += 8) page.rgba.push_back(static_cast<uint8_t>(p >> shift));
  return page;
}

// One ink over a background at the 17 coverages of a 4 x 4 reduction:
// background + (ink - background) * c / 16 per channel.
std::vector<uint32_t> Coverages(uint32_t ink, uint32_t background) {
  std::vector<uint32_t> out;
  for (int c = 1; c <= 16; ++c) {
    uint32_t p = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int b = static_cast<int>(background >> shift & 0xFF), i = static_cast<int>(ink >> shift & 0xFF);
      p |= static_cast<uint32_t>(b + (i - b) * c / 16) << shift;
    }
    out.push_back(p);
  }
  return out;
}

// Ink with alpha from its coverage, as on a transparent background.
std::vector<uint32_t> Alphas(uint8_t r, uint8_t g, uint8_t b, int levels) {
  std::vector<uint32_t> out;
  for (int c = 1; c <= levels; ++c) out.push_back(Rgba(r, g, b, static_cast<uint8_t>(255 * c / levels)));
  return out;
}

// So many distinct colours that no palette holds them.
std::vector<uint32_t> Gradient(int count, uint8_t alpha = 255) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i)
    out.push_back(Rgba(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 200, alpha));
  return out;
}

std::vector<uint8_t> EncodeColour(const Page& page, bool keepAlpha) {
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encoder.EncodeColour(page.Image(), page.rgba.data(), keepAlpha, bytes, error)) << error;
  return bytes;
}

// The same page from an encoder that has just made a page of more colours
// than a palette holds (which it then meets before numbering them).
std::vector<uint8_t> EncodeColourAfterManyColours(const Page& page, bool keepAlpha) {
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  const Page many = Scatter(40, 40, Rgba(255, 255, 255), Gradient(300));
  EXPECT_TRUE(encoder.EncodeColour(many.Image(), many.rgba.data(), false, bytes, error)) << error;
  EXPECT_TRUE(encoder.EncodeColour(page.Image(), page.rgba.data(), keepAlpha, bytes, error)) << error;
  return bytes;
}

TEST(PngColour, FormFollowsTheColoursAndPixelsDecodeExactly) {
  const uint32_t white = Rgba(255, 255, 255), blue = Rgba(0, 0, 255), yellow = Rgba(255, 255, 77);
  const uint32_t clear = Rgba(0, 0, 0, 0);
  std::vector<uint32_t> inks = Coverages(blue, yellow);
  std::vector<uint32_t> twoInks = Coverages(Rgba(200, 0, 0), white);
  twoInks.insert(twoInks.end(), inks.begin(), inks.end());
  // The page's last pixel is the first colour: half-transparent, met after 257 opaque ones.
  std::vector<uint32_t> transparentLast = Gradient(256);
  transparentLast.insert(transparentLast.begin(), Rgba(5, 5, 5, 128));
  struct Case {
    const char* name;
    uint32_t background;
    std::vector<uint32_t> colours;
    bool keepAlpha;
    int colourType, depth;
    bool alphaChunk;  // a tRNS chunk
  } const cases[] = {
      {"one colour: a yellow page", yellow, {}, false, kPalette, 1, false},
      {"blue text on white at full resolution", white, {blue}, false, kPalette, 1, false},
      {"four colours", white, {blue, yellow, Rgba(1, 2, 3)}, false, kPalette, 2, false},
      {"five colours", white, {blue, yellow, Rgba(1, 2, 3), Rgba(9, 9, 9)}, false, kPalette, 4, false},
      {"one ink on a colour at 4 x 4: 17 colours", yellow, inks, false, kPalette, 8, false},
      {"two inks at 4 x 4: 33 colours", white, twoInks, false, kPalette, 8, false},
      {"256 colours", white, Gradient(255), false, kPalette, 8, false},
      {"257 colours", white, Gradient(256), false, kRgb, 8, false},
      {"ink on a transparent page", clear, Alphas(0, 0, 0, 16), false, kPalette, 8, true},
      {"two levels of alpha", clear, {Rgba(9, 8, 7)}, false, kPalette, 1, true},
      {"half-transparent among opaque colours", white, {blue, Rgba(5, 5, 5, 128)}, false, kPalette, 2, true},
      {"257 colours, one transparent", Rgba(1, 1, 1, 0), Gradient(256), false, kRgba, 8, false},
      {"257 opaque colours, then a transparent one", white, transparentLast, false, kRgba, 8, false},
      {"keeping alpha: opaque greys", white, {Rgba(0, 0, 0), Rgba(128, 128, 128)}, true, kPalette, 2, true},
      {"keeping alpha: opaque colours", white, {blue}, true, kPalette, 1, true},
      {"keeping alpha: 257 opaque colours", white, Gradient(256), true, kRgba, 8, false},
  };
  // Widths that end rows inside a byte at every depth, and odd pixel counts.
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 3}, {7, 5}, {9, 2}, {33, 17}, {510, 12}};
  for (const Case& c : cases) {
    for (auto [width, height] : sizes) {
      if (static_cast<size_t>(width * height) < c.colours.size() + 1) continue;  // too small for every colour
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " by " + std::to_string(height));
      const Page page = Scatter(width, height, c.background, c.colours);
      const std::vector<uint8_t> bytes = EncodeColour(page, c.keepAlpha);
      EXPECT_TRUE(EncodeColourAfterManyColours(page, c.keepAlpha) == bytes);
      const testutil::RgbaPng png = testutil::DecodeRgbaPng(bytes);
      ASSERT_TRUE(png.ok) << png.error;
      EXPECT_EQ(png.colourType, c.colourType);
      EXPECT_EQ(png.bitDepth, c.depth);
      EXPECT_EQ(png.transparentEntries >= 1, c.alphaChunk);
      EXPECT_LE(png.transparentEntries, png.paletteEntries);
      if (c.colourType == kPalette) {
        EXPECT_EQ(png.paletteEntries, static_cast<int>(c.colours.size()) + 1);
      }
      EXPECT_EQ(png.width, static_cast<uint32_t>(width));
      EXPECT_EQ(png.height, static_cast<uint32_t>(height));
      EXPECT_TRUE(png.rgba == page.rgba);
    }
  }
}

// A page of opaque greys is the file the grey encoder makes of those
// values, raw, whatever form they take there (one level, 1, 2, 4 or 8
// bits, a grey palette).
TEST(PngColour, OpaqueGreyPagesAreTheGreyEncodersFiles) {
  const std::vector<std::vector<uint8_t>> levels = {
      {}, {0}, {255}, {85, 170}, {17, 34, 238}, {10, 20}, {63, 126, 189, 252}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
  for (uint8_t background : {uint8_t{255}, uint8_t{0}, uint8_t{40}}) {
    for (const std::vector<uint8_t>& grey : levels) {
      SCOPED_TRACE(std::to_string(background) + " with " + std::to_string(grey.size()) + " levels");
      std::vector<uint32_t> colours;
      for (uint8_t v : grey) colours.push_back(Rgba(v, v, v));
      const Page page = Scatter(77, 31, Rgba(background, background, background), colours, 5);
      RleImage image = page.Image();
      for (size_t i = 0; i < page.rgba.size(); i += 4) image.grey.push_back(page.rgba[i]);
      pngconv::PngEncoder encoder;
      std::vector<uint8_t> expected;
      std::string error;
      ASSERT_TRUE(encoder.Encode(image, pngconv::Tone::kRaw, expected, error)) << error;
      EXPECT_TRUE(EncodeColour(page, false) == expected);
    }
  }
}

// Random small pages of few and of many colours, opaque and not, round
// trip exactly in whichever form they take; one encoder serves them all.
// True colour asked for: every page RGB, or RGBA when it has or keeps
// alpha, however few its colours; its pixels the same.
TEST(PngColour, TrueColourWhateverThePage) {
  const uint32_t white = Rgba(255, 255, 255), grey = Rgba(90, 90, 90), red = Rgba(255, 0, 0);
  const struct {
    std::vector<uint32_t> colours;
    bool keepAlpha;
    int colourType;
  } kCases[] = {
      {{white, grey}, false, kRgb},  // grey, which a grey form would hold
      {{white, red}, false, kRgb},   // two colours, which a palette would hold
      {{white, red}, true, kRgba},
      {{Rgba(0, 0, 0, 0), Rgba(0, 0, 0, 128)}, false, kRgba},
  };
  pngconv::PngEncoder encoder;
  encoder.SetTrueColour(true);
  for (const auto& c : kCases) {
    const Page page = Scatter(9, 5, c.colours[0], c.colours, 7);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encoder.EncodeColour(page.Image(), page.rgba.data(), c.keepAlpha, bytes, error)) << error;
    const testutil::RgbaPng png = testutil::DecodeRgbaPng(bytes);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.colourType, c.colourType);
    EXPECT_TRUE(png.rgba == page.rgba);
  }
}

// zlib at a level asked for makes files of the same pixels, in every form
// (palette, RGB of many colours, RGBA); level 0 stores the rows.
TEST(PngColour, ZlibLevelsKeepThePixels) {
  const uint32_t white = Rgba(255, 255, 255), red = Rgba(255, 0, 0);
  const struct {
    std::vector<uint32_t> colours;
    bool keepAlpha;
  } kPages[] = {{{white, red}, false}, {Gradient(600), false}, {Gradient(300, 128), true}};
  for (const auto& c : kPages) {
    const Page page = Scatter(70, 20, c.colours[0], c.colours, 3);
    std::vector<size_t> sizes;
    for (const int level : {-1, 0, 1, 9}) {
      pngconv::PngEncoder encoder;
      encoder.SetZlibLevel(level);
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(encoder.EncodeColour(page.Image(), page.rgba.data(), c.keepAlpha, bytes, error)) << error;
      const testutil::RgbaPng png = testutil::DecodeRgbaPng(bytes);
      ASSERT_TRUE(png.ok) << "level " << level << ": " << png.error;
      EXPECT_TRUE(png.rgba == page.rgba) << "level " << level;
      sizes.push_back(bytes.size());
    }
    EXPECT_GT(sizes[1], sizes[3]) << "stored rows are larger than zlib's best";
  }
}

TEST(PngColour, RandomPagesRoundTrip) {
  std::mt19937 rng(61);
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(rng() % 70), height = 1 + static_cast<int>(rng() % 20);
    const int distinct = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 600 : 20));
    const bool alpha = rng() % 2 == 0, grey = rng() % 4 == 0, keepAlpha = rng() % 5 == 0;
    std::vector<uint32_t> colours;
    for (int i = 0; i < distinct; ++i) {
      const auto r = static_cast<uint8_t>(rng());
      colours.push_back(grey ? Rgba(r, r, r) : Rgba(r, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                                     alpha ? static_cast<uint8_t>(rng()) : 255));
    }
    const Page page = Scatter(width, height, colours[0], colours, static_cast<uint32_t>(round));
    SCOPED_TRACE("round " + std::to_string(round));
    std::string error;
    ASSERT_TRUE(encoder.EncodeColour(page.Image(), page.rgba.data(), keepAlpha, bytes, error)) << error;
    const testutil::RgbaPng png = testutil::DecodeRgbaPng(bytes);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgba == page.rgba);
    // An encoder that has made pages of more colours than a palette's, or
    // fewer, makes the very file a new one makes.
    EXPECT_TRUE(bytes == EncodeColour(page, keepAlpha));
    if (keepAlpha) {
      EXPECT_TRUE(png.colourType == kRgba || png.transparentEntries > 0) << png.colourType;
    }
  }
}

// Runs of a pixel of three or four bytes are matches a pixel back: rows of
// coloured runs, with stretches equal to the row above and bytes of every
// value, inflate to themselves, and take a fraction of what matches a byte
// back make of them; a repeat of 1 is the deflater's own default.
TEST(RowDeflater, RunsOfAPixelAreMatchesAPixelBack) {
  std::mt19937 rng(7);
  for (size_t repeat : {size_t{3}, size_t{4}}) {
    for (size_t width : {size_t{1}, size_t{5}, size_t{600}}) {
      SCOPED_TRACE(std::to_string(repeat) + " bytes a pixel, " + std::to_string(width) + " pixels a row");
      const size_t stride = width * repeat + 1;
      std::vector<uint8_t> rows;
      for (size_t y = 0; y < 40; ++y) {
        if (y % 3 == 2) {  // a row like the one above
          rows.insert(rows.end(), rows.end() - static_cast<std::ptrdiff_t>(stride), rows.end());
          continue;
        }
        rows.push_back(0);
        for (size_t x = 0; x < width;) {
          uint8_t pixel[4];
          for (uint8_t& b : pixel) b = static_cast<uint8_t>(rng());
          for (size_t run = 1 + rng() % 30; run > 0 && x < width; --run, ++x) rows.insert(rows.end(), pixel, pixel + repeat);
        }
      }
      pngconv::RowDeflater deflater;
      std::vector<uint8_t> byPixel, byByte, plain;
      deflater.Compress(rows.data(), rows.size(), stride, byPixel, repeat);
      deflater.Compress(rows.data(), rows.size(), stride, byByte, 1);
      deflater.Compress(rows.data(), rows.size(), stride, plain);
      EXPECT_TRUE(byByte == plain);
      for (const auto* stream : {&byPixel, &byByte}) {
        std::vector<uint8_t> back(rows.size() + 1);
        uLongf length = back.size();
        ASSERT_EQ(uncompress(back.data(), &length, stream->data(), stream->size()), Z_OK);
        back.resize(length);
        EXPECT_TRUE(back == rows);
      }
      if (width == 600) {
        EXPECT_LT(byPixel.size() * 2, byByte.size());
      }
    }
  }
}

// The rows the compressor of pixels stands for: a filter byte 0 before
// every row, then the first channels bytes of each pixel.
std::vector<uint8_t> PixelRows(const std::vector<uint8_t>& rgba, size_t width, size_t height, size_t channels) {
  std::vector<uint8_t> rows;
  for (size_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (size_t x = 0; x < width; ++x)
      rows.insert(rows.end(), rgba.begin() + static_cast<std::ptrdiff_t>(4 * (y * width + x)),
                  rgba.begin() + static_cast<std::ptrdiff_t>(4 * (y * width + x) + channels));
  }
  return rows;
}

// Pages like coloured text: runs of a background, anti-aliased edges of a
// few inks, rows equal to the one above, pixels that differ from their
// neighbours in one byte only (where a match begins or ends inside a
// pixel), and alpha bytes of any value, which three channels leave out.
// The compressor of pixels must inflate to exactly the rows it stands
// for, whatever the width (one pixel; rows longer than the window, which
// find no row matches), and be the very stream the byte compressor makes
// of those rows, a pixel's bytes its repeat.
TEST(RowDeflater, PixelsInflateToTheirRows) {
  std::mt19937 rng(26);
  struct Case {
    const char* name;
    size_t width, height, channels;
  } const cases[] = {
      {"one pixel", 1, 1, 3},       {"one row", 37, 1, 3},         {"a column", 1, 50, 4},
      {"a text page, RGB", 458, 120, 3}, {"a text page, RGBA", 458, 120, 4}, {"rows past the window", 11000, 6, 3},
      {"narrow rows", 5, 300, 3},   {"narrow rows, RGBA", 3, 300, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rgba;
    const uint8_t inks[3][4] = {{0, 0, 255, 255}, {200, 0, 0, 255}, {0, 120, 40, 255}};
    for (size_t y = 0; y < c.height; ++y) {
      if (y > 0 && rng() % 3 == 0) {  // a row like the one above
        rgba.insert(rgba.end(), rgba.end() - static_cast<std::ptrdiff_t>(4 * c.width), rgba.end());
        continue;
      }
      for (size_t x = 0; x < c.width;) {
        uint8_t pixel[4] = {255, 255, 255, 255};
        const uint32_t kind = rng() % 8;
        if (kind >= 5) {  // an edge: background towards an ink
          const uint8_t* ink = inks[rng() % 3];
          const int cover = static_cast<int>(rng() % 17);
          for (int k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>(255 + (ink[k] - 255) * cover / 16);
        } else if (kind == 4 && x > 0) {  // the pixel before, one byte changed
          memcpy(pixel, &rgba[rgba.size() - 4], 4);
          pixel[rng() % 4] ^= static_cast<uint8_t>(1 + rng() % 255);
        } else if (kind == 3 && y > 0) {  // the pixel above, one byte changed
          memcpy(pixel, &rgba[rgba.size() - 4 * c.width], 4);
          pixel[rng() % 4] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        if (c.channels == 3) pixel[3] = static_cast<uint8_t>(rng());  // left out
        for (size_t run = 1 + (kind < 3 ? rng() % 40 : 0); run > 0 && x < c.width; --run, ++x)
          rgba.insert(rgba.end(), pixel, pixel + 4);
      }
    }
    const std::vector<uint8_t> rows = PixelRows(rgba, c.width, c.height, c.channels);
    pngconv::RowDeflater deflater;
    std::vector<uint8_t> stream, byBytes;
    deflater.CompressPixels(rgba.data(), c.width, c.height, c.channels, stream);
    std::vector<uint8_t> back(rows.size() + 1);
    uLongf length = back.size();
    ASSERT_EQ(uncompress(back.data(), &length, stream.data(), stream.size()), Z_OK);
    back.resize(length);
    EXPECT_TRUE(back == rows);
    deflater.Compress(rows.data(), rows.size(), c.width * c.channels + 1, byBytes, c.channels);
    EXPECT_TRUE(stream == byBytes) << stream.size() << " bytes against " << byBytes.size();
  }
  // No pixels: the stream of no bytes.
  pngconv::RowDeflater deflater;
  std::vector<uint8_t> empty;
  deflater.CompressPixels(nullptr, 0, 5, 3, empty);
  uint8_t byte;
  uLongf length = 1;
  EXPECT_EQ(uncompress(&byte, &length, empty.data(), empty.size()), Z_OK);
  EXPECT_EQ(length, 0u);
}

TEST(PngColour, RefusesAPageWithoutPixels) {
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  RleImage image;
  image.width = 0;
  image.height = 2;
  EXPECT_FALSE(encoder.EncodeColour(image, pixel, false, bytes, error));
  EXPECT_EQ(error, "an image of 0 by 2 pixels cannot be encoded");
  image.width = 1;
  image.height = 1;
  EXPECT_FALSE(encoder.EncodeColour(image, nullptr, false, bytes, error));
}

// Every file says its pixels per metre: the resolution it was drawn at
// over the dots a pixel, each axis on its own, rounded.
TEST(PngResolution, PixelsPerMetreOfEachAxis) {
  struct Case {
    int dotsPerInch, dotsPerPixel;
    uint32_t perMetre;
  } const cases[] = {
      {300, 5, 2362},   // 60 per inch, the default
      {300, 2, 5906},   // 150 per inch: 5905.5 rounds up
      {300, 1, 11811},  // 300 per inch
      {300, 3, 3937},   // 100 per inch
      {300, 7, 1687},   // 42.86 per inch
      {480, 4, 4724},   // 120 per inch
      {2400, 4, 23622}, // 600 per inch
      {0, 1, 2362},     // no resolution: the default's
  };
  for (const Case& c : cases)
    EXPECT_EQ(pngconv::PixelsPerMetre(c.dotsPerInch, c.dotsPerPixel), c.perMetre) << c.dotsPerInch << "/" << c.dotsPerPixel;

  // Grey, black and white, blank and colour pages alike carry the image's.
  Page page = Scatter(20, 6, Rgba(255, 0, 0), {Rgba(0, 0, 0)});
  RleImage image = page.Image();
  image.xPixelsPerMetre = 3937;
  image.yPixelsPerMetre = 2953;
  image.grey.assign(120, 0);
  image.grey[7] = 255;
  pngconv::PngEncoder encoder;
  std::string error;
  std::vector<std::vector<uint8_t>> files(3);
  ASSERT_TRUE(encoder.EncodeColour(image, page.rgba.data(), false, files[0], error)) << error;
  ASSERT_TRUE(encoder.Encode(image, pngconv::Tone::kInkOnWhite, files[1], error)) << error;
  ASSERT_TRUE(encoder.EncodeUniform(image, 0, pngconv::Tone::kInkOnWhite, files[2], error)) << error;
  for (const auto& file : files) {
    const testutil::RgbaPng png = testutil::DecodeRgbaPng(file);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.physical);
    EXPECT_EQ(png.xPerMetre, 3937u);
    EXPECT_EQ(png.yPerMetre, 2953u);
    EXPECT_EQ(png.physicalUnit, 1);  // metres
  }
  // Without being told, 60 per inch.
  const testutil::RgbaPng plain = testutil::DecodeRgbaPng(EncodeColour(page, false));
  EXPECT_EQ(plain.xPerMetre, pngconv::kDefaultPixelsPerMetre);
  EXPECT_EQ(plain.yPerMetre, pngconv::kDefaultPixelsPerMetre);
}

// pagerast-png finds the resolution in the comment the second pass writes.
TEST(PngResolution, DrawnResolutionFromTheComment) {
  struct Case {
    std::vector<std::string> comments;
    int dotsPerInch;
  } const cases[] = {
      {{"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch"}, 300},
      {{"Note=Created from DVI file at 480 dots/inch"}, 480},
      {{"Note=Created from DVI file at 2400 dots/inch", "Note=Created from DVI file at 9 dots/inch"}, 2400},
      {{"Creator=PAGERAST"}, 300},
      {{"Note=Created from DVI file at dots/inch", "Note=Created from DVI file at 480 dots/inchx"}, 300},
      {{"Note=Created from DVI file at 99999999 dots/inch"}, 300},
      {{}, 300},
  };
  for (const Case& c : cases) {
    RleImage image;
    image.comments = c.comments;
    EXPECT_EQ(pngconv::DrawnDotsPerInch(image), c.dotsPerInch) << (c.comments.empty() ? "" : c.comments[0]);
  }
}

// Both ways to a PNG file at a resolution of another device and unequal
// reductions: pass two's files and pagerast-png's, told the same -x and
// -y, say the same pixels per inch on each axis and are the same files.
TEST(PngResolution, BothWaysToAFileSayItsResolution) {
  testutil::StreamHead head;
  head.conversion.dpi = 480;
  head.pageRows = 400;
  head.pageColumns = 480;
  testutil::StreamBuilder s(head);
  s.Rule(200, 10, 30, 40).EndPage();
  testutil::TempDir dir;
  const std::vector<std::string> factors = {"-x", "4", "-y", "2"};
  std::vector<std::string> direct = {PAGERAST2_BIN, "-s", "-o", dir.File("d")};
  direct.insert(direct.end(), factors.begin(), factors.end());
  const testutil::RunResult two = testutil::Run(direct, s.bytes(), {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(two.status, 0) << two.err;
  direct.erase(direct.begin() + 2, direct.begin() + 4);
  const testutil::RunResult rle = testutil::Run(direct, s.bytes(), {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(rle.status, 0) << rle.err;
  std::vector<std::string> convert = {PAGERASTPNG_BIN, "-o", dir.File("r")};
  convert.insert(convert.end(), factors.begin(), factors.end());
  const testutil::RunResult png = testutil::Run(convert, rle.out, {});
  ASSERT_EQ(png.status, 0) << png.err;
  const std::string bytes = testutil::ReadFile(dir.File("d-1.png"));
  EXPECT_TRUE(bytes == testutil::ReadFile(dir.File("r-1.png")));
  const testutil::RgbaPng file =
      testutil::DecodeRgbaPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(file.xPerMetre, 4724u);  // 120 per inch
  EXPECT_EQ(file.yPerMetre, 9449u);  // 240 per inch
  // Told nothing, pagerast-png takes the default 5 x 5 of the same 480.
  const testutil::RunResult plain = testutil::Run({PAGERASTPNG_BIN, "-o", dir.File("p")}, rle.out, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string other = testutil::ReadFile(dir.File("p-1.png"));
  const testutil::RgbaPng guessed =
      testutil::DecodeRgbaPng(reinterpret_cast<const uint8_t*>(other.data()), other.size());
  EXPECT_EQ(guessed.xPerMetre, 3780u);  // 96 per inch
  EXPECT_EQ(guessed.yPerMetre, 3780u);
}

}  // namespace
