// Magnification factors, the conversion record, the three rounding rules
// and drift correction.
#include <gtest/gtest.h>

#include <climits>

#include "dvi/units.h"

namespace {

// Saves and restores the process-wide conversion around each test.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = TheConversion; }
  // ToPixels, ToPixelsUp, ToUnits and FixDrift all take their factors from this global, so factors
  // left behind by one test would change the results of later tests in the same process.
  void TearDown() override { TheConversion = saved_; }
  // A conversion of exactly `ppu` dots per unit and `upp` units per dot.
  static void Use(double ppu, double upp) { TheConversion = {ppu, upp, 1.0, 300.0}; }

 private:
  Conversion saved_{};
};

// The factor is m / 1000 except at the TeX step sizes, where a more precise value replaces it:
// 1095 gives 1.095445, not 1.095. The neighbours 1094, 1096 and 2073 check that only the exact
// integers are replaced.
TEST(MagnificationFactor, TeXStepsAndTheGeneralRule) {
  struct Case {
    int32_t m;
    double factor;
  };
  const Case cases[] = {
      {1000, 1.0},     {1200, 1.2},    {500, 0.5},      {1440, 1.44},    {1728, 1.728},
      {0, 0.0},        {1, 0.001},     {-1000, -1.0},
      {1095, 1.095445}, {1315, 1.314534}, {2074, 2.0736}, {2488, 2.48832}, {2986, 2.985984},
      {1094, 1.094},   {1096, 1.096},  {2073, 2.073},
  };
  for (const Case& c : cases) EXPECT_EQ(MagnificationFactor(c.m), c.factor) << "m = " << c.m;
}

TEST(ConversionSetup, FillsEveryFieldByItsOwnFormula) {
  Conversion c{};
  ConversionSetup(&c, 300, 1000, 25400000, 473628672, 1000);
  EXPECT_EQ(c.magFactor, 1.0);
  EXPECT_EQ(c.dpi, 300.0);
  // EXPECT_EQ compares doubles exactly, so the expected value is written factor by factor;
  // grouping the factors differently could change the last bit.
  EXPECT_EQ(c.pixelsPerUnit, (25400000 / 254000.0) * (300 / 473628672.0) * 1.0);
  EXPECT_EQ(c.unitsPerPixel, (254000.0 / 25400000) * (473628672 / 300.0) * (1.0 / 1.0));
  EXPECT_NEAR(c.unitsPerPixel, 4736286.72 / 300, 1e-9);
}

TEST(ConversionSetup, MagnificationsMultiply) {
  Conversion c{};
  // The two magnifications, 2000 and 1095, become factors before they are multiplied, giving 2.0 *
  // 1.095445 = 2.19089. That product multiplies pixelsPerUnit and divides unitsPerPixel.
  ConversionSetup(&c, 300, 2000, 25400000, 473628672, 1095);
  EXPECT_EQ(c.magFactor, 2.0 * 1.095445);
  EXPECT_EQ(c.pixelsPerUnit, (25400000 / 254000.0) * (300 / 473628672.0) * (2.0 * 1.095445));
  EXPECT_EQ(c.unitsPerPixel,
            (254000.0 / 25400000) * (473628672 / 300.0) * (1.0 / (2.0 * 1.095445)));
}

TEST_F(ConversionTest, OneInchAtTeXUnits) {
  // These settings give 15787.6224 units per dot, so 300 dots are 4736286.72 units, which round to
  // 4736287.
  ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
  EXPECT_EQ(ToPixels(4736287), 300);
  EXPECT_EQ(ToUnits(300), 4736287);
  EXPECT_EQ(ToPixels(-4736287), -300);
  EXPECT_EQ(ToUnits(-300), -4736287);
  EXPECT_EQ(ToPixelsUp(4736287), 301);  // 300.0000177 dots
  EXPECT_EQ(ToPixels(65536 * 10), 42);  // ten points are 41.51 dots
}

TEST_F(ConversionTest, ToPixelsRoundsHalfAwayFromZero) {
  struct Case {
    double ppu;
    int32_t units;
    int32_t dots;
  };
  const Case cases[] = {
      {0.5, 5, 3},   {0.5, -5, -3}, {0.5, 3, 2},   {0.5, -3, -2},  {0.5, 1, 1},
      {0.5, -1, -1},  // exactly -0.5 dot
      {0.01, 49, 0}, {0.01, -49, 0}, {0.5, 0, 0},  {0.25, 5, 1},   {0.25, -5, -1},
      {0.25, 7, 2},  {0.25, -7, -2},
  };
  for (const Case& c : cases) {
    // With unitsPerPixel zero, the expected dots can come only from pixelsPerUnit.
    Use(c.ppu, 0.0);
    EXPECT_EQ(ToPixels(c.units), c.dots) << c.units << " units at " << c.ppu;
  }
}

TEST_F(ConversionTest, ToUnitsUsesUnitsPerPixel) {
  // Deliberately not reciprocal, so a ToUnits built on pixelsPerUnit fails.
  Use(1.0, 2.5);
  // Rounding halves to even would give 2 here.
  EXPECT_EQ(ToUnits(1), 3);    // 2.5
  EXPECT_EQ(ToUnits(-1), -3);  // -2.5
  EXPECT_EQ(ToUnits(4), 10);
  EXPECT_EQ(ToUnits(0), 0);
}

TEST_F(ConversionTest, ToPixelsUpIsTheCeiling) {
  // A power of two keeps the products exact, so 2048 units are exactly 2 dots and the ceiling must
  // not go on to 3.
  const double ppu = 1.0 / 1024;  // exact in binary
  struct Case {
    int32_t units;
    int32_t dots;
  };
  const Case cases[] = {
      {2049, 3},    // 2.0009765625
      {2048, 2},    // exactly 2.0
      {-1741, -1},  // -1.7001953125
      {-2048, -2},  // exactly -2.0
      {1, 1},       // any positive size covers a dot
      {0, 0},
      {-1, 0},
  };
  Use(ppu, 0.0);
  for (const Case& c : cases) EXPECT_EQ(ToPixelsUp(c.units), c.dots) << c.units << " units";
  Use(0.1, 0.0);
  EXPECT_EQ(ToPixelsUp(-17), -1);  // -1.7
  EXPECT_EQ(ToPixelsUp(20), 2);    // 2.0
}

TEST_F(ConversionTest, OutOfRangeResultsSaturate) {
  // Four times either limit does not fit in int32_t, and converting such a double to an integer is
  // undefined in C++, so the value has to be clamped before the conversion.
  Use(4.0, 4.0);
  EXPECT_EQ(ToPixels(INT32_MAX), INT32_MAX);
  EXPECT_EQ(ToPixels(INT32_MIN), INT32_MIN);
  EXPECT_EQ(ToPixelsUp(INT32_MAX), INT32_MAX);
  EXPECT_EQ(ToPixelsUp(INT32_MIN), INT32_MIN);
  EXPECT_EQ(ToUnits(INT32_MAX), INT32_MAX);
  EXPECT_EQ(ToUnits(INT32_MIN), INT32_MIN);
}

TEST_F(ConversionTest, FixDriftKeepsPositionsNearTheTruth) {
  Use(1.0, 1.0);  // units are dots, so u is the rounded true position r
  struct Case {
    int32_t p, r, maxDrift, expected;
  };
  // A position further than maxDrift from r moves just to the edge of the allowed band: 10 against
  // 13 with limit 2 becomes 11. At exactly the limit, as 10 against 12, it stays, and a limit of 0
  // always yields r.
  const Case cases[] = {
      {10, 13, 2, 11}, {10, 12, 2, 10}, {10, 6, 2, 8},  {10, 8, 2, 10},
      {10, 10, 2, 10}, {10, 11, 0, 11}, {10, 9, 0, 9},  {10, 10, 0, 10},
      {-10, -13, 2, -11}, {-10, -6, 2, -8}, {0, 100, 5, 95}, {100, 0, 5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixDrift(c.p, c.r, c.maxDrift), c.expected)
        << "p=" << c.p << " r=" << c.r << " maxDrift=" << c.maxDrift;
}

TEST_F(ConversionTest, FixDriftRoundsTheTruePosition) {
  Use(0.5, 2.0);
  EXPECT_EQ(FixDrift(10, 27, 2), 12);  // r = 13.5 -> 14
  // The half decides the result: 13 - 2 is 11, whereas truncating 12.5 to 12 would leave 10 in
  // place.
  EXPECT_EQ(FixDrift(10, 25, 2), 11);  // r = 12.5 -> 13
  EXPECT_EQ(FixDrift(10, 23, 2), 10);  // r = 11.5 -> 12
}

TEST_F(ConversionTest, FixDriftDoesNotOverflowAtTheExtremes) {
  Use(1.0, 1.0);
  // The distance between these positions is 4294967295, too large for int32_t, so a plain 32-bit
  // subtraction would overflow.
  EXPECT_EQ(FixDrift(INT32_MIN, INT32_MAX, 2), INT32_MAX - 2);
  EXPECT_EQ(FixDrift(INT32_MAX, INT32_MIN, 2), INT32_MIN + 2);
}

}  // namespace
