// Whole documents through both programs, compared pixel by pixel with a
// reference rendering made only from dvitype's and pktype's listings
// (tests/support/refrender.h). The first group checks the reference itself
// against TeX's tools and against what the documents' sources say, so that
// a fault in the reference does not pass for a fault in the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/refrender.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

using refrender::Document;
using refrender::DotPage;
using refrender::Reduction;
using testutil::Fixture;

bool HaveTools() { return !refrender::FindProgram("dvitype").empty() && !refrender::FindProgram("pktype").empty(); }

#define SKIP_WITHOUT_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "dvitype or pktype is not installed"

std::string Tool(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  args[0] = refrender::FindProgram(args[0]);
  testutil::RunResult r = testutil::Run(args);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// ---- The reference against TeX's own tools ----------------------------------

// Black dots of every character of a GF file, from gftype's listing of the
// paint commands, in METAFONT coordinates (m to the right, n upward).
// (gftype's -images pictures are not used: for some characters, such as
// cmr10's dot accent, they come out scrambled.)
std::map<int, std::set<std::pair<int, int>>> GfTypeShapes(const std::string& listing) {
  std::map<int, std::set<std::pair<int, int>>> chars;
  std::set<std::pair<int, int>>* current = nullptr;
  int minM = 0, m = 0, n = 0;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(pos, end - pos);
    pos = end + 1;
    if (size_t at = line.find("beginning of char "); at != std::string::npos) {
      int code = 0, maxM = 0;
      sscanf(line.c_str() + at, "beginning of char %d: %d<=m<=%d", &code, &minM, &maxM);
      current = &chars[code];
      m = minM;
      continue;
    }
    if (current == nullptr) continue;
    if (size_t at = line.find("(n="); at != std::string::npos) n = atoi(line.c_str() + at + 3);
    if (size_t at = line.find("(initially n="); at != std::string::npos) n = atoi(line.c_str() + at + 13);
    if (size_t at = line.find("newrow "); at != std::string::npos) m = minM + atoi(line.c_str() + at + 7);
    if (line.find("skip") != std::string::npos) m = minM;
    size_t at = line.find("paint ");
    if (at == std::string::npos) continue;
    for (size_t i = at + 6; i < line.size();) {
      bool white = line[i] == '(';
      if (white) ++i;
      char* stop = nullptr;
      long k = strtol(line.c_str() + i, &stop, 10);
      if (stop == line.c_str() + i) break;
      i = static_cast<size_t>(stop - line.c_str()) + (white ? 1 : 0);
      for (long d = 0; d < k && !white; ++d) current->insert({m + static_cast<int>(d), n});
      m += static_cast<int>(k);
    }
  }
  return chars;
}

TEST(ReferenceGlyphs, PkTypeRunsGiveTheShapesGfTypeDraws) {
  SKIP_WITHOUT_TOOLS();
  if (refrender::FindProgram("gftype").empty()) GTEST_SKIP() << "gftype is not installed";
  // Plain and bitmapped packing, big and small glyphs, negative offsets.
  for (const char* name : {"cmr10.300", "cmex10.300", "cmti10.300", "cmbx10.360", "cmr5.300", "cmsy7.300"}) {
    SCOPED_TRACE(name);
    refrender::PkFont font;
    std::string error;
    ASSERT_TRUE(refrender::ParsePkType(Tool({"pktype", Fixture(std::string("pk/") + name + "pk")}), font, error))
        << error;
    auto gf = GfTypeShapes(Tool({"gftype", "-mnemonics", Fixture(std::string("gf/") + name + "gf")}));
    EXPECT_EQ(font.glyphs.size(), gf.size());
    for (const auto& [code, glyph] : font.glyphs) {
      SCOPED_TRACE("character " + std::to_string(code));
      std::set<std::pair<int, int>> pk;
      for (int i = 0; i < glyph.bitmap.height; ++i)
        for (int j = 0; j < glyph.bitmap.width; ++j)
          if (glyph.bitmap.At(i, j) != 0) pk.insert({j - glyph.xOffset, glyph.yOffset - i});
      EXPECT_FALSE(pk.empty());
      EXPECT_TRUE(pk == gf[code]) << pk.size() << " dots from pktype, " << gf[code].size() << " from gftype";
    }
  }
}

TEST(ReferenceGlyphs, RunsMustFillTheGlyphExactly) {
  const std::string head =
      "10:  Flag byte = 192  Character = 65  Packet length = 5\n"
      "  Dynamic packing variable = 12\n"
      "  TFM width = 1  dx = 1\n"
      "  Height = 3  Width = 4  X-offset = 0  Y-offset = 2\n";
  struct Case {
    const char* runs;
    bool ok;
    const char* picture;  // rows top to bottom
  };
  const Case cases[] = {
      {"(1)2[1](1)4", true, ".##.\n.##.\n####\n"},       // repeat read in the middle of a row
      {"(1)2(1)[1]4", true, ".##.\n####\n####\n"},       // read at a row's start: that row
      {"(1)2(2)[1]3", true, ".##.\n.###\n.###\n"},       // a row a white run spilled into
      {"4(8)", true, "####\n....\n....\n"},               // one run over two rows
      {"(1)2(1)[2]4", false, ""},                         // repeats beyond the last row
      {"(1)2(1)", false, ""},                             // rows left unfilled
      {"(1)2(1)3(1)4(1)", false, ""},                     // runs beyond the glyph
      {"(1)2x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs);
    refrender::PkFont font;
    std::string error;
    bool ok = refrender::ParsePkType(head + "  " + c.runs + "\n20:  Postamble\n", font, error);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) continue;
    const refrender::PkGlyph& g = font.glyphs.at(65);
    std::string picture;
    for (int i = 0; i < g.bitmap.height; ++i) {
      for (int j = 0; j < g.bitmap.width; ++j) picture += g.bitmap.At(i, j) != 0 ? '#' : '.';
      picture += '\n';
    }
    EXPECT_EQ(picture, c.picture);
  }
}

// ---- Reduction to grey ---------------------------------------------------------

TEST(ReferenceReduction, BlocksMapToPixelsFromTheBottomOfThePage) {
  // A page of 12 rows by 13 columns: output row 0 holds page rows 12..8,
  // row 1 rows 7..3; rows 2..1 make the incomplete last row, which holds
  // their dots (row 0 is never handed to the image), and pixel 2 (columns
  // 10..14) is the image's last column, never written.
  struct Dot {
    int row, col;
  };
  struct Case {
    std::vector<Dot> dots;
    int x, y, grey;
  };
  const Case cases[] = {
      {{{12, 0}}, 0, 0, 10},
      {{{8, 4}}, 0, 0, 10},
      {{{8, 5}}, 1, 0, 10},
      {{{7, 7}}, 1, 1, 10},
      {{{3, 9}, {4, 9}, {3, 8}}, 1, 1, 30},
      {{{2, 0}}, 0, 2, 10},
      {{{1, 4}, {2, 4}}, 0, 2, 20},
      {{{12, 10}}, 2, 0, 0},
      {{{0, 0}}, 0, 2, 0},
  };
  Reduction red{5, 5, 12, 13};
  EXPECT_EQ(red.Width(), 3);
  EXPECT_EQ(red.Height(), 3);
  for (const Case& c : cases) {
    DotPage page(0, 0, 13, 2552);
    for (const Dot& d : c.dots) page.Set(d.row, d.col);
    rledecode::Image img = refrender::Reduce(page, red);
    int total = 0;
    for (uint8_t v : img.grey) total += v;
    EXPECT_EQ(img.Grey(c.x, c.y), c.grey) << "dot at row " << c.dots[0].row << " column " << c.dots[0].col;
    EXPECT_EQ(total, c.grey) << "ink elsewhere for the dot at row " << c.dots[0].row;
  }
  struct Full {
    int xf, yf, grey;
  };
  for (const Full& f : {Full{5, 5, 250}, Full{4, 6, 240}, Full{1, 1, 255}, Full{3, 2, 252}}) {
    DotPage page(0, 0, 61, 2552);
    for (int r = 0; r <= 60; ++r)
      for (int c = 0; c < 60; ++c) page.Set(r, c);
    Reduction r{f.xf, f.yf, 60, 61};
    EXPECT_EQ(refrender::GreyAt(page, r, 0, 0), f.grey) << f.xf << "x" << f.yf;
  }
}

// ---- Composition ---------------------------------------------------------------

// A listing of one page with one character and one rule, and a font whose
// character 65 is an asymmetric 3 x 2 shape with its reference dot inside.
struct TinyDocument {
  refrender::DviListing dvi;
  std::map<int, refrender::PkFont> fonts;
  TinyDocument(int hh, int vv) {
    dvi.numerator = 25400000;
    dvi.denominator = 473628672;
    dvi.mag = 1000;
    dvi.maxv = 4736287 * 13 / 2;  // 9 in wide and 6.5 in tall, like landscape.dvi
    dvi.maxh = 9 * 4736287;
    dvi.fonts[0] = {"tiny", 1000};
    refrender::PkGlyph g;
    g.bitmap.height = 3;
    g.bitmap.width = 2;
    g.bitmap.dots = {1, 0, 1, 1, 0, 1};  // #.  ##  .#
    g.xOffset = 1;
    g.yOffset = 1;
    fonts[0].glyphs[65] = g;
    refrender::DviPage page;
    page.marks.push_back({false, 0, 65, 0, 0, hh, vv});
    page.marks.push_back({true, 0, 0, 2, 3, hh + 10, vv});  // 2 rows by 3 columns
    dvi.pages.push_back(page);
  }
};

std::set<std::pair<int, int>> InkOf(const refrender::Object& o) {
  DotPage page(o.top, o.left, o.height, o.width);
  refrender::Paint(o, page);
  std::set<std::pair<int, int>> ink;
  for (int r = o.top; r < o.top + o.height; ++r)
    for (int c = o.left; c < o.left + o.width; ++c)
      if (page.At(r, c) != 0) ink.insert({r, c});
  return ink;
}

TEST(ReferenceComposition, UprightPlacementOfCharactersAndRules) {
  TinyDocument tiny(100, 200);  // our position 400, 500
  Document doc;
  std::string error;
  ASSERT_TRUE(refrender::Compose(tiny.dvi, tiny.fonts, {}, doc, error)) << error;
  EXPECT_EQ(doc.geometry.pageRows, 2550);     // 300 + 6.5 in + 300
  EXPECT_EQ(doc.geometry.pageColumns, 2550);  // 300 + 9 in + 300, cut to the page
  ASSERT_EQ(doc.pages.at(0).objects.size(), 2u);
  // The raster's bottom row lies on vv + height - yOffset = 502, its left
  // column at hh - xOffset = 399.
  std::set<std::pair<int, int>> glyph = {{500, 399}, {501, 399}, {501, 400}, {502, 400}};
  EXPECT_EQ(InkOf(doc.pages[0].objects[0]), glyph);
  // A rule stands on row vv and reaches right from column hh.
  std::set<std::pair<int, int>> rule;
  for (int r : {499, 500})
    for (int c : {410, 411, 412}) rule.insert({r, c});
  EXPECT_EQ(InkOf(doc.pages[0].objects[1]), rule);
}

TEST(ReferenceComposition, LandscapeIsTheUprightPageTurnedAQuarterTurn) {
  // Turned back a quarter turn counterclockwise, a landscape page's dot
  // (row r, column c) is the upright dot (2550 - c, r - 1) for characters
  // and (2549 - c, r - 1) for rules, the upright page having its origin at
  // the landscape margins: rules come out one column further left.
  TinyDocument tiny(100, 200);
  Document up, side;
  std::string error;
  ASSERT_TRUE(refrender::Compose(tiny.dvi, tiny.fonts, {}, up, error)) << error;
  ASSERT_TRUE(refrender::Compose(tiny.dvi, tiny.fonts, {true, false, 1000}, side, error)) << error;
  EXPECT_EQ(side.geometry.pageRows, 3300);  // 300 + 9 in + 300, along the DVI page's width
  EXPECT_EQ(side.geometry.pageColumns, 2550);
  ASSERT_EQ(side.geometry.originV, up.geometry.originV);
  ASSERT_EQ(side.pages.at(0).objects.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    std::set<std::pair<int, int>> turned;
    for (auto [r, c] : InkOf(up.pages[0].objects[static_cast<size_t>(i)]))
      turned.insert({c + 1, (i == 0 ? 2550 : 2549) - r});
    EXPECT_EQ(InkOf(side.pages[0].objects[static_cast<size_t>(i)]), turned) << (i == 0 ? "character" : "rule");
  }
}

TEST(ReferenceComposition, CharactersBeyondAnEdgeAreDroppedAndRulesClipped) {
  struct Case {
    bool landscape;
    int hh, vv;  // dvitype's position (ours is 300 further right and down)
    size_t objects;
    int dropped;
  };
  // The glyph is 3 rows by 2 columns with offsets 1, 1: upright, its left
  // column is hh + 299 and its key row vv + 302; on its side its key row is
  // hh + 301 and its left column 2248 - vv.
  const Case cases[] = {
      {false, -300, 0, 1, 1},   // column -1: off the left
      {false, -299, 0, 2, 0},   // column 0
      {false, 2249, 0, 1, 1},   // column 2548: 2548 + 2 > 2549, off the right
      {false, 2248, 0, 2, 0},   // column 2547: 2547 + 2 = 2549 is placed
      {false, 0, -303, 1, 1},   // key row -1: off the top
      {false, 0, -302, 2, 0},   // key row 0
      {false, 0, 9000, 2, 0},   // nothing tests the bottom
      {true, -302, 0, 1, 1},    // key row -1: off the left
      {true, -301, 0, 2, 0},
      {true, 0, 2249, 1, 1},    // column -1: off the bottom
      {true, 0, 2248, 2, 0},
      {true, 0, -299, 1, 1},    // column 2547 + 3 rows > 2549: off the top
      {true, 0, -298, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hh) + "," + std::to_string(c.vv) + (c.landscape ? " landscape" : ""));
    TinyDocument tiny(c.hh, c.vv);
    tiny.dvi.pages[0].marks.pop_back();
    tiny.dvi.pages[0].marks.push_back({true, 0, 0, 2, 3, 0, 0});  // a rule that always fits
    Document doc;
    std::string error;
    ASSERT_TRUE(refrender::Compose(tiny.dvi, tiny.fonts, {c.landscape, false, 1000}, doc, error)) << error;
    EXPECT_EQ(doc.pages[0].objects.size(), c.objects);
    EXPECT_EQ(doc.pages[0].dropped, c.dropped);
  }
  // Rules are clipped at the top, the left and the right, never dropped.
  TinyDocument tiny(0, 0);
  tiny.dvi.pages[0].marks = {{true, 0, 0, 400, 3000, -310, -100}};
  Document doc;
  std::string error;
  ASSERT_TRUE(refrender::Compose(tiny.dvi, tiny.fonts, {}, doc, error)) << error;
  ASSERT_EQ(doc.pages[0].objects.size(), 1u);
  const refrender::Object& o = doc.pages[0].objects[0];
  EXPECT_EQ(std::make_tuple(o.top, o.left, o.height, o.width), std::make_tuple(1, 0, 200, 2550));
}

// ---- The reference of real documents ---------------------------------------------

// Bounding boxes (height x width) of the connected blocks of ink on a page.
std::multiset<std::pair<int, int>> Blocks(const DotPage& page) {
  std::vector<uint8_t> seen(page.dots.size(), 0);
  std::multiset<std::pair<int, int>> blocks;
  for (int r = 0; r < page.rows; ++r)
    for (int c = 0; c < page.cols; ++c) {
      size_t i = static_cast<size_t>(r) * static_cast<size_t>(page.cols) + static_cast<size_t>(c);
      if (page.dots[i] == 0 || seen[i] != 0) continue;
      int top = r, bottom = r, left = c, right = c;
      std::vector<std::pair<int, int>> stack = {{r, c}};
      seen[i] = 1;
      while (!stack.empty()) {
        auto [y, x] = stack.back();
        stack.pop_back();
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
        for (auto [dy, dx] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          int yy = y + dy, xx = x + dx;
          if (yy < 0 || xx < 0 || yy >= page.rows || xx >= page.cols) continue;
          size_t j = static_cast<size_t>(yy) * static_cast<size_t>(page.cols) + static_cast<size_t>(xx);
          if (page.dots[j] != 0 && seen[j] == 0) seen[j] = 1, stack.push_back({yy, xx});
        }
      }
      blocks.insert({bottom - top + 1, right - left + 1});
    }
  return blocks;
}

const Document& Reference(const std::string& dvi, const refrender::Options& options = {}) {
  static std::map<std::tuple<std::string, bool, bool, int>, std::unique_ptr<Document>> cache;
  auto& slot = cache[{dvi, options.landscape, options.centre, options.userMag}];
  if (slot == nullptr) {
    slot = std::make_unique<Document>();
    std::string error;
    bool ok = refrender::Render(Fixture("dvi/" + dvi), Fixture("tfm"), Fixture("pk"), options, *slot, error);
    EXPECT_TRUE(ok) << dvi << ": " << error;
  }
  return *slot;
}

TEST(ReferenceDocuments, RulesHaveTheSizesTheSourceAsksFor) {
  SKIP_WITHOUT_TOOLS();
  const Document& doc = Reference("rules.dvi");
  ASSERT_EQ(doc.pages.size(), 2u);
  // 300 + the tallest page (9 in plus TeX's depth) + 300 rows, and the
  // page 300 + 6.5 in + 300 dots wide, cut to the letter page's 2550.
  EXPECT_EQ(doc.geometry.pageColumns, 2550);
  EXPECT_GE(doc.geometry.pageRows, 3300);
  DotPage one = refrender::ComposePage(doc.pages[0], doc.geometry);
  auto blocks = Blocks(one);
  // 3 in x 0.4pt, 2 in x 2pt, 1 in x 1.5 in, 0.4pt x 1.5 in, 2pt x 1 in,
  // 0.1pt square, 4 in x 3pt.
  for (auto size : {std::pair{2, 900}, {9, 600}, {450, 300}, {450, 2}, {300, 9}, {1, 1}, {13, 1200}})
    EXPECT_EQ(blocks.count(size), 1u) << size.first << "x" << size.second;
  DotPage two = refrender::ComposePage(doc.pages[1], doc.geometry);
  EXPECT_EQ(Blocks(two), (std::multiset<std::pair<int, int>>{{2400, 13}, {900, 1500}}));
  // The tall rule starts at the DVI origin's column.
  bool left = false;
  for (int r = 0; r < two.rows && !left; ++r) left = two.At(r, 300) != 0 && two.At(r, 299) == 0;
  EXPECT_TRUE(left);
  // Inside the 5 in x 3 in block every 5 x 5 pixel is fully inked.
  Reduction red{5, 5, doc.geometry.pageRows, doc.geometry.pageColumns};
  rledecode::Image img = refrender::Reduce(two, red);
  std::map<int, int> greys;
  for (uint8_t v : img.grey) ++greys[v];
  EXPECT_GE(greys[250], 299 * 179);
  EXPECT_EQ(greys.rbegin()->first, 250);
}

TEST(ReferenceDocuments, EveryCharacterOfTheFontsDocumentIsPlaced) {
  SKIP_WITHOUT_TOOLS();
  const Document& doc = Reference("fonts.dvi");
  ASSERT_EQ(doc.pages.size(), 3u);
  for (const refrender::RefPage& page : doc.pages) {
    EXPECT_EQ(page.dropped, 0);
    EXPECT_GT(page.objects.size(), 100u);
    for (const refrender::Object& o : page.objects) {
      EXPECT_GE(o.top, 300 - 120) << o.what;  // nothing far above the top margin
      EXPECT_GE(o.left, 300 - 40) << o.what;
      EXPECT_LE(o.left + o.width, 2550 - 300 + 40) << o.what;
    }
  }
}

TEST(ReferenceComparison, ExplainsOneDotMovesAndReportsAnythingElse) {
  SKIP_WITHOUT_TOOLS();
  const Document& doc = Reference("fonts.dvi");
  ASSERT_FALSE(doc.pages.empty());
  ASSERT_GT(doc.pages[0].objects.size(), 200u);
  const size_t k = 150;  // a character in the middle of the page
  ASSERT_NE(doc.pages[0].objects[k].glyph, nullptr);
  enum Change { kOneDotRight, kOneDotUp, kTwoDotsRight, kMissing, kSmaller };
  struct Case {
    Change change;
    int xFactor, yFactor;
    bool explained;
  };
  const Case cases[] = {
      {kOneDotRight, 1, 1, true},   {kOneDotRight, 5, 5, true}, {kOneDotUp, 2, 3, true},
      {kTwoDotsRight, 1, 1, false}, {kTwoDotsRight, 5, 5, false}, {kMissing, 1, 1, false},
      {kSmaller, 5, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.change) + " at " + std::to_string(c.xFactor) + "x" + std::to_string(c.yFactor));
    Reduction red{c.xFactor, c.yFactor, doc.geometry.pageRows, doc.geometry.pageColumns};
    refrender::RefPage changed = doc.pages[0];
    refrender::Object& o = changed.objects[k];
    if (c.change == kOneDotRight) o.left += 1;
    if (c.change == kOneDotUp) o.top -= 1;
    if (c.change == kTwoDotsRight) o.left += 2;
    if (c.change == kMissing) changed.objects.erase(changed.objects.begin() + static_cast<std::ptrdiff_t>(k));
    rledecode::Image ours = refrender::Reduce(refrender::ComposePage(changed, doc.geometry), red);
    if (c.change == kSmaller) {  // one row short
      ours.ylen -= 1;
      ours.grey.resize(static_cast<size_t>(ours.xlen) * static_cast<size_t>(ours.ylen));
      ours.alpha = ours.grey;
    }
    refrender::RefPage page = doc.pages[0];
    refrender::Comparison cmp = refrender::ComparePage(page, doc.geometry, red, ours);
    EXPECT_GT(cmp.remaining + static_cast<int>(cmp.shifted.size()), 0);
    if (c.explained) {
      EXPECT_GT(cmp.differing, 0);
      EXPECT_EQ(cmp.remaining, 0) << cmp.report;
      ASSERT_EQ(cmp.shifted.size(), 1u);
      EXPECT_EQ(cmp.shifted[0], page.objects[k].what + (c.change == kOneDotUp ? " moved by (-1,0)" : " moved by (0,1)"));
    } else {
      EXPECT_GT(cmp.remaining, 0);
      EXPECT_NE(cmp.report.find(c.change == kSmaller ? "expected" : "differing pixels near"), std::string::npos)
          << cmp.report;
    }
  }
}

// ---- Our programs against the reference ---------------------------------------------

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string desc = testutil::FixtureFontDesc();
    fontdesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontdesc_, desc);
  }

  // pagerast1 ARGS1 DVI | pagerast2 ARGS2, decoded.
  rledecode::Result Run(const std::string& dvi, const std::vector<std::string>& pass1,
                        const std::vector<std::string>& pass2) {
    std::vector<std::string> env = {"TEXFONTDESC=" + fontdesc_};
    std::vector<std::string> a1 = {PAGERAST1_BIN, "-s"};
    a1.insert(a1.end(), pass1.begin(), pass1.end());
    a1.push_back(Fixture("dvi/" + dvi));
    testutil::RunResult one = testutil::Run(a1, "", env);
    EXPECT_EQ(one.status, 0) << "pagerast1: " << one.err;
    std::vector<std::string> a2 = {PAGERAST2_BIN, "-s"};
    a2.insert(a2.end(), pass2.begin(), pass2.end());
    testutil::RunResult two = testutil::Run(a2, one.out, env);
    EXPECT_EQ(two.status, 0) << "pagerast2: " << two.err;
    rledecode::Result decoded = rledecode::DecodeAll(two.out);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    return decoded;
  }

  testutil::TempDir dir_;
  std::string fontdesc_;
};

struct Case {
  const char* dvi;
  bool landscape, centre;
  int xFactor, yFactor;
  int userMag = 1000;
};

std::string Name(const Case& c) {
  return std::string(c.dvi) + (c.landscape ? " -h" : "") + (c.centre ? " -c" : "") +
         (c.userMag != 1000 ? " -m " + std::to_string(c.userMag) : "") + " at " +
         std::to_string(c.xFactor) + "x" + std::to_string(c.yFactor);
}

TEST_F(EndToEnd, PagesMatchTheReferencePixelByPixel) {
  SKIP_WITHOUT_TOOLS();
  // Every dot of a page at 1 x 1 where the decoder can hold the document;
  // long.dvi's twenty pages are compared at coarser factors.
  const Case cases[] = {
      {"fonts.dvi", false, false, 5, 5},     {"fonts.dvi", false, false, 1, 1},
      {"rules.dvi", false, false, 5, 5},     {"rules.dvi", false, false, 1, 1},
      {"magnified.dvi", false, false, 5, 5}, {"magnified.dvi", false, false, 1, 1},
      {"long.dvi", false, false, 5, 5},      {"long.dvi", false, false, 2, 3},
      {"fonts.dvi", false, true, 4, 6},
      {"landscape.dvi", true, false, 5, 5},  {"landscape.dvi", true, false, 1, 1},
      {"landscape.dvi", true, false, 3, 4},  {"landscape.dvi", false, false, 5, 5},
      {"unused.dvi", false, false, 5, 5, 2000}, {"unused.dvi", true, false, 4, 4, 1200},
      {"eightbit.dvi", false, false, 5, 5},  {"eightbit.dvi", false, false, 1, 1},
      {"eightbit.dvi", true, false, 3, 3},   {"t1letter.dvi", false, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c));
    refrender::Options options{c.landscape, c.centre, c.userMag};
    Document doc = Reference(c.dvi, options);  // a copy: the comparison moves objects
    ASSERT_FALSE(doc.pages.empty());
    std::vector<std::string> pass1, pass2;
    if (c.landscape) pass1.push_back("-h");
    if (c.centre) pass1.push_back("-c");
    if (c.userMag != 1000) pass1.insert(pass1.end(), {"-m", std::to_string(c.userMag)});
    if (c.xFactor != 5 || c.yFactor != 5)
      pass2 = {"-x", std::to_string(c.xFactor), "-y", std::to_string(c.yFactor)};
    rledecode::Result ours = Run(c.dvi, pass1, pass2);
    ASSERT_EQ(ours.images.size(), doc.pages.size());
    int differing = 0, dropped = 0;
    int objects[2] = {0, 0}, moved[2] = {0, 0};  // characters, rules
    std::vector<std::string> shifted;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      Reduction red{c.xFactor, c.yFactor, doc.geometry.pageRows, doc.geometry.pageColumns};
      // A landscape image ends with the highest row painted; an output row
      // that row leaves incomplete holds the dots up to it.
      if (c.landscape) red.firstRow = refrender::HighestRow(doc.pages[p]);
      refrender::Comparison cmp = refrender::ComparePage(doc.pages[p], doc.geometry, red, ours.images[p]);
      EXPECT_EQ(cmp.remaining, 0) << cmp.report;
      differing += cmp.differing;
      dropped += doc.pages[p].dropped;
      for (const refrender::Object& o : doc.pages[p].objects) {
        int kind = o.glyph == nullptr ? 1 : 0;
        ++objects[kind];
        if (o.dr != 0 || o.dc != 0) ++moved[kind];
      }
      shifted.insert(shifted.end(), cmp.shifted.begin(), cmp.shifted.end());
    }
    std::cout << "[ reference ] " << Name(c) << ": " << differing << " differing pixels; " << objects[0]
              << " characters (" << moved[0] << " a dot apart), " << objects[1] << " rules (" << moved[1]
              << " a dot apart), " << dropped << " characters off the page\n";
    for (const std::string& s : shifted) std::cout << "                " << s << "\n";
    // dvitype starts its pixel positions at 0 and we at a whole number of
    // DVI units from the margin, so a position rounding half a dot off may
    // come out a dot apart. That must stay rare within each kind of object,
    // or a systematic one-dot error would pass for it.
    for (int kind : {0, 1})
      EXPECT_LE(moved[kind], objects[kind] / 200) << (kind == 0 ? "characters" : "rules") << " a dot apart";
  }
}

}  // namespace
