// TFM reading and TeX's fix_word scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/report.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "fonts/width_scaling.h"
#include "support/testutil.h"
#include "fonts/tfm.h"
#include "support/build/tfm_builder.h"

namespace {

using testutil::BuildTfm;
using testutil::CharInfo;
using testutil::TfmLayout;

constexpr int32_t kPoint = 1 << 16;  // DVI units per point at the usual DVI scale
constexpr int32_t kHalf = 1 << 19;   // fix_word 0.5

struct ScaleCase {
  int32_t fixWord;
  int32_t z;
  int32_t expected;
};

// Expected values follow the byte-wise algorithm; past 2^23 the halved z
// drops bits and alpha keeps the full z, so they differ from the exact
// product (fixWord * z) >> 20 given in the comments.
TEST(ScaleOneWidth, MatchesTexScaling) {
  const ScaleCase cases[] = {
      {kHalf, 10 * kPoint, 5 * kPoint},
      {-kHalf, 10 * kPoint, -5 * kPoint},
      {0, 10 * kPoint, 0},
      {0x00FFFFFF, 8388607, 134217704},   // 2^23 - 1: shift 4, exact
      {0x00FFFFFF, 8388608, 134217720},   // 2^23: shift 3, z halved, exact
      {0x00FFFFFF, 8388609, 134217720},   // exact 134217735
      {0x00FFFFFF, 16777216, 268435440},  // 2^24: shift 2
      {0x00FFFFFF, 16777219, 268435440},  // exact 268435487
      {0x00123456, 8388607, 9544366},
      {0x00123456, 16777219, 19088736},   // exact 19088739
      {-1, 8388607, -8},
      {-1, 8388609, -24},                 // exact -9: alpha uses the full z
      {-1, 16777219, -64},                // exact -17
      {-0x00123456, 8388609, -9544384},   // exact -9544370
      {-0x00123456, 16777216, -19088736},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleOneWidth(c.fixWord, c.z), c.expected)
        << std::hex << "fix_word 0x" << c.fixWord << std::dec << ", z " << c.z;
}

TEST(ScaleOneWidth, ZeroAndOrdinaryWidthsGiveNoWarning) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScaleOneWidth(0, 10 * kPoint), 0);
  EXPECT_EQ(ScaleOneWidth(0x000C0000, 10 * kPoint), 491520);  // 0.75 design sizes
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ScaleOneWidth, BadTopByteWarnsAndScalesAsNegative) {
  ProgramName = "prog";
  testing::internal::CaptureStderr();
  // Top byte 1: the lower bytes 0.5, less alpha = 16 z.
  int32_t r = ScaleOneWidth(0x01080000, 10 * kPoint);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: bad TFM width! [ScaleOneWidth]\n");
  EXPECT_EQ(r, 5 * kPoint - 16 * 10 * kPoint);
}

// Sizes of 2^27 units and more, and negative ones, cannot take the 32-bit
// path; they are scaled exactly and saturated.
TEST(ScaleOneWidth, SizesOutsideTexRangeStayDefined) {
  constexpr int32_t kOne = 1 << 20;
  const ScaleCase cases[] = {
      {kOne, 1 << 27, 1 << 27},
      {-kOne, 1 << 27, -(1 << 27)},
      {kHalf, INT32_MAX, INT32_MAX / 2},
      {0x00FFFFFF, 1 << 30, INT32_MAX},   // 16 design sizes of 2^30: saturated
      {kOne, -10 * kPoint, -10 * kPoint},
      {-kOne, INT32_MIN, INT32_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleOneWidth(c.fixWord, c.z), c.expected) << "z " << c.z;
}

TEST(ScaleGlyphWidths, ScalesEachGlyphAndNamesBadWidths) {
  ProgramName = "prog";
  Font* font = NewFont(nullptr, "/fonts/x.tfm", "x", 10 * kPoint, 10 * kPoint, 0);
  ASSERT_EQ(SetGlyphRange(font, 10, 14), 0);
  const int32_t widths[] = {kHalf, 0, 0x7F000000, -kHalf};
  for (int c = 10; c < 14; ++c) {
    GlyphSlot(font, c) = NewGlyph(c);
    GlyphSlot(font, c)->tfmWidth = widths[c - 10];
    GlyphSlot(font, c)->dviWidth = 12345;
  }
  testing::internal::CaptureStderr();
  ScaleGlyphWidths(font, 10, 14);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: \"/fonts/x.tfm\", glyph 12: bad TFM width\n");
  EXPECT_EQ(GlyphSlot(font, 10)->dviWidth, 5 * kPoint);
  EXPECT_EQ(GlyphSlot(font, 11)->dviWidth, 0);
  EXPECT_EQ(GlyphSlot(font, 12)->dviWidth, -16 * 10 * kPoint);
  EXPECT_EQ(GlyphSlot(font, 13)->dviWidth, -5 * kPoint);
  // Only the group asked for is touched.
  GlyphSlot(font, 10)->dviWidth = 7;
  ScaleGlyphWidths(font, 11, 12);
  EXPECT_EQ(GlyphSlot(font, 10)->dviWidth, 7);
  FreeFont(font);
}

// Reads TFM bytes.
int ReadBytes(const std::string& bytes, TfmData* tfm, bool widthsOnly) {
  return ReadTfm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), tfm,
                 widthsOnly ? TfmTables::kWidths : TfmTables::kWidthsHeightsDepths);
}

// Values printed by tftopl for cmr10.tfm: code, CHARWD, CHARHT, CHARDP.
struct Cmr10Char {
  int code;
  double width, height, depth;
};

TEST(ReadTfm, ReadsCmr10LikeTftopl) {
  std::string bytes = testutil::ReadFile(testutil::Fixture("tfm/cmr10.tfm"));
  TfmData tfm{};
  ASSERT_EQ(ReadBytes(bytes, &tfm, false), 0);
  EXPECT_EQ(tfm.lf, 324);
  EXPECT_EQ(tfm.lh, 18);
  EXPECT_EQ(tfm.bc, 0);
  EXPECT_EQ(tfm.ec, 127);
  EXPECT_EQ(tfm.nw, 36);
  EXPECT_EQ(tfm.nh, 16);
  EXPECT_EQ(tfm.nd, 10);
  EXPECT_EQ(tfm.ni, 5);
  EXPECT_EQ(tfm.nl, 88);
  EXPECT_EQ(tfm.nk, 10);
  EXPECT_EQ(tfm.ne, 0);
  EXPECT_EQ(tfm.np, 7);

  const Cmr10Char chars[] = {
      {'A', 0.750002, 0.683332, 0.0},
      {'g', 0.500002, 0.430555, 0.194445},
      {'j', 0.305557, 0.667859, 0.194445},
      {'.', 0.277779, 0.105556, 0.0},
      {0, 0.625002, 0.683332, 0.0},
      {0177, 0.500002, 0.667859, 0.0},
  };
  for (const auto& c : chars) {
    const uint8_t* info = tfm.charInfo + 4 * (c.code - tfm.bc);
    ASSERT_LT(info[0], tfm.nw);
    EXPECT_NEAR(tfm.widths[info[0]] / 1048576.0, c.width, 1e-6) << c.code;
    EXPECT_NEAR(tfm.heights[info[1] >> 4] / 1048576.0, c.height, 1e-6) << c.code;
    EXPECT_NEAR(tfm.depths[info[1] & 15] / 1048576.0, c.depth, 1e-6) << c.code;
  }
  // TeX sets cmr10's "A" 491521 sp wide at 10pt.
  EXPECT_EQ(ScaleOneWidth(tfm.widths[tfm.charInfo[4 * 'A']], 10 * kPoint), 491521);
  FreeTfm(&tfm);
  EXPECT_EQ(tfm.charInfo, nullptr);
  EXPECT_EQ(tfm.widths, nullptr);

  ASSERT_EQ(ReadBytes(bytes, &tfm, true), 0);
  EXPECT_NE(tfm.widths, nullptr);
  EXPECT_EQ(tfm.heights, nullptr);
  EXPECT_EQ(tfm.depths, nullptr);
  FreeTfm(&tfm);
}

TfmLayout SmallSpec() {
  TfmLayout layout;
  layout.bc = 65;
  layout.ec = 67;
  layout.lh = 2;
  layout.charInfo = {CharInfo(1, 1, 1), CharInfo(2, 1, 0), CharInfo(0)};
  layout.widths = {0, kHalf, 3 * kHalf};
  layout.heights = {0, kHalf};
  layout.depths = {0, kHalf / 2};
  return layout;
}

TEST(ReadTfm, ReadsEveryTableOfASmallFile) {
  TfmData tfm{};
  ASSERT_EQ(ReadBytes(BuildTfm(SmallSpec()), &tfm, false), 0);
  EXPECT_EQ(tfm.bc, 65);
  EXPECT_EQ(tfm.ec, 67);
  const uint8_t info[] = {1, 0x11, 0, 0, 2, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tfm.charInfo), 12),
            std::string(reinterpret_cast<const char*>(info), 12));
  EXPECT_EQ(tfm.widths[2], 3 * kHalf);
  EXPECT_EQ(tfm.heights[1], kHalf);
  EXPECT_EQ(tfm.depths[1], kHalf / 2);
  FreeTfm(&tfm);
}

TEST(ReadTfm, FontWithoutCharactersHasEmptyCharInfo) {
  TfmLayout layout;
  layout.bc = 1;
  layout.ec = 0;
  layout.widths = {0};
  TfmData tfm{};
  ASSERT_EQ(ReadBytes(BuildTfm(layout), &tfm, false), 0);
  EXPECT_EQ(tfm.ec - tfm.bc + 1, 0);
  FreeTfm(&tfm);
}

TEST(ReadTfm, RejectsLastCodeBelowFirstMinusOne) {
  TfmLayout layout;
  layout.bc = 5;
  layout.ec = 3;
  TfmData tfm{};
  EXPECT_EQ(ReadBytes(BuildTfm(layout), &tfm, false), -1);
  EXPECT_EQ(tfm.charInfo, nullptr);
}

// TeX's fonts have codes 0 to 255: a last code beyond that is no TFM file,
// however the rest of the file looks.
TEST(ReadTfm, CodesRunToTwoHundredFiftyFiveAndNoFurther) {
  struct Case {
    int bc, ec;
    int result;
  } const cases[] = {{0, 255, 0}, {255, 255, 0}, {256, 255, 0}, {0, 256, -1}, {200, 300, -1}, {0, 65535, -1}};
  for (const Case& c : cases) {
    TfmLayout layout;
    layout.bc = c.bc;
    layout.ec = c.ec;
    layout.widths = {0};
    // A char_info word for every code, so that only the range can fail.
    layout.charInfo.assign(static_cast<size_t>(c.ec - c.bc + 1), CharInfo(0));
    TfmData tfm{};
    EXPECT_EQ(ReadBytes(BuildTfm(layout), &tfm, false), c.result) << c.bc << "-" << c.ec;
    if (c.result == 0) {
      EXPECT_EQ(tfm.ec - tfm.bc + 1, c.ec - c.bc + 1);
    }
    FreeTfm(&tfm);
  }
}

// The small file: 24 bytes of counts, 8 of header, 12 of char_info,
// 12 of widths, 8 of heights, 8 of depths.
TEST(ReadTfm, FileCutShortFailsWhereTheTableIsNeeded) {
  const std::string bytes = BuildTfm(SmallSpec());
  ASSERT_EQ(bytes.size(), 72u);
  struct Cut {
    size_t length;
    int widthsOnly;  // result when only widths are wanted
    int full;        // result when every table is wanted
  } cuts[] = {
      {0, -1, -1},  {23, -1, -1},        // inside the counts
      {30, -1, -1},                      // inside the header
      {40, -1, -1},                      // inside char_info
      {55, -1, -1},                      // inside the widths
      {56, 0, -1},  {60, 0, -1},         // widths complete, heights cut
      {71, 0, -1},                       // inside the depths
      {72, 0, 0},
  };
  for (const auto& cut : cuts) {
    std::string part = bytes.substr(0, cut.length);
    for (bool widthsOnly : {true, false}) {
      TfmData tfm{};
      int r = ReadBytes(part, &tfm, widthsOnly);
      EXPECT_EQ(r, widthsOnly ? cut.widthsOnly : cut.full)
          << "cut at " << cut.length << (widthsOnly ? ", widths only" : ", full");
      if (r != 0) {
        EXPECT_EQ(tfm.charInfo, nullptr);
        EXPECT_EQ(tfm.widths, nullptr);
        EXPECT_EQ(tfm.heights, nullptr);
        EXPECT_EQ(tfm.depths, nullptr);
      }
      FreeTfm(&tfm);
    }
  }
}

}  // namespace
