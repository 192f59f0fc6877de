// Every glyph of the real PK fonts, decoded by our driver, against what
// TeX's own pktype reads from the same file: metrics and every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/report.h"
#include "support/build/pk_builder.h"
#include "support/testutil.h"

namespace {

using pkhand::Art;

// A glyph as pktype describes it.
struct TypedGlyph {
  // The packet's flag byte. Its low three bits tell the form of the packet, which the coverage
  // test at the end relies on.
  int flag = 0;
  // The packing variable: 14 marks a plain bitmap, smaller values mark run counts. It decides how
  // the raster lines are to be read.
  int dynF = 0;
  int64_t tfmWidth = 0, dx = 0, dy = 0;
  int width = 0, height = 0, xOffset = 0, yOffset = 0;
  std::vector<std::string> rasterLines;  // bitmap rows, or run-count text
};

// Returns an empty string when the program is not found or PATH is unset, which the tests take as
// a reason to skip. An empty entry in PATH stands for the current directory.
std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Reads pktype's listing: a header line per packet, then its raster lines.
std::map<int, TypedGlyph> ParsePktype(const std::string& listing) {
  std::map<int, TypedGlyph> glyphs;
  // Points into the map, whose elements stay in place when others are added. It is null outside a
  // glyph packet.
  TypedGlyph* current = nullptr;
  bool inRaster = false;
  std::stringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const char* l = line.c_str();
    long long at, a, b, c;
    int flag, code, n = 0;
    int h, w, xo, yo;
    // The number of converted fields tells the kinds of line apart, so a line counts as a packet
    // header only if all four numbers were read.
    if (sscanf(l, "%lld:  Flag byte = %d  Character = %d  Packet length = %lld", &at, &flag, &code,
               &a) == 4) {
      current = &glyphs[code];
      *current = TypedGlyph{};
      current->flag = flag;
      inRaster = false;
    } else if (current == nullptr) {
      // Skips what stands before the first packet and whatever follows a special until the next
      // packet header.
      continue;
    } else if (sscanf(l, "  Dynamic packing variable = %d", &n) == 1) {
      current->dynF = n;
    } else if (int got = sscanf(l, "  TFM width = %lld  dx = %lld  dy = %lld", &a, &b, &c);
               got >= 2) {
      current->tfmWidth = a;
      current->dx = b;
      // Not every packet has a dy on its line; two values are enough, and dy is then zero.
      current->dy = got == 3 ? c : 0;
    } else if (sscanf(l, "  Height = %d  Width = %d  X-offset = %d  Y-offset = %d", &h, &w, &xo,
                      &yo) == 4) {
      current->height = h;
      current->width = w;
      current->xOffset = xo;
      current->yOffset = yo;
      // Raster lines follow the size line, so indented lines are collected only from here on.
      inRaster = true;
    } else if (inRaster && line.size() > 2 && line.compare(0, 2, "  ") == 0) {
      current->rasterLines.push_back(line.substr(2));
    } else {
      current = nullptr;  // a special, the postamble or the summary
    }
  }
  return glyphs;
}

// The image that pktype's raster lines describe. Run counts: "(n)" is a
// white run, "n" a black one, "[n]" repeats the row completed next n more
// times; runs go on across row ends.
Art ExpandPktype(const TypedGlyph& t) {
  // Starts out all white, so white runs and rows missing from the listing need no special care.
  Art img(static_cast<size_t>(t.height), std::string(static_cast<size_t>(t.width), '.'));
  if (t.dynF == 14) {
    for (size_t y = 0; y < img.size() && y < t.rasterLines.size(); ++y) {
      std::string row = t.rasterLines[y];
      // Trailing blanks would make the row longer than the glyph is wide. For a row of blanks
      // alone the search gives npos, and adding 1 wraps to 0, which erases the whole row.
      row.erase(row.find_last_not_of(' ') + 1);
      img[y] = row;
    }
    return img;
  }
  std::string text;
  // The added blank keeps the last number of one line from running into the first of the next.
  for (const auto& l : t.rasterLines) text += l + " ";
  int row = 0, col = 0, repeat = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    char open = (c == '(' || c == '[') ? c : 0;
    if (open) ++i;
    size_t used = 0;
    int n = std::stoi(text.substr(i), &used);
    // Steps over the digits and, after an opening bracket, over the closing one too.
    i += used + (open ? 1 : 0);
    if (open == '[') {
      repeat = n;
      continue;
    }
    char ink = open == '(' ? '.' : '*';
    // A run is laid down in pieces, one per row it touches. In a glyph 10 wide, a run of 5
    // starting at column 7 fills 3 dots, completes the row and puts the other 2 at the start of
    // the next.
    while (n > 0 && row < t.height) {
      int span = std::min(n, t.width - col);
      for (int k = 0; k < span; ++k) img[static_cast<size_t>(row)][static_cast<size_t>(col + k)] = ink;
      col += span;
      n -= span;
      if (col == t.width) {
        // The repeat count applies to the row just completed. With a count of 2, row 4 is copied
        // to rows 5 and 6 and writing goes on at row 7. The bound on the height keeps a large
        // count inside the image.
        for (int k = 1; k <= repeat && row + k < t.height; ++k)
          img[static_cast<size_t>(row + k)] = img[static_cast<size_t>(row)];
        row += 1 + repeat;
        repeat = 0;
        col = 0;
      }
    }
  }
  return img;
}

std::vector<std::string> RealPkFonts() {
  std::vector<std::string> fonts;
  for (const char* dir : {"pk", "pk-big"}) {
    std::error_code ec;
    // With the error code passed, a directory that does not exist gives an empty range and no
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(testutil::Fixture(dir), ec)) {
      // The extension includes its dot and the resolution, as in .300pk; a bare .pk is three
      // characters long and is left out.
      std::string ext = e.path().extension().string();
      if (ext.size() > 3 && ext.compare(ext.size() - 2, 2, "pk") == 0)
        fonts.push_back(e.path().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the order of the tests stable.
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

class PkCrossCheck : public ::testing::TestWithParam<std::string> {};

TEST_P(PkCrossCheck, EveryGlyphMatchesPktype) {
  const std::string pktype = FindOnPath("pktype");
  if (pktype.empty()) GTEST_SKIP() << "pktype is not on PATH";
  const std::string& path = GetParam();
  testutil::RunResult typed = testutil::Run({pktype, path});
  ASSERT_EQ(typed.status, 0) << typed.err;
  std::map<int, TypedGlyph> expected = ParsePktype(typed.out);
  ASSERT_FALSE(expected.empty());

  ProgramName = "prog";
  Font* font = pkhand::NewPkFont(path);
  ASSERT_EQ(pkhand::OpenPk(font, path), 0);
  // The map is ordered by code, so its first and last keys bound the font. The end code is one
  // past the last glyph.
  EXPECT_EQ(font->minCode, expected.begin()->first);
  EXPECT_EQ(font->endCode, expected.rbegin()->first + 1);
  pkhand::LoadAllMetrics(font);
  ASSERT_EQ(pkhand::RasteriseAll(font), 0);
  // Every glyph counted at open now has its raster, so the file is gone.
  EXPECT_EQ(font->details, nullptr);

  for (int32_t c = font->minCode; c < font->endCode; ++c) {
    const Glyph* g = GlyphSlot(font, c);
    auto it = expected.find(c);
    if (it == expected.end()) {
      // Codes inside the range that pktype did not list must be marked as absent, not merely left
      // blank.
      EXPECT_EQ(g->flags & GLYPH_VALID, 0) << "code " << c;
      continue;
    }
    const TypedGlyph& t = it->second;
    SCOPED_TRACE("code " + std::to_string(c));
    // Compares the flags as a whole: the glyph must be valid and carry no other mark.
    ASSERT_EQ(g->flags, GLYPH_VALID);
    EXPECT_EQ(g->tfmWidth, t.tfmWidth);
    EXPECT_EQ(g->dx, t.dx);
    EXPECT_EQ(g->dy, t.dy);
    EXPECT_EQ(g->width, t.width);
    EXPECT_EQ(g->height, t.height);
    EXPECT_EQ(g->xOrigin, t.xOffset);
    EXPECT_EQ(g->yOrigin, t.yOffset);
    EXPECT_EQ(g->rotation, 0);
    // A glyph without ink, such as a space, has metrics only and must have no raster at all.
    if (t.width == 0 || t.height == 0) {
      EXPECT_EQ(g->raster, nullptr);
      continue;
    }
    Art want = ExpandPktype(t);
    // Fatal, so that a decoding error shows one wrong glyph and not a flood of them.
    ASSERT_EQ(pkhand::RasterArt(g), want);
  }
  FreeFont(font);
}

INSTANTIATE_TEST_SUITE_P(RealFonts, PkCrossCheck, ::testing::ValuesIn(RealPkFonts()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = std::filesystem::path(param.param).filename().string();
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so cmr10.300pk becomes cmr10_300pk.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The real fonts must cover the packet forms and raster encodings that the
// crosscheck is meant to exercise.
TEST(PkCrossCheckFixtures, CoverEveryFormAndEncoding) {
  const std::string pktype = FindOnPath("pktype");
  if (pktype.empty()) GTEST_SKIP() << "pktype is not on PATH";
  bool forms[3] = {false, false, false};
  bool oddBitmap = false, runs = false, repeats = false, empty = false;
  // The findings are pooled over all the fonts; no single font has to show them all.
  for (const auto& path : RealPkFonts()) {
    for (const auto& [code, t] : ParsePktype(testutil::Run({pktype, path}).out)) {
      int low = t.flag & 7;
      // In the PK format, low bits 0 to 3 mean a short packet, 4 to 6 an extended short one and 7
      // a long one.
      forms[low < 4 ? 0 : low < 7 ? 1 : 2] = true;
      // PK bitmaps are packed without padding between rows, so a width that is not a multiple of 8
      // makes rows start in the middle of a byte.
      if (t.dynF == 14 && t.width % 8 != 0 && t.height > 0) oddBitmap = true;
      if (t.dynF != 14) runs = true;
      for (const auto& l : t.rasterLines)
        if (t.dynF != 14 && l.find('[') != std::string::npos) repeats = true;
      if (t.height == 0) empty = true;
    }
  }
  EXPECT_TRUE(forms[0]) << "no short packet";
  EXPECT_TRUE(forms[1]) << "no extended short packet";
  EXPECT_TRUE(forms[2]) << "no long packet";
  EXPECT_TRUE(oddBitmap) << "no bitmap of odd width";
  EXPECT_TRUE(runs) << "no run counts";
  EXPECT_TRUE(repeats) << "no repeat counts";
  EXPECT_TRUE(empty) << "no glyph without ink";
}

}  // namespace
