// Figure files read whole, the PNG, JPEG and GIF decoders, and scaling.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "figures/decoders.h"
#include "figures/figure_file.h"
#include "figures/scale.h"
#include "support/testutil.h"

namespace {

using figures::FigureKind;
using figures::Raster;

std::vector<uint8_t> FixtureBytes(const std::string& name) {
  const std::string text = testutil::ReadFile(testutil::Fixture("figures/" + name));
  return {text.begin(), text.end()};
}

using Pixel = std::array<int, 4>;

Pixel At(const Raster& r, int x, int y) {
  const uint8_t* p = r.rgba.data() + (static_cast<size_t>(y) * r.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::string Show(const Pixel& p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]) + ")";
}

Raster Decoded(const std::string& name) {
  const std::vector<uint8_t> bytes = FixtureBytes(name);
  Raster r;
  std::string error;
  EXPECT_TRUE(figures::DecodePicture(figures::KindOfFigure(bytes.data(), bytes.size()), bytes.data(), bytes.size(),
                                     r, error))
      << name << ": " << error;
  return r;
}

// Pictures whose every pixel is known (make-pictures.py writes them).
TEST(FigureDecoders, GiveEveryPixelOfPngAndGif) {
  struct Case {
    const char* file;
    int width, height;
    std::vector<Pixel> pixels;  // row by row, top first
  };
  const Pixel clear{0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"rgba.png", 3, 2,
       {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 255}, {200, 100, 50, 64},
        {255, 255, 255, 255}}},
      // Two bits a pixel from a palette whose third colour is clear.
      {"palette.png", 4, 2,
       {{0, 0, 0, 255}, {255, 255, 255, 255}, {250, 10, 20, 0}, {0, 0, 0, 255}, {250, 10, 20, 0},
        {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      // 16-bit grey, cut to its high byte.
      {"grey16.png", 3, 1, {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
      {"plain.gif", 3, 2,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, clear, {0, 0, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}}},
  };
  for (const Case& c : cases) {
    const Raster r = Decoded(c.file);
    ASSERT_EQ(r.width, c.width) << c.file;
    ASSERT_EQ(r.height, c.height) << c.file;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(Show(At(r, x, y)), Show(c.pixels[static_cast<size_t>(y * c.width + x)]))
            << c.file << " at " << x << "," << y;
  }
}

TEST(FigureDecoders, ReadInterlacedPicturesWhole) {
  // Adam7: pixel (x, y) is (28x, 28y, 255 - xy).
  const Raster png = Decoded("interlaced.png");
  ASSERT_EQ(png.width, 9);
  ASSERT_EQ(png.height, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(Show(At(png, x, y)), Show({x * 28, y * 28, 255 - x * y, 255})) << x << "," << y;

  // A frame of 2 by 9 at (1, 1) on a 4 by 10 screen, its row y in colour
  // y % 3 (black, white, green); the rest of the screen clear.
  const Raster gif = Decoded("interlaced.gif");
  ASSERT_EQ(gif.width, 4);
  ASSERT_EQ(gif.height, 10);
  const Pixel colours[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 200, 0, 255}};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inFrame = x >= 1 && x <= 2 && y >= 1;
      EXPECT_EQ(Show(At(gif, x, y)), Show(inFrame ? colours[(y - 1) % 3] : Pixel{0, 0, 0, 0})) << x << "," << y;
    }
}

// Ghostscript's JPEG devices drew four flat squares of 8 by 8; JPEG keeps
// flat blocks to within a few levels, away from the edges where its
// colours, kept at half the resolution, are blended.
TEST(FigureDecoders, GiveJpegColoursWithinATolerance) {
  struct Case {
    const char* file;
    Pixel topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {"quadrants.jpg", {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
      {"quadrants-grey.jpg", {0, 0, 0, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}},
      // Cyan, magenta, yellow, black (Adobe's inverted CMYK).
      {"quadrants-cmyk.jpg", {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {0, 0, 0, 255}},
  };
  constexpr int kTolerance = 10;
  for (const Case& c : cases) {
    const Raster r = Decoded(c.file);
    ASSERT_EQ(r.width, 16) << c.file;
    ASSERT_EQ(r.height, 16) << c.file;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        if (std::abs(2 * x - 15) < 5 || std::abs(2 * y - 15) < 5) continue;  // within 2 of the edges
        const Pixel want = y < 8 ? (x < 8 ? c.topLeft : c.topRight) : (x < 8 ? c.bottomLeft : c.bottomRight);
        const Pixel got = At(r, x, y);
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(got[k], want[k], kTolerance) << c.file << " at " << x << "," << y << ": " << Show(got);
      }
  }
}

TEST(FigureDecoders, KnowEachKindByItsFirstBytes) {
  struct Case {
    std::string bytes;
    FigureKind kind;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n....", FigureKind::kPng},  {"\xff\xd8\xff\xe0", FigureKind::kJpeg},
      {"GIF87a..", FigureKind::kGif},               {"GIF89a..", FigureKind::kGif},
      {"%!PS-Adobe-3.0 EPSF-3.0", FigureKind::kPostScript},
      {"\xc5\xd0\xd3\xc6....", FigureKind::kPostScript},
      {"\x89PNG\r\n", FigureKind::kUnknown},        {"GIF90a", FigureKind::kUnknown},
      {"", FigureKind::kUnknown},                   {"<svg", FigureKind::kUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(figures::KindOfFigure(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.kind)
        << c.bytes;
  Raster r;
  std::string error;
  EXPECT_FALSE(figures::DecodePicture(FigureKind::kPostScript, nullptr, 0, r, error));
  EXPECT_EQ(error, "no decoder for PostScript pictures");
}

// Every file cut short anywhere, and with each byte of its header changed,
// decodes or fails with a reason; never more than it says.
TEST(FigureDecoders, SurviveDamagedFiles) {
  for (const char* name : {"rgba.png", "palette.png", "interlaced.png", "plain.gif", "interlaced.gif",
                           "quadrants.jpg", "quadrants-cmyk.jpg"}) {
    const std::vector<uint8_t> whole = FixtureBytes(name);
    const FigureKind kind = figures::KindOfFigure(whole.data(), whole.size());
    for (size_t length = 0; length < whole.size(); ++length) {
      // A copy of exactly the prefix, so that the sanitizers see any read past it.
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      Raster r;
      std::string error;
      if (!figures::DecodePicture(kind, cut.data(), cut.size(), r, error)) {
        EXPECT_FALSE(error.empty()) << name << " cut at " << length;
      } else {
        EXPECT_EQ(r.rgba.size(), static_cast<size_t>(r.width) * r.height * 4) << name;
      }
    }
    for (size_t at = 0; at < std::min<size_t>(whole.size(), 64); ++at) {
      std::vector<uint8_t> changed = whole;
      changed[at] ^= 0xa5;
      Raster r;
      std::string error;
      if (!figures::DecodePicture(kind, changed.data(), changed.size(), r, error)) {
        EXPECT_FALSE(error.empty()) << name << " changed at " << at;
      } else {
        EXPECT_EQ(r.rgba.size(), static_cast<size_t>(r.width) * r.height * 4) << name;
      }
    }
  }
}

// A header may claim any size; beyond the budget it is one clear error,
// before anything is allocated.
TEST(FigureDecoders, RefuseSizesBeyondTheBudget) {
  auto put16le = [](std::vector<uint8_t>& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::vector<uint8_t> png = FixtureBytes("rgba.png");
  // IHDR's width and height (bytes 16 to 23) at 30000 by 30000, its CRC
  // made right again.
  png[16] = 0, png[17] = 0, png[18] = 0x75, png[19] = 0x30;
  png[20] = 0, png[21] = 0, png[22] = 0x75, png[23] = 0x30;
  {
    const std::string body(png.begin() + 12, png.begin() + 29);
    uint32_t crc = 0xffffffffu;
    for (unsigned char ch : body) {
      crc ^= ch;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc ^= 0xffffffffu;
    for (int k = 0; k < 4; ++k) png[29 + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  }
  std::vector<uint8_t> gif = FixtureBytes("plain.gif");
  put16le(gif, 6, 60000);  // the screen: 60000 by 60000
  put16le(gif, 8, 60000);
  std::vector<uint8_t> jpeg = FixtureBytes("quadrants.jpg");
  // The frame header (SOF0, FF C0): height and width at 60000.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = 0xea, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xea, jpeg[i + 8] = 0x60;
      break;
    }
  for (const std::vector<uint8_t>* bytes : {&png, &gif, &jpeg}) {
    Raster r;
    std::string error;
    EXPECT_FALSE(figures::DecodePicture(figures::KindOfFigure(bytes->data(), bytes->size()), bytes->data(),
                                        bytes->size(), r, error));
    EXPECT_NE(error.find("more than a figure may have"), std::string::npos) << error;
    EXPECT_TRUE(r.rgba.empty());
  }
}

TEST(FigureFiles, AreReadOnlyWhenRegularAndWithinTheBudget) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("a.png"), "\x89PNG");
  ASSERT_EQ(mkfifo(dir.File("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("folder.png").c_str(), 0700), 0);
  ASSERT_EQ(symlink("a.png", dir.File("link.png").c_str()), 0);
  // A sparse file a byte beyond the budget.
  {
    FILE* f = fopen(dir.File("huge.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), budget::MaxFigureFileBytes + 1), 0);
    fclose(f);
  }
  struct Case {
    std::string path;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {dir.File("a.png"), true, ""},
      {dir.File("link.png"), true, ""},  // a link to a regular file is one
      {dir.File("pipe.png"), false, "not a regular file"},
      {dir.File("folder.png"), false, "not a regular file"},
      {"/dev/zero", false, "not a regular file"},
      {dir.File("missing.png"), false, "cannot open it"},
      {dir.File("huge.png"), false, "larger than a figure file may be"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(figures::ReadFigureFile(c.path, bytes, error), c.ok) << c.path;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
    if (c.ok) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x89PNG");
    }
    std::string why;
    EXPECT_EQ(figures::IsReadableRegularFile(c.path, why), c.ok || c.path == dir.File("huge.png")) << c.path;
  }
}

// One row of grey pixels (opaque) from their values.
Raster GreyRow(const std::vector<int>& values, int width, int height) {
  Raster r;
  r.width = width;
  r.height = height;
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < values.size(); ++i) {
    for (int k = 0; k < 3; ++k) rgba.push_back(static_cast<uint8_t>(values[i]));
    rgba.push_back(255);
  }
  r.rgba = rgba;
  return r;
}

std::vector<int> Greys(const Raster& r) {
  std::vector<int> out;
  for (size_t i = 0; i < r.rgba.size(); i += 4) out.push_back(r.rgba[i]);
  return out;
}

TEST(FigureScaling, AveragesTheAreaEachPixelCovers) {
  struct Case {
    const char* what;
    std::vector<int> in;
    int inWidth, inHeight, width, height;
    std::vector<int> out;
  };
  const int W = 255;
  const std::vector<Case> cases = {
      {"the same size is a copy", {1, 2, 3, 4, 5, 6}, 3, 2, 3, 2, {1, 2, 3, 4, 5, 6}},
      {"four to one", {0, W, W, W}, 4, 1, 1, 1, {191}},
      {"one and a half old pixels a new one", {0, W, 0}, 3, 1, 2, 1, {85, 85}},
      {"doubled", {0, W}, 2, 1, 4, 1, {0, 0, W, W}},
      {"to two thirds, across and down", {0, 0, 0, W, W, W, 0, 0, 0}, 3, 3, 2, 2, {85, 85, 85, 85}},
      // A line of one pixel in eight stays as a lighter line, in whichever
      // column it falls.
      {"a thin line down",
       {W, W, W, 0, W, W, W, W, W, W, W, 0, W, W, W, W, W, W, W, 0, W, W, W, W, W, W, W, 0, W, W, W, W},
       8, 4, 2, 1, {191, W}},
      {"a thin line across",
       {W, W, W, W, 0, 0, 0, 0, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W},
       4, 8, 1, 2, {191, W}},
      // A column made a row: every new pixel is the mean of all.
      {"tall to wide", {0, W, W}, 1, 3, 3, 1, {170, 170, 170}},
      {"wide to tall", {0, W, W}, 3, 1, 1, 3, {170, 170, 170}},
      {"one pixel everywhere", {77}, 1, 1, 3, 2, {77, 77, 77, 77, 77, 77}},
  };
  for (const Case& c : cases) {
    const Raster in = GreyRow(c.in, c.inWidth, c.inHeight);
    Raster out;
    std::string error;
    ASSERT_TRUE(figures::ScaleRaster(in, c.width, c.height, out, error)) << c.what << ": " << error;
    ASSERT_EQ(out.width, c.width) << c.what;
    ASSERT_EQ(out.height, c.height) << c.what;
    EXPECT_EQ(Greys(out), c.out) << c.what;
    for (size_t i = 3; i < out.rgba.size(); i += 4) EXPECT_EQ(out.rgba[i], 255) << c.what;
  }
}

TEST(FigureScaling, WeighsColoursByTheirAlpha) {
  // Opaque red beside clear green: the mean is red, half covered.
  Raster in;
  in.width = 2;
  in.height = 1;
  in.rgba = {255, 0, 0, 255, 0, 255, 0, 0};
  Raster out;
  std::string error;
  ASSERT_TRUE(figures::ScaleRaster(in, 1, 1, out, error)) << error;
  EXPECT_EQ(Show(At(out, 0, 0)), Show({255, 0, 0, 128}));
  // All clear stays all clear.
  in.rgba = {1, 2, 3, 0, 4, 5, 6, 0};
  ASSERT_TRUE(figures::ScaleRaster(in, 3, 2, out, error)) << error;
  for (uint8_t b : out.rgba) EXPECT_EQ(b, 0);
}

TEST(FigureScaling, RefusesSizesNoFigureMayHave) {
  const Raster in = GreyRow({0, 255}, 2, 1);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-3, 4}, {70000, 1}, {8000, 8000}}) {
    Raster out;
    std::string error;
    EXPECT_FALSE(figures::ScaleRaster(in, w, h, out, error)) << w << "x" << h;
    EXPECT_NE(error.find("more than a figure may have"), std::string::npos) << error;
  }
  Raster empty, out;
  std::string error;
  EXPECT_FALSE(figures::ScaleRaster(empty, 2, 2, out, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
