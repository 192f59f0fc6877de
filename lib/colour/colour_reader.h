// Colours as TeX documents and command lines write them: the models of the
// color and xcolor packages as dvips receives them, and dvips's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace colour {

// Each channel from 0 to 1.
struct Rgb {
  double red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// Reads "rgb R G B" (blanks or commas between), "RGB R G B" (0 to 255),
// "gray G", "cmyk C M Y K", "hsb H S B", "HTML RRGGBB", "#RRGGBB" or one of
// the 68 colour names of dvips ("ForestGreen", spelt as dvips spells it).
// Blanks around are ignored. Nothing when the text is none of these or a
// value lies outside its range.
std::optional<Rgb> ReadColour(std::string_view text);

// A channel as a byte: lround(value * 255), held to 0 to 255.
uint8_t ChannelByte(double value);

// The three bytes of a colour as 0xRRGGBB.
uint32_t PackedRgb(const Rgb& rgb);

// The forms ReadColour takes, for messages: "rgb R G B, RGB R G B, ...".
inline constexpr const char* kColourForms =
    "rgb R G B, RGB R G B, gray G, cmyk C M Y K, hsb H S B, HTML RRGGBB, #RRGGBB, a dvips colour name";

}  // namespace colour
