// The page interpreter: commands, positions and drift, placement of
// characters and rules on portrait and landscape pages, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dvi/units.h"
#include "support/build/dvi_builder.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagestream/format.h"
#include "support/pass1capture.h"
#include "base/int_table.h"
#include "support/testutil.h"

using namespace pass1;
using testutil::DviBuilder;
using testutil::Exactly;

namespace {

// One placed object, decoded.
struct Obj {
  // The row and column come out of the sorted yx word; fcp stays packed, so a comparison also
  // covers the size of a rule, or the font, code and part of a character, and the shade. For a
  // character the row is its key row, which lies its height below its top row.
  int32_t row, column, fcp;
  bool operator==(const Obj&) const = default;
};

// Lets gtest print readable objects when two pages differ. Only fcp is shown in hex; the stream
// goes back to decimal so that the next object's row and column are not affected.
std::ostream& operator<<(std::ostream& os, const Obj& o) {
  return os << "(" << o.row << "," << o.column << "," << std::hex << o.fcp << std::dec << ")";
}

// The column goes in twice, once as the sort position and once inside the packed rule word, so the
// two always agree. Arguments are height then width.
Obj RuleObj(int32_t row, int32_t column, int32_t height, int32_t width) {
  return {row, column, pagestream::EncodeRuleObject(column, height, width)};
}
// The arguments are ordered for the tests, code first, and reordered here to the font, code, part
// that the encoder takes.
Obj CharObj(int32_t row, int32_t column, int32_t code, int32_t part = 0, int32_t font = 0) {
  return {row, column, pagestream::EncodeCharacter(font, code, part)};
}

// Units that round up to exactly `dots` dots.
int32_t RuleUnits(int32_t dots) { return static_cast<int32_t>(dots * TheConversion.unitsPerPixel); }

struct GlyphSpec {
  int32_t code, height, width, xOrigin, yOrigin, dviWidth, pixelWidth;
};

// Sets the interpreter's globals to a known state before each test. A test builds commands with
// Pages(), picks a start with StartAt() and runs them with Interpret(), which leaves the decoded
// objects in pages; the final position can be read from Dvi.pos.
class InterpretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "prog";
    InputName = "t.dvi";
    // These are the usual TeX units at 300 dots per inch and magnification 1000: an inch is
    // 4736287 units to the nearest one, so a dot is about 15787.6. The unit counts written out in
    // the tests below depend on this.
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
    Dvi.maxDrift = 2;
    // The table's entries are font pointers, so their size must match what DefineFont copies in. A
    // new table for each test also drops the pointer to the font the previous test freed.
    Dvi.fonts = IntTableCreate(static_cast<int>(sizeof(Font*)));
    tables_.push_back(Dvi.fonts);  // tables cannot be released; keep them reachable
    // Must equal the length of stack_. The overflow case below pushes five times, one more than
    // fits.
    Dvi.stackSize = 4;
    Dvi.stack = stack_;
    Dvi.startPos = DviPosition{};
    Settings = PassOneSettings{};
    Settings.silent = 1;
    Geometry = PageGeometry{};
    // 11 by 8.5 inches at 300 dots per inch. The edge cases below are computed from 3300 rows and
    // 2550 columns, and the two keep their values when a test turns to landscape.
    Geometry.pageRows = 3300;
    Geometry.pageColumns = 2550;
    // The object arrays are global and serve the whole test process, so only the first test
    // allocates them.
    if (Objects.yx == nullptr) AllocatePageObjects();
    // Clears what lives on between pages, such as the colour stack, which an earlier test may have
    // left with colours pushed.
    ResetInterpreter();
    font_ = NewFont(nullptr, "testfont", "testfont", 655360, 655360, 0);
    ASSERT_EQ(SetGlyphRange(font_, 0, 256), 0);
    // Code 65: 10 wide, 20 high, reference point at column 2, row 15.
    AddGlyph({65, 20, 10, 2, 15, 400000, 25});
    DefineFont(0, font_);
  }

  void TearDown() override {
    FreeFont(font_);
  }

  // Adds a glyph or changes the one in the slot. Reusing the slot lets a loop give the same code
  // new sizes, and turns a placeholder left by FillAbsentGlyphs into a real glyph.
  void AddGlyph(const GlyphSpec& s) {
    Glyph* g = GlyphSlot(font_, s.code);
    if (g == nullptr) g = GlyphSlot(font_, s.code) = NewGlyph(s.code);
    // This flag tells a real glyph from an absent one; a code whose glyph lacks it is reported as
    // "there is no character".
    g->flags = GLYPH_VALID;
    g->height = s.height;
    g->width = s.width;
    g->xOrigin = s.xOrigin;
    g->yOrigin = s.yOrigin;
    g->dviWidth = s.dviWidth;
    g->pixelWidth = s.pixelWidth;
  }

  // Codes of the range without a glyph would go to the driver; mark them
  // loaded and absent instead.
  void FillAbsentGlyphs() {
    for (int32_t c = 0; c < 256; ++c)
      if (GlyphSlot(font_, c) == nullptr) GlyphSlot(font_, c) = NewGlyph(c);
  }

  // With SearchCreate the search makes the entry if the number is new and gives the address of its
  // storage. The pointer itself is copied there, not the font, so the font must outlive the run.
  void DefineFont(int32_t number, Font* f) {
    int flags = SearchCreate;
    void* slot = IntTableSearch(Dvi.fonts, number, &flags);
    memcpy(slot, &f, sizeof f);
  }

  // A page builder that starts with the first bop (no preamble).
  static DviBuilder Pages() {
    DviBuilder b;
    b.Bytes().clear();
    return b;
  }

  // Runs the interpreter over the bytes (with a post appended) and keeps
  // each page's objects in their sorted order.
  void Interpret(std::string bytes) {
    // Done at each run, not in SetUp, so that glyphs a test adds first keep their slots; only
    // empty slots are filled.
    FillAbsentGlyphs();
    // 248 is the post command, at which InterpretPage returns 0 and the loop ends. Without it the
    // run would meet the end of the file, which is fatal.
    bytes += static_cast<char>(248);
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    Dvi.input = f;
    // Tests call this in a loop over cases, so pages holds the last run only.
    pages.clear();
    testutil::StreamCapture out;
    // The objects of a page are in the global arrays after the call that read it and must be
    // copied out before the next call reuses them.
    while (InterpretPage() != 0) {
      std::vector<Obj> page;
      for (int32_t i = 0; i < PageObjectCount(); ++i)
        page.push_back({pagestream::YxRow(Objects.yx[i]), pagestream::YxColumn(Objects.yx[i]), Objects.fcp[i]});
      pages.push_back(page);
    }
    stream = out.Bytes();
    fclose(f);
  }

  // Interprets with standard error captured.
  std::string InterpretCapturingErrors(const std::string& bytes) {
    testing::internal::CaptureStderr();
    Interpret(bytes);
    return testing::internal::GetCapturedStderr();
  }

  // Sets the rounded and the exact position together, so that a page starts without drift. Each
  // bop starts from here, so a test with several pages begins them all at the same point.
  void StartAt(int32_t hh, int32_t vv) {
    Dvi.startPos.hh = hh;
    Dvi.startPos.vv = vv;
    Dvi.startPos.h = ToUnits(hh);
    Dvi.startPos.v = ToUnits(vv);
  }

  std::vector<std::vector<Obj>> pages;
  std::string stream;
  Font* font_ = nullptr;
  // Storage for Dvi.stack. It goes away with the fixture, which is why SetUp sets the pointer
  // again for each test.
  DviPosition stack_[4];
  static inline std::vector<IntTable*> tables_;
};

// The reference point is the rule's lower left corner, so the chunks go up from row 1000: heights
// 255, 255 and 90 make 600, with bottom rows 1000, 745 and 490. Across, 255 and 45 make 300, at
// columns 100 and 355. The expected list also shows the sort: bottom row first, and within a row
// the rightmost first.
TEST_F(InterpretTest, RuleIsCutIntoChunksOf255) {
  StartAt(100, 1000);
  DviBuilder b = Pages();
  b.Bop(1);
  b.PutRule(RuleUnits(600), RuleUnits(300));
  b.Eop();
  Interpret(b.Bytes());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (std::vector<Obj>{RuleObj(1000, 355, 255, 45), RuleObj(1000, 100, 255, 255),
                                        RuleObj(745, 355, 255, 45), RuleObj(745, 100, 255, 255),
                                        RuleObj(490, 355, 90, 45), RuleObj(490, 100, 90, 255)}));
}

// Clipping cuts a rule down and keeps the rest, where a character off the page is dropped. For
// example, a rule 20 high with its bottom at 3310 starts after row 3290, so 10 rows remain up to
// 3300. In landscape height and width change places and the left column is 2550 - vv - height's
// far side: see the two last cases.
TEST_F(InterpretTest, RulesAreClippedToThePageWithOneWarning) {
  struct Case {
    const char* what;
    int32_t landscape, hh, vv, height, width;
    std::vector<Obj> objects;
    bool warns;
  };
  const Case cases[] = {
      {"inside", 0, 10, 20, 5, 7, {RuleObj(20, 10, 5, 7)}, false},
      {"256 wide: two chunks", 0, 10, 20, 1, 256, {RuleObj(20, 265, 1, 1), RuleObj(20, 10, 1, 255)},
       false},
      {"reaching above the top: cut at row 0", 0, 10, 100, 300, 4, {RuleObj(100, 10, 100, 4)}, true},
      {"left of the page", 0, -5, 20, 2, 10, {RuleObj(20, 0, 2, 5)}, true},
      {"right of the page", 0, 2545, 20, 2, 10, {RuleObj(20, 2545, 2, 5)}, true},
      {"below the last row: cut at pageRows", 0, 10, 3310, 20, 3, {RuleObj(3300, 10, 10, 3)}, true},
      {"wholly below the page", 0, 10, 3500, 20, 3, {}, true},
      {"no height", 0, 10, 20, 0, 3, {}, false},
      {"landscape: rows from hh, columns from vv", 1, 100, 2000, 4, 6, {RuleObj(106, 549, 6, 4)},
       false},
      {"landscape at vv 2600: left -51 clipped to 0", 1, 100, 2600, 60, 6, {RuleObj(106, 0, 6, 9)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In landscape the left column is 2549 - vv. At vv 2600 that is -51, so of the rule's 60
    // columns the 9 from column 0 on remain; at vv 2000 it is 549 and nothing is cut. The bottom
    // row is hh plus the width, 100 + 6.
    Settings.landscape = c.landscape;
    StartAt(c.hh, c.vv);
    DviBuilder b = Pages();
    b.Bop(1);
    b.PutRule(RuleUnits(c.height), RuleUnits(c.width));
    b.PutRule(RuleUnits(c.height), RuleUnits(c.width));  // the same again: no second warning
    b.Eop();
    std::string err = InterpretCapturingErrors(b.Bytes());
    std::vector<Obj> twice;
    // Both rules give the same chunks, and sorting puts equal objects side by side, so the order
    // is A A B B and not A B A B.
    for (const Obj& o : c.objects) twice.push_back(o), twice.push_back(o);
    EXPECT_EQ(pages.at(0), twice);
    EXPECT_EQ(err, c.warns ? "prog: WARNING: rule(s) off page edge; clipped to fit\n" : "");
  }
}

// The set_rule moves from column 100 to 130; the first put_rule leaves the position there, so the
// second one starts at 130 as well.
TEST_F(InterpretTest, SetRuleAdvancesByItsWidthPutRuleDoesNot) {
  StartAt(100, 50);
  DviBuilder b = Pages();
  b.Bop(1);
  b.SetRule(RuleUnits(2), RuleUnits(30));
  b.PutRule(RuleUnits(2), RuleUnits(30));
  b.PutRule(RuleUnits(2), RuleUnits(1));
  b.Eop();
  Interpret(b.Bytes());
  // Equal yx words may come out in either order.
  std::vector<Obj> got = pages.at(0);
  // Two of the rules share row 50 and column 130, so the page's own order does not settle which
  // comes first. Sorting on fcp, which differs by width, makes the comparison stable.
  std::sort(got.begin(), got.end(), [](const Obj& a, const Obj& o) { return a.fcp < o.fcp; });
  EXPECT_EQ(got, (std::vector<Obj>{RuleObj(50, 100, 2, 30), RuleObj(50, 130, 2, 1),
                                   RuleObj(50, 130, 2, 30)}));
}

// The offsets come from the glyph: 20 high less origin row 15 gives 5, and 10 wide less origin
// column 2 gives 8. The cases stand in pairs one dot apart on either side of a limit. Rows may
// reach pageRows itself, while column plus extent must stay below 2550.
TEST_F(InterpretTest, CharactersArePlacedOrWarnedAboutByEdge) {
  // Glyph 65: 10 wide, 20 high, origin (2, 15): key row vv + 5, column
  // hh - 2 portrait; key row hh + 8, column 2550 - (vv + 5) landscape.
  struct Case {
    const char* what;
    int32_t landscape, hh, vv;
    std::vector<Obj> objects;
    const char* edge;  // or null
  };
  const Case cases[] = {
      {"portrait inside", 0, 300, 300, {CharObj(305, 298, 65)}, nullptr},
      {"portrait key row -1", 0, 300, -6, {}, "top"},
      {"portrait key row 0", 0, 300, -5, {CharObj(0, 298, 65)}, nullptr},
      {"portrait column -1", 0, 1, 300, {}, "left"},
      {"portrait column + width = 2549", 0, 2541, 300, {CharObj(305, 2539, 65)}, nullptr},
      {"portrait column + width = 2550", 0, 2542, 300, {}, "right"},
      {"portrait key row = pageRows", 0, 300, 3295, {CharObj(3300, 298, 65)}, nullptr},
      {"portrait key row beyond pageRows", 0, 300, 3296, {}, "bottom"},
      {"landscape inside", 1, 300, 400, {CharObj(308, 2145, 65)}, nullptr},
      {"landscape key row -1", 1, -9, 400, {}, "left"},
      {"landscape column -1", 1, 300, 2546, {}, "bottom"},
      {"landscape column + height = 2549", 1, 300, 16, {CharObj(308, 2529, 65)}, nullptr},
      {"landscape column + height = 2550", 1, 300, 15, {}, "top"},
      {"landscape key row beyond pageRows", 1, 3293, 400, {}, "bottom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.landscape = c.landscape;
    StartAt(c.hh, c.vv);
    DviBuilder b = Pages();
    b.Bop(1);
    b.Font(0);
    b.Put1(65);
    b.Put1(65);  // a second object off the same edge warns no more
    b.Eop();
    std::string err = InterpretCapturingErrors(b.Bytes());
    std::vector<Obj> twice;
    for (const Obj& o : c.objects) twice.push_back(o), twice.push_back(o);
    EXPECT_EQ(pages.at(0), twice);
    EXPECT_EQ(err, c.edge == nullptr ? std::string()
                                     : std::string("prog: WARNING: text object(s) run off ") +
                                           c.edge + " of page; ignored\n");
  }
}

// The glyph moved up 400 dots has key row 300 - 400 + 5 = -95 and is still at column -1. Its top
// warning shows that a left warning already given does not hide another edge. The second page
// repeats both lines, so the once-only marks are cleared between pages.
TEST_F(InterpretTest, EdgeWarningsComeOncePerEdgeAndPage) {
  StartAt(1, 300);  // column -1
  DviBuilder b = Pages();
  for (int page = 1; page <= 2; ++page) {
    b.Bop(page);
    b.Font(0);
    b.Put1(65);
    b.Push();
    b.Down(-ToUnits(400));  // off the top too
    b.Put1(65);
    b.Put1(65);
    b.Pop();
    b.Put1(65);
    b.Eop();
  }
  std::string err = InterpretCapturingErrors(b.Bytes());
  const std::string onePage =
      "prog: WARNING: text object(s) run off left of page; ignored\n"
      "prog: WARNING: text object(s) run off top of page; ignored\n";
  EXPECT_EQ(err, onePage + onePage);
  EXPECT_TRUE(pages.at(0).empty());
}

// The number of parts is the height divided by 599, rounded up: 700 gives 2 and 1199 gives 3. Part
// 0 has the glyph's ordinary key row, 100 + 700 = 800, and each further part is keyed 599 rows
// lower, at 1399. In landscape the width is what is divided, and the column is 2550 - (100 + 5) =
// 2445.
TEST_F(InterpretTest, TallGlyphsComeIn599RowParts) {
  struct Case {
    int32_t landscape, height, width;
    std::vector<Obj> objects;
  };
  // Reference point at the top left, placed at (100, 100).
  const Case cases[] = {
      {0, 599, 5, {CharObj(699, 100, 70, 0)}},
      {0, 700, 5, {CharObj(1399, 100, 70, 1), CharObj(800, 100, 70, 0)}},
      {0, 1199, 5, {CharObj(2497, 100, 70, 2), CharObj(1898, 100, 70, 1), CharObj(1299, 100, 70, 0)}},
      {0, 0, 5, {}},
      {1, 5, 700, {CharObj(1399, 2445, 70, 1), CharObj(800, 2445, 70, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width);
    Settings.landscape = c.landscape;
    // Changes glyph 70 in place for each case, so the font keeps the sizes of the last one.
    AddGlyph({70, c.height, c.width, 0, 0, 0, 0});
    StartAt(100, 100);
    DviBuilder b = Pages();
    b.Bop(1);
    b.Font(0);
    b.SetChar(70);
    b.Eop();
    Interpret(b.Bytes());
    EXPECT_EQ(pages.at(0), c.objects);
  }
}

// A glyph 1000 high has two parts. Part 0 is already past row 3300 and part 1 lies 599 rows
// further, so neither is kept, and one warning serves for both.
TEST_F(InterpretTest, OnlyPartsWithinThePageAreKept) {
  AddGlyph({70, 1000, 5, 0, 0, 0, 0});
  StartAt(100, 2500);  // part 0 keyed 3499: beyond pageRows
  DviBuilder b = Pages();
  b.Bop(1);
  b.Font(0);
  b.Put1(70);
  b.Eop();
  std::string err = InterpretCapturingErrors(b.Bytes());
  EXPECT_TRUE(pages.at(0).empty());
  EXPECT_EQ(err, "prog: WARNING: text object(s) run off bottom of page; ignored\n");
}

// At file scope because Record is a plain function with no access to the fixture. A test must
// clear it before use.
std::vector<std::tuple<int32_t, int32_t, int32_t>> seen;
void Record(const Font*, int32_t code, int32_t hh, int32_t vv) { seen.emplace_back(code, hh, vv); }

// Each true advance of code 65 is 25.3 dots against a pixel width of 25, so hh falls behind by a
// third of a dot per character. After four of them and two of 19 dots, hh is 438 and the true
// place about 439.3, within the drift limit of 2.
TEST_F(InterpretTest, SetAdvancesAndPutDoesNot) {
  StartAt(300, 300);
  AddGlyph({200, 20, 8, 0, 15, 300000, 19});
  AddGlyph({255, 20, 8, 0, 15, 300000, 19});
  ObserveCharacter = Record;
  seen.clear();
  DviBuilder b = Pages();
  b.Bop(1);
  // The size of the code is checked before the font: 999 is warned about and skipped, while a code
  // in range with no font selected ends the run, as the malformed pages show.
  b.OpArg(129, 999, 2);  // set2 999 before any font
  b.Font(0);
  b.Put1(65);
  b.Set1(65);
  b.SetChar(65);
  b.SetChar(5);  // not in the font: warning, no movement
  b.SetChar(65);
  b.OpArg(129, 300, 2);   // set2 300: too big
  b.OpArg(131, -1, 4);    // set4 -1: too big as well
  b.OpArg(136, 256, 4);   // put4 256: the first code too big
  b.OpArg(136, 128, 4);   // put4 128: not in the font
  b.SetChar(65);
  b.Set1(200);            // an eight-bit code sets and advances
  b.OpArg(131, 255, 4);   // so does set4 255, the largest
  b.Eop();
  std::string err = InterpretCapturingErrors(b.Bytes());
  // The hook is global, so it is taken out again before later tests run.
  ObserveCharacter = nullptr;
  const int32_t h0 = ToUnits(300);
  // hh advances by pixelWidth 25 and is held within 2 of ToPixels(h).
  std::vector<std::tuple<int32_t, int32_t, int32_t>> expected;
  // Follows the same arithmetic as the interpreter. A character is recorded before its own
  // advance, so the entry is added first and h and hh move afterwards.
  int32_t h = h0, hh = 300;
  expected.emplace_back(65, hh, 300);  // put
  for (int32_t code : {65, 65, 65, 65, 200, 255}) {
    expected.emplace_back(code, hh, 300);
    h += code == 65 ? 400000 : 300000;
    hh = FixDrift(hh + (code == 65 ? 25 : 19), h, 2);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(err,
            "prog: Warning: character code 999 too big\n"
            "prog: (no font selected, page 1; the command is skipped)\n"
            "prog: there is no character 5 in testfont!\n"
            "prog: Warning: character code 300 too big\n"
            "prog: (font testfont, page 1; the command is skipped)\n"
            "prog: Warning: character code -1 too big\n"
            "prog: (font testfont, page 1; the command is skipped)\n"
            "prog: Warning: character code 256 too big\n"
            "prog: (font testfont, page 1; the command is skipped)\n"
            "prog: there is no character 128 in testfont!\n");
  // The observer sees positions before an advance, so only these two checks cover the advance of
  // the last character.
  EXPECT_EQ(Dvi.pos.h, h);
  EXPECT_EQ(Dvi.pos.hh, hh);
}

TEST_F(InterpretTest, SmallMovesDriftAndLargeOnesResynchronise) {
  struct Case {
    const char* what;
    bool font;
    std::vector<int32_t> right, down;
    int32_t hh, vv;  // at the eop, starting from 0, 0
  };
  // 6315 units are 0.4 dots: ten of them make 4 true dots, which
  // accumulated rounding (0 each) keeps at 0 until the drift limit of
  // 2 pulls hh to 2.
  const std::vector<int32_t> tenSmall(10, 6315);
  const Case cases[] = {
      {"small right moves drift", true, tenSmall, {}, 2, 0},
      {"without a font every move recomputes", false, tenSmall, {}, 4, 0},
      {"a space-sized move recomputes", true, {6315, 6315, 6315, 109226}, {}, 8, 0},
      {"just under a space accumulates", true, {6315, 6315, 6315, 109225}, {}, 7, 0},
      {"a small backspace accumulates", true, {-436905, -6315}, {}, -28, 0},
      {"four sixths back recomputes", true, {-436906, -6315}, {}, -28, 0},
      {"small down moves drift", true, {}, tenSmall, 0, 2},
      {"five sixths down recomputes", true, {}, {6315, 6315, 546133}, 0, 35},
      {"just under five sixths up accumulates", true, {}, {-6315, -546132}, 0, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartAt(0, 0);
    DviBuilder b = Pages();
    b.Bop(1);
    if (c.font) b.Font(0);
    for (int32_t a : c.right) b.Right(a);
    for (int32_t a : c.down) b.Down(a);
    b.Eop();
    Interpret(b.Bytes());
    EXPECT_EQ(Dvi.pos.hh, c.hh);
    EXPECT_EQ(Dvi.pos.vv, c.vv);
  }
}

// Horizontally w counts twice and x twice, giving two inches and 2000 units, too little to add a
// dot to 600. The push saves the registers with the position, so the pop undoes the moves down and
// also sets y and z back to 0. Had y been kept, the y0 after the pop would move down an inch.
TEST_F(InterpretTest, SpacingRegistersAndTheStack) {
  StartAt(0, 0);
  DviBuilder b = Pages();
  b.Bop(1);
  b.OpArg(151, 4736287, 4);  // w4: one inch right
  b.Op(147);                 // w0
  b.OpArg(156, 1000, 4);     // x4
  b.Push();
  b.OpArg(165, 4736287, 4);  // y4
  b.OpArg(170, 7, 4);        // z4
  b.Op(166);                 // z0
  b.Pop();
  b.Op(161);  // y0: y was restored to 0 by the pop
  b.Op(152);  // x0
  b.Eop();
  Interpret(b.Bytes());
  EXPECT_EQ(Dvi.pos.h, 2 * 4736287 + 2000);
  EXPECT_EQ(Dvi.pos.hh, 600);
  EXPECT_EQ(Dvi.pos.v, 0);
  EXPECT_EQ(Dvi.pos.w, 4736287);
  EXPECT_EQ(Dvi.pos.x, 1000);
  EXPECT_EQ(Dvi.pos.y, 0);
  EXPECT_EQ(Dvi.stackTop, 0);
}

// Unlike the edge warnings, this one is given for every special, twice on the first page here.
TEST_F(InterpretTest, SpecialsAreWarnedAboutOneByOneAndSkipped) {
  StartAt(300, 300);
  DviBuilder b = Pages();
  b.Bop(1);
  b.Font(0);
  b.Special("header=prolog.ps");
  b.Special(std::string(1, static_cast<char>(65)));  // the text is not a command
  b.Put1(65);
  b.Eop();
  b.Bop(2);
  b.Special("x");
  b.Eop();
  std::string err = InterpretCapturingErrors(b.Bytes());
  EXPECT_EQ(err,
            "prog: warning: ignoring \\special\nprog: warning: ignoring \\special\n"
            "prog: warning: ignoring \\special\n");
  EXPECT_EQ(pages.at(0), (std::vector<Obj>{CharObj(305, 298, 65)}));
}

// Colour specials set the shade of what follows: each case's special, then
// a character and a 2 by 3 rule put at the same spot.
TEST_F(InterpretTest, ColourSpecialsShadeWhatFollows) {
  struct Case {
    std::vector<std::string> specials;
    int32_t shade;    // WhiteShade: placed, and left out of grey images
    std::string err;  // warnings
  } const cases[] = {
      {{}, 0, ""},
      {{"color push rgb 1 1 0"}, 6, ""},  // yellow: a light halftone
      {{"color push gray 0.5"}, 3, ""},
      {{"color push cmyk 0 0 0 1"}, 0, ""},
      {{"color push rgb 1 0 0"}, 2, ""},
      {{"color push hsb 0 1 1"}, 2, ""},  // red again
      {{"color push rgb 0 0 0.5"}, 0, ""},  // a dark colour stays solid
      {{"color push gray 1"}, pagestream::WhiteShade, ""},
      {{"color push White"}, pagestream::WhiteShade, ""},
      {{"color push gray 0.5", "color push rgb 1 1 0", "color pop"}, 3, ""},
      {{"color push gray 0.5", "color gray 1"}, pagestream::WhiteShade, ""},
      {{"color push gray 0.5", "color pop", "color pop"}, 0, "prog: color pop with nothing pushed; ignored\n"},
      {{"color push Mauve"}, 0, "prog: colour special \"color push Mauve\" not understood; painted in black\n"},
      {{"color push rgb 2 0 0"}, 0,
       "prog: colour special \"color push rgb 2 0 0\" not understood; painted in black\n"},
      {{"color push rgb 1 1"}, 0, "prog: colour special \"color push rgb 1 1\" not understood; painted in black\n"},
      {{"background rgb 1 0 0"}, 0, ""},  // the page's background: what is drawn stays black
      {{"colour push gray 1"}, 0, "prog: warning: ignoring \\special\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specials.empty() ? "none" : c.specials.back());
    StartAt(300, 300);
    // Most cases leave a colour pushed, and colours live on past the end of a page, so without
    // this a case would start in the shade of the one before.
    ResetInterpreter();
    DviBuilder b = Pages();
    b.Bop(1);
    b.Font(0);
    for (const std::string& special : c.specials) b.Special(special);
    b.Put1(65);
    b.PutRule(RuleUnits(2), RuleUnits(3));
    b.Eop();
    std::string err = InterpretCapturingErrors(b.Bytes());
    EXPECT_EQ(err, c.err);
    // The shade is part of the packed word of both characters and rules. The character comes first
    // because its key row, 305, is below the rule's 300.
    EXPECT_EQ(pages.at(0), (std::vector<Obj>{{305, 298, pagestream::EncodeCharacter(0, 65, 0, c.shade)},
                                             {300, 300, pagestream::EncodeRuleObject(300, 2, 3, c.shade)}}));
  }
}

// The stack is bounded: pushes beyond its depth are counted so that their
// pops balance, and the colour goes on from page to page.
TEST_F(InterpretTest, TheColourStackIsBoundedAndOutlivesThePage) {
  // The pushes come to 301, 46 beyond the 255 kept, and 300 pops must lead back to the first grey.
  // If the surplus were not counted, the pops would empty the stack and page 2 would be black
  // instead of shade 3. One message stands for all the surplus pushes.
  StartAt(300, 300);
  DviBuilder b = Pages();
  b.Bop(1);
  b.Special("color push gray 0.5");
  for (int i = 0; i < 300; ++i) b.Special("color push rgb 1 1 0");
  for (int i = 0; i < 300; ++i) b.Special("color pop");
  b.Eop();
  b.Bop(2);
  b.PutRule(RuleUnits(2), RuleUnits(3));
  b.Eop();
  std::string err = InterpretCapturingErrors(b.Bytes());
  EXPECT_EQ(err, "prog: colour stack deeper than 255; the colours beyond are not kept\n");
  EXPECT_EQ(pages.at(1), (std::vector<Obj>{{300, 300, pagestream::EncodeRuleObject(300, 2, 3, 3)}}));
}

TEST_F(InterpretTest, FontDefinitionsInsidePagesAreSkipped) {
  StartAt(300, 300);
  DviBuilder b = Pages();
  b.Bop(1);
  // The letters of the names are also valid opcodes, 'a' being "set character 97". If the
  // definition were skipped by a wrong length, they would be set as characters with no font
  // selected, which is fatal.
  b.FontDefBytes(243, {9, 1, 2, 3, "ar", "name"}, 1);
  b.Op(138);  // nop
  b.Font(0);
  b.Put1(65);
  b.Eop();
  Interpret(b.Bytes());
  EXPECT_EQ(pages.at(0), (std::vector<Obj>{CharObj(305, 298, 65)}));
}

// The number shown is the one given to the bop, sign included, and not a running page number. The
// space goes between entries, with none after the last.
TEST_F(InterpretTest, ProgressShowsEveryPagesCount) {
  Settings.silent = 0;
  DviBuilder b = Pages();
  for (int32_t n : {1, 2, -3}) {
    b.Bop(n);
    b.Eop();
  }
  EXPECT_EQ(InterpretCapturingErrors(b.Bytes()), "[1] [2] [-3]");
  EXPECT_EQ(pages.size(), 3u);
}

TEST_F(InterpretTest, MalformedPagesEndTheRun) {
  const std::string follow = "prog: (are you sure t.dvi is a DVI file?)\n";
  struct Case {
    const char* what;
    void (*build)(DviBuilder&);
    std::string message;
  };
  // The case "post inside a page" only opens a page: its post is the one Interpret appends.
  const Case cases[] = {
      {"bop inside a page", [](DviBuilder& b) { b.Bop(1), b.Bop(2); },
       "prog: unexpected BOP (already in page) in DVI file\n" + follow},
      {"eop outside a page", [](DviBuilder& b) { b.Eop(); },
       "prog: unexpected EOP (no BOP) in DVI file\n" + follow},
      {"pre among the pages", [](DviBuilder& b) { b.Bop(1), b.Op(247); },
       "prog: unexpected PRE in DVI file\n" + follow},
      {"post inside a page", [](DviBuilder& b) { b.Bop(1); },
       "prog: unexpected POST (no EOP) in DVI file\n" + follow},
      {"post_post", [](DviBuilder& b) { b.Op(249); },
       "prog: unexpected POSTPOST in DVI file\n" + follow},
      {"undefined opcode", [](DviBuilder& b) { b.Bop(1), b.Op(250); },
       "prog: undefined DVI opcode 250\n" + follow},
      {"undefined font", [](DviBuilder& b) { b.Bop(1), b.Font(3); },
       "prog: DVI file wants font 3, which it never defined\n" + follow},
      {"char without setfont", [](DviBuilder& b) { b.Bop(1), b.SetChar(65); },
       "prog: bad DVI file: char without setfont\nprog: (try checking t.dvi with dvitype)\n"},
      {"push beyond the stack",
       [](DviBuilder& b) {
         b.Bop(1);
         for (int i = 0; i < 5; ++i) b.Push();
       },
       "prog: stack overflow in DVI file\n" + follow},
      {"pop of an empty stack", [](DviBuilder& b) { b.Bop(1), b.Push(), b.Pop(), b.Pop(); },
       "prog: stack underflow in DVI file\n" + follow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DviBuilder b = Pages();
    c.build(b);
    std::string bytes = b.Bytes();
    // EXPECT_EXIT runs the block in a child process, so the exit and the changed globals do not
    // reach the next case. The exit(0) is reached only if the interpreter accepts the bytes, and
    // then the expected status 1 fails the test.
    EXPECT_EXIT(
        {
          setvbuf(stderr, nullptr, _IONBF, 0);
          Interpret(bytes);
          exit(0);
        },
        ::testing::ExitedWithCode(1), Exactly(c.message));
  }
}

// The loop is written out here because Interpret would append a post byte, which right1 would take
// as its missing argument; the end of the file would then be met between commands and not inside
// one.
TEST_F(InterpretTest, EndOfFileInsideAPageIsFatal) {
  DviBuilder b = Pages();
  b.Bop(1);
  b.Right(5);
  std::string bytes = b.Bytes() + std::string("\x8f", 1);  // right1 without its byte
  EXPECT_EXIT(
      {
        setvbuf(stderr, nullptr, _IONBF, 0);
        FILE* f = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        Dvi.input = f;
        testutil::StreamCapture out;
        while (InterpretPage() != 0) {
        }
        exit(0);
      },
      ::testing::ExitedWithCode(1),
      Exactly("prog: unexpected end of file in DVI file\nprog: (are you sure t.dvi is a DVI file?)\n"));
}

}  // namespace
