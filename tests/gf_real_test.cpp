// The GF driver on fonts made by METAFONT, every glyph cross-checked
// against what gftype prints: its pictures, its listing of the paint
// commands, and the locators.
//
// The gftype installed here (3.1, TeX Live 2022) draws some pictures wrong:
// for cmr10.300gf character 95 it lists four rows painted at columns 4-6
// but pictures rows that disagree with its own listing. So the listing is
// the reference for every glyph, and the picture must agree with ours
// wherever it agrees with the listing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "base/report.h"
#include "drivers/gf.h"
#include "drivers/registry.h"
#include "support/build/pxl_writer.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

// The GF fonts among the fixtures, made by METAFONT.
std::vector<std::string> RealGfFonts() {
  std::vector<std::string> out;
  for (const char* dir : {"gf", "gf-hand"}) {
    fs::path d = testutil::Fixture(dir);
    if (!fs::is_directory(d)) continue;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension().string().ends_with("gf")) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

using Pixels = std::set<std::pair<long long, long long>>;  // (m, n) of black pixels

struct GftypeChar {
  bool shown = false;  // false: too large to display in full
  Pixels pixels;       // from the picture
  Pixels painted;      // from the listing of the paint commands
};

struct GftypeFont {
  std::map<int, GftypeChar> chars;  // codes below 256 only
  std::map<int, std::pair<int32_t, int32_t>> metrics;  // code -> (dx, TFM width)
};

// Reads what `gftype -mnemonics -images` prints: for each character its
// commands, one row command a line ("(initially n=28) paint (13)2",
// "newrow 4 (n=26) paint 4(9)4", "skip1 7 (n=17) paint (0)6": white runs in
// parentheses) up to its eoc, then the picture between two corner lines
// giving METAFONT coordinates; at the end the postamble's locators.
GftypeFont ParseGftype(const std::string& text) {
  auto startsWith = [](const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
  };
  GftypeFont font;
  std::istringstream in(text);
  std::string line;
  GftypeChar* current = nullptr;
  bool listing = false, inPicture = false;
  long long m0 = 0, n = 0, minM = 0, m = 0;
  while (std::getline(in, line)) {
    size_t at;
    if ((at = line.find(": beginning of char ")) != std::string::npos) {
      int code = -1;
      sscanf(line.c_str() + at, ": beginning of char %d", &code);
      size_t box = line.rfind(": ");
      sscanf(line.c_str() + box, ": %lld<=m<=", &minM);
      current = nullptr;
      if (line.find(" with extension ") == std::string::npos) {
        current = &font.chars[code];
        current->shown = true;
      }
      listing = true;
      inPicture = false;
    } else if (listing && line.find(": eoc") != std::string::npos) {
      listing = false;
    } else if (listing && current != nullptr && (at = line.find("n=")) != std::string::npos) {
      long long rowN = strtoll(line.c_str() + at + 2, nullptr, 10);
      m = minM;
      size_t newrow = line.find("newrow ");
      if (newrow != std::string::npos) m += strtoll(line.c_str() + newrow + 7, nullptr, 10);
      size_t paint = line.find(" paint ");
      if (paint == std::string::npos) continue;
      const char* p = line.c_str() + paint + 7;
      while (*p != '\0') {
        bool white = *p == '(';
        char* next;
        long long count = strtoll(white ? p + 1 : p, &next, 10);
        if (white) {
          m += count;
          ++next;  // ')'
        } else {
          for (; count > 0; --count) current->painted.insert({m++, rowN});
        }
        p = next;
      }
    } else if (current != nullptr && line.find("too large to be displayed") != std::string::npos) {
      current->shown = false;
    } else if (current != nullptr &&
               sscanf(line.c_str(), ".<--This pixel's lower left corner is at (%lld,%lld)", &m0,
                      &n) == 2) {
      --n;
      inPicture = true;
    } else if (inPicture && startsWith(line, ".<--This pixel's upper left corner")) {
      inPicture = false;
    } else if (inPicture) {
      for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '*') current->pixels.insert({m0 + static_cast<long long>(i), n});
      --n;
    } else if (startsWith(line, "Character ")) {
      int code, dx;
      size_t width = line.find(", width ");
      if (sscanf(line.c_str(), "Character %d: dx %d", &code, &dx) == 2 && width != std::string::npos)
        font.metrics[code] = {dx, static_cast<int32_t>(strtol(line.c_str() + width + 8, nullptr, 10))};
    }
  }
  return font;
}

Pixels GlyphPixels(const Glyph* g) {
  Pixels out;
  int32_t stride = (g->width + 7) / 8;
  for (int32_t r = 0; r < g->height; ++r)
    for (int32_t c = 0; c < g->width; ++c)
      if (g->raster[r * stride + c / 8] & (0x80 >> (c % 8)))
        out.insert({c - static_cast<long long>(g->xOrigin), g->yOrigin - static_cast<long long>(r)});
  return out;
}

bool Ink(const Glyph* g, int32_t r, int32_t c) {
  return (g->raster[r * ((g->width + 7) / 8) + c / 8] & (0x80 >> (c % 8))) != 0;
}

TEST(GfRealFonts, EveryGlyphMatchesGftype) {
  std::string gftype = FindOnPath("gftype");
  if (gftype.empty()) GTEST_SKIP() << "gftype is not on PATH";
  std::vector<std::string> fonts = RealGfFonts();
  ASSERT_FALSE(fonts.empty());
  ProgramName = "prog";
  int compared = 0;
  int pictured = 0;  // glyphs whose gftype picture is right
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    testutil::RunResult run = testutil::Run({gftype, "-mnemonics", "-images", path});
    ASSERT_EQ(run.status, 0) << run.err;
    GftypeFont expected = ParseGftype(run.out);
    ASSERT_FALSE(expected.metrics.empty());

    Font* font = pxlwrite::OpenFont(GfOps, path, true);
    ASSERT_NE(font, nullptr);
    for (int32_t code = font->minCode; code < font->endCode; ++code) {
      SCOPED_TRACE(code);
      Glyph* g = GlyphSlot(font, code) != nullptr ? GlyphSlot(font, code) : LoadGlyph(font, code);
      auto metric = expected.metrics.find(code);
      if (metric == expected.metrics.end()) {
        EXPECT_EQ(g->flags & GLYPH_VALID, 0);
        continue;
      }
      ASSERT_EQ(g->flags & GLYPH_VALID, GLYPH_VALID);
      EXPECT_EQ(g->dx, metric->second.first);
      EXPECT_EQ(g->dy, 0);
      EXPECT_EQ(g->tfmWidth, metric->second.second);
      EXPECT_EQ(g->rotation, 0);
      const GftypeChar& want = expected.chars[code];
      if (want.painted.empty()) {
        EXPECT_EQ(g->raster, nullptr);
        EXPECT_EQ(g->height, 0);
        EXPECT_EQ(g->width, 0);
        continue;
      }
      ASSERT_NE(g->raster, nullptr);
      Pixels ours = GlyphPixels(g);
      EXPECT_EQ(ours, want.painted);
      if (want.shown && want.pixels == want.painted) {
        EXPECT_EQ(ours, want.pixels);
        ++pictured;
      }
      // The raster is tight: ink in its top and bottom rows and its first
      // column, and exactly one blank column on the right.
      bool top = false, bottomRow = false, left = false, nextToLast = false, last = false;
      for (int32_t c = 0; c < g->width; ++c) {
        top |= Ink(g, 0, c);
        bottomRow |= Ink(g, g->height - 1, c);
      }
      for (int32_t r = 0; r < g->height; ++r) {
        left |= Ink(g, r, 0);
        if (g->width >= 2) nextToLast |= Ink(g, r, g->width - 2);
        last |= Ink(g, r, g->width - 1);
      }
      EXPECT_TRUE(top && bottomRow && left && nextToLast);
      EXPECT_FALSE(last);
      ++compared;
    }
    FreeFont(font);
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(pictured, compared * 9 / 10);
  RecordProperty("glyphs", compared);
  RecordProperty("pictured", pictured);
}

// Character 65 of the hand font is only reached through the back pointer of
// code 321, which shares its locator; 67 paints nothing.
TEST(GfRealFonts, HandFontFollowsBackPointers) {
  ProgramName = "prog";
  Font* font = pxlwrite::OpenFont(GfOps, testutil::Fixture("gf-hand/gfhand.300gf"), true);
  ASSERT_NE(font, nullptr);
  Glyph* a = LoadGlyph(font, 65);
  ASSERT_EQ(a->flags, GLYPH_VALID);
  EXPECT_EQ(a->dx, 25 << 16);
  EXPECT_EQ(a->tfmWidth, 629146);
  EXPECT_EQ(a->yOrigin, 30);
  EXPECT_EQ(a->xOrigin, 1);
  EXPECT_EQ(a->width, 33);
  EXPECT_EQ(a->height, 32);
  Glyph* c = GlyphSlot(font, 67);
  EXPECT_EQ(c->flags, GLYPH_VALID);
  EXPECT_EQ(c->raster, nullptr);
  EXPECT_EQ(c->width, 0);
  FreeFont(font);
}

}  // namespace
