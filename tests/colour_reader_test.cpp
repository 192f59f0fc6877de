// The colour reader: every form TeX's colour packages and the command
// line write, the bytes each paints (those dvipng paints for the same
// colours), and what is refused.
#include "colour/colour_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Channels are plain ints, so an expected value compares directly with what BytesOf gives; the
// defaulted equality, which EXPECT_EQ needs, holds only if all three match.
struct Bytes {
  int red, green, blue;
  bool operator==(const Bytes&) const = default;
};

// Rounds each channel on its own through ChannelByte, so a mismatch in ReadsEveryForm can come
// from the reader or from the rounding.
Bytes BytesOf(const colour::Rgb& rgb) {
  return {colour::ChannelByte(rgb.red), colour::ChannelByte(rgb.green), colour::ChannelByte(rgb.blue)};
}

struct ReadCase {
  const char* text;
  Bytes bytes;
};

// The bytes beside the dvips names and CMYK values are dvipng's pixels for
// rules in those colours: CMYK channels round the ink and the black each on
// its own (Bittersweet's green is 255 - 191 - 61, not 255 x 0.25 x 0.76).
const ReadCase kRead[] = {
    {"rgb 1 0 0", {255, 0, 0}},
    {"rgb 1,0,0", {255, 0, 0}},
    {"rgb 0.2, 0.4 ,0.6", {51, 102, 153}},
    {"  rgb\t0.498 0.502 0.5001  ", {127, 128, 128}},
    {"RGB 255 0 0", {255, 0, 0}},
    {"RGB 10 200 30", {10, 200, 30}},
    {"gray 0.5", {128, 128, 128}},
    {"gray 0.3", {77, 77, 77}},
    {"gray 0", {0, 0, 0}},
    {"cmyk 0 1 1 0", {255, 0, 0}},
    {"cmyk 0 0 0 0.5", {127, 127, 127}},
    {"cmyk 0.1 0.1 0.1 0.1", {203, 203, 203}},
    {"cmyk 0.3 0.6 0.2 0.1", {152, 76, 178}},
    {"cmyk 0.5 0.5 0.5 0.5", {0, 0, 0}},
    {"cmyk 0.001 0.002 0.003 0.004", {254, 253, 253}},
    {"hsb 0 1 1", {255, 0, 0}},
    {"hsb 1 1 1", {255, 0, 0}},
    {"hsb 0.3 0.5 0.7", {107, 179, 89}},
    {"hsb 0.95 1 1", {255, 0, 77}},
    {"HTML FF0000", {255, 0, 0}},
    {"HTML 123456", {18, 52, 86}},
    {"HTML abcdef", {171, 205, 239}},
    {"#FF8000", {255, 128, 0}},
    {"Black", {0, 0, 0}},
    {"White", {255, 255, 255}},
    {"ForestGreen", {0, 224, 0}},
    {"GreenYellow", {217, 255, 79}},
    {"Bittersweet", {194, 3, 0}},
    {"Tan", {219, 148, 112}},
    {"Gray", {127, 127, 127}},
    {"MidnightBlue", {0, 112, 145}},
    {"Sepia", {76, 0, 0}},
    {"Blue", {0, 0, 255}},
    {"Yellow", {255, 255, 0}},
};

TEST(ColourReaderTest, ReadsEveryForm) {
  for (const ReadCase& c : kRead) {
    const auto rgb = colour::ReadColour(c.text);
    // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // it is empty. A refused form therefore ends the test, and the rows after it are not tried.
    ASSERT_TRUE(rgb.has_value()) << c.text;
    EXPECT_EQ(BytesOf(*rgb), c.bytes) << c.text;
  }
}

// Many entries are one step from a form that is read: a channel too many or too few, a doubled or
// stray comma, a hex digit short. Values out of range must be refused by the reader itself,
// because ChannelByte would quietly hold 1.5 at 255.
TEST(ColourReaderTest, RefusesWhatIsNoColour) {
  const char* const kRefused[] = {
      "",             "   ",           "rgb",            "rgb 1 0",        "rgb 1 0 0 0",   "rgb 1.5 0 0",
      "rgb -0.1 0 0", "rgb 1,,0,0",    "rgb 1 0 0,",     "rgb ,1 0 0",     "rgb nan 0 0",   "rgb inf 0 0",
      "rgb 1 0 x",    "RGB 256 0 0",   "gray",           "gray 0.5 0.5",   "cmyk 0 0 0",    "hsb 0 0",
      "HTML FF00",    "HTML FF00001",  "HTML GG0000",    "#FF00",          "#FF00ZZ",       "HTML",
      "forestgreen",  "FORESTGREEN",   "Fred",           "Black 1",        "Rgb 1 0 0",     "push Red",
  };
  // The quotes in the message make the empty and the all-blank text visible when one of them
  // fails.
  for (const char* text : kRefused) EXPECT_FALSE(colour::ReadColour(text).has_value()) << '"' << text << '"';
}

TEST(ColourReaderTest, EveryDvipsNameIsKnownAndTheirCaseMatters) {
  // dvips's 68 names, spelt as dvips spells them; each one read, each
  // refused in small letters (none of them is all small).
  const char* const kNames[] = {
      "GreenYellow", "Yellow",      "Goldenrod",    "Dandelion",    "Apricot",        "Peach",       "Melon",
      "YellowOrange", "Orange",     "BurntOrange",  "Bittersweet",  "RedOrange",      "Mahogany",    "Maroon",
      "BrickRed",    "Red",         "OrangeRed",    "RubineRed",    "WildStrawberry", "Salmon",      "CarnationPink",
      "Magenta",     "VioletRed",   "Rhodamine",    "Mulberry",     "RedViolet",      "Fuchsia",     "Lavender",
      "Thistle",     "Orchid",      "DarkOrchid",   "Purple",       "Plum",           "Violet",      "RoyalPurple",
      "BlueViolet",  "Periwinkle",  "CadetBlue",    "CornflowerBlue", "MidnightBlue", "NavyBlue",    "RoyalBlue",
      "Blue",        "Cerulean",    "Cyan",         "ProcessBlue",  "SkyBlue",        "Turquoise",   "TealBlue",
      "Aquamarine",  "BlueGreen",   "Emerald",      "JungleGreen",  "SeaGreen",       "Green",       "ForestGreen",
      "PineGreen",   "LimeGreen",   "YellowGreen",  "SpringGreen",  "OliveGreen",     "RawSienna",   "Sepia",
      "Brown",       "Tan",         "Gray",         "Black",        "White",
  };
  // Catches a dropped name, and also a lost comma, which would join two neighbouring literals into
  // one and still compile.
  static_assert(std::size(kNames) == 68);
  for (const char* name : kNames) {
    EXPECT_TRUE(colour::ReadColour(name).has_value()) << name;
    std::string lower(name);
    // Shifts only A to Z, so the result does not depend on the locale; the sum is an int, hence
    // the cast back to char.
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    EXPECT_FALSE(colour::ReadColour(lower).has_value()) << lower;
  }
}

// Halves round up (0.5 x 255 = 127.5 gives 128), and values outside 0 to 1 are held at the ends,
// since 1.7 x 255 would not fit a byte.
TEST(ColourReaderTest, ChannelBytesRoundAndHold) {
  const struct {
    double value;
    int byte;
  } kCases[] = {{0, 0}, {1, 255}, {0.5, 128}, {0.498, 127}, {-0.2, 0}, {1.7, 255}, {2.0 / 255, 2}};
  for (const auto& c : kCases) EXPECT_EQ(colour::ChannelByte(c.value), c.byte) << c.value;
  // NaN compares false with every bound and its conversion to an integer is undefined, so it needs
  // a case apart from the clamped values.
  EXPECT_EQ(colour::ChannelByte(std::nan("")), 0);
  // Red sits in the highest of the three bytes: 1, 0.5 and 0 become FF, 80 and 00.
  EXPECT_EQ(colour::PackedRgb({1, 0.5, 0}), 0xFF8000u);
}

}  // namespace
