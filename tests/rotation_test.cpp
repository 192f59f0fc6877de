// Turning glyph rasters a quarter turn at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "base/report.h"
#include "fonts/font.h"
#include "fonts/rotation.h"
#include "support/testutil.h"

namespace {

// A glyph drawn from rows of '#' and '.'.
Glyph* FromArt(const std::vector<std::string>& rows, int yOrigin, int xOrigin) {
  // The rows must not be empty and must have equal lengths, since the width is taken from the
  // first one.
  Glyph* g = NewGlyph(65);
  g->height = static_cast<int32_t>(rows.size());
  g->width = static_cast<int32_t>(rows[0].size());
  g->yOrigin = yOrigin;
  g->xOrigin = xOrigin;
  // Three different widths, so that a turn which changed or exchanged them would be noticed.
  g->tfmWidth = 111;
  g->dviWidth = 222;
  g->pixelWidth = 333;
  int rowBytes = (g->width + 7) / 8;
  // Rows are rounded up to whole bytes, so 10 dots take 2. Zeroed memory keeps the padding bits
  // clear. The glyph holds this block until Release frees it.
  g->raster = static_cast<uint8_t*>(calloc(static_cast<size_t>(rowBytes * g->height), 1));
  // The leftmost dot is the highest bit of its byte: column 9 is bit 0x40 of the second byte.
  for (int i = 0; i < g->height; ++i)
    for (int j = 0; j < g->width; ++j)
      if (rows[i][j] == '#') g->raster[i * rowBytes + j / 8] |= static_cast<uint8_t>(0x80 >> (j % 8));
  return g;
}

// The raster as art; a set bit beyond the width shows as '!'.
std::vector<std::string> Art(const Glyph* g) {
  std::vector<std::string> rows;
  int rowBytes = (g->width + 7) / 8;
  for (int i = 0; i < g->height; ++i) {
    std::string row;
    // Goes on through the padding bits. A stray one lengthens the row with '!', so comparing with
    // plain art also proves that the padding is clear.
    for (int j = 0; j < rowBytes * 8; ++j) {
      bool set = g->raster[i * rowBytes + j / 8] & (0x80 >> (j % 8));
      if (j < g->width)
        row += set ? '#' : '.';
      else if (set)
        row += '!';
    }
    rows.push_back(row);
  }
  return rows;
}

void Release(Glyph* g) {
  // The raster goes first, then the glyph itself. FreeGlyph takes a font as well, and a zeroed one
  // serves because these glyphs are never put into a font.
  FreeRaster(g);
  Font none{};
  FreeGlyph(&none, g);
}

// 10 wide, 3 high: one turn gives 3 wide (one byte a row), 10 high, the
// old top row becoming the new rightmost column.
TEST(RotateQuarter, TenByThreeTurnsClockwise) {
  // A dot at row i, column j moves to row j, column h - 1 - i. With h = 3 the top left dot goes to
  // row 0, column 2, and the one below it to row 0, column 1, which gives ".##" as the first new
  // row.
  Glyph* g = FromArt({"##.#....#.",
                      "#........#",
                      "..........",}, 2, 7);
  RotateQuarter(g);
  EXPECT_EQ(g->width, 3);
  EXPECT_EQ(g->height, 10);
  EXPECT_EQ(Art(g), (std::vector<std::string>{
                        ".##",
                        "..#",
                        "...",
                        "..#",
                        "...",
                        "...",
                        "...",
                        "...",
                        "..#",
                        ".#.",
                    }));
  EXPECT_EQ(g->yOrigin, 7);          // old xOrigin
  EXPECT_EQ(g->xOrigin, 3 - 1 - 2);  // h - 1 - old yOrigin
  EXPECT_EQ(g->tfmWidth, 111);       // widths never turn
  EXPECT_EQ(g->dviWidth, 222);
  EXPECT_EQ(g->pixelWidth, 333);
  Release(g);
}

TEST(RotateQuarter, FourTurnsGiveTheGlyphBack) {
  const std::vector<std::string> art = {"#.........#..",
                                        ".##.......###",
                                        "...#........#",
                                        "#############",
                                        "..#.......#..",
                                        "#..........##",
                                        ".#...........",
                                        "......#......",
                                        "............#"};
  // Height 9 and width 13 both leave padding bits, before and after each turn. The origins (y, x)
  // pass through (4, 2), (2, 8) and (8, 6) before returning to (6, 4).
  Glyph* g = FromArt(art, 6, 4);
  for (int turn = 0; turn < 4; ++turn) RotateQuarter(g);
  EXPECT_EQ(Art(g), art);
  EXPECT_EQ(g->height, 9);
  EXPECT_EQ(g->width, 13);
  EXPECT_EQ(g->yOrigin, 6);
  EXPECT_EQ(g->xOrigin, 4);
  Release(g);
}

TEST(RotateQuarter, OriginsMoveWithTheShape) {
  // The new yOrigin is the old xOrigin, and the new xOrigin is h - 1 - old yOrigin. For the third
  // case, 2 high with yOrigin -3, that is 2 - 1 + 3 = 4.
  struct Case {
    std::vector<std::string> art;
    int yOrigin, xOrigin, newY, newX;
  } cases[] = {
      {{"#"}, 0, 0, 0, 0},
      {{"##", "..", ".."}, 0, 1, 1, 2},
      {{"#..", "..."}, -3, 5, 5, 4},     // reference point outside the box
      {{"#", "#", "#", "#", "#", "#", "#", "#", "#"}, 8, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Glyph* g = FromArt(c.art, c.yOrigin, c.xOrigin);
    RotateQuarter(g);
    EXPECT_EQ(g->yOrigin, c.newY);
    EXPECT_EQ(g->xOrigin, c.newX);
    Release(g);
  }
}

// The turn works on blocks of 8 by 8 dots: sizes on either side of the
// block edges, with random ink, against the dot-by-dot rule (i, j) to
// (j, h - 1 - i); the padding bits of the new rows stay 0.
TEST(RotateQuarter, BlockTurnMatchesTheDotRule) {
  // A fixed seed gives the same ink on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  const std::pair<int, int> sizes[] = {{1, 1},  {1, 9},   {9, 1},  {7, 8},   {8, 8},
                                       {8, 9},  {17, 23}, {64, 5}, {5, 64},  {100, 37},
                                       {37, 100}, {15, 129}};
  for (auto [h, w] : sizes) {
    SCOPED_TRACE(std::to_string(h) + " by " + std::to_string(w));
    std::vector<std::string> art(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (auto& row : art)
      for (char& dot : row) dot = random() % 3 == 0 ? '#' : '.';
    // Height and width change places: w rows of h dots, filled by the loop below straight from the
    // rule.
    std::vector<std::string> expected(static_cast<size_t>(w), std::string(static_cast<size_t>(h), '.'));
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j)
        expected[static_cast<size_t>(j)][static_cast<size_t>(h - 1 - i)] = art[static_cast<size_t>(i)][static_cast<size_t>(j)];
    Glyph* g = FromArt(art, 0, 0);
    RotateQuarter(g);
    EXPECT_EQ(Art(g), expected);
    Release(g);
  }
}

TEST(SetRotation, TurnsClockwiseUntilTheWantedValue) {
  const std::vector<std::string> upright = {"##.",
                                            "#..",
                                            "#.."};
  // The rotation value counts down as the glyph turns clockwise: 0, 3, 2, 1 and back to 0.
  // Reaching 1 therefore takes three turns.
  struct Case {
    int wanted;
    std::vector<std::string> art;
  } cases[] = {
      {0, upright},
      {3, {"###", "..#", "..."}},  // one clockwise turn
      {2, {"..#", "..#", ".##"}},
      {1, {"...", "#..", "###"}},  // three clockwise turns: one counterclockwise
  };
  for (const auto& c : cases) {
    Glyph* g = FromArt(upright, 0, 0);
    SetRotation(g, c.wanted);
    EXPECT_EQ(g->rotation, c.wanted);
    EXPECT_EQ(Art(g), c.art) << "rotation " << c.wanted;
    // Back to upright from any rotation.
    SetRotation(g, 0);
    EXPECT_EQ(Art(g), upright);
    Release(g);
  }
}

TEST(SetRotation, WithoutRasterOnlyRecords) {
  Glyph* g = NewGlyph(1);
  // Height and width differ, so exchanging them would show.
  g->height = 5;
  g->width = 7;
  g->yOrigin = 2;
  SetRotation(g, 3);
  EXPECT_EQ(g->rotation, 3);
  EXPECT_EQ(g->raster, nullptr);
  EXPECT_EQ(g->height, 5);
  EXPECT_EQ(g->width, 7);
  EXPECT_EQ(g->yOrigin, 2);
  Release(g);
}

TEST(SetRotationDeathTest, RejectsValuesOutsideZeroToThree) {
  for (int bad : {4, -1}) {
    Glyph g{};
    // The statement runs in a child process, so the exit and the change to ProgramName do not
    // affect this one. The exit code and the whole message must match.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          SetRotation(&g, bad);
        },
        testing::ExitedWithCode(1),
        testutil::Exactly(std::string("prog: bad rotation value ").append(std::to_string(bad)).append("\n")));
  }
}

}  // namespace
