// The colour reader. CMYK becomes RGB as dvips's previewers paint it: each
// channel is 255 less the cyan (magenta, yellow) byte and the black byte,
// each rounded on its own, and none below 0; so the named colours, which
// dvips defines in CMYK, come out as on screen beside TeX's own tools.
#include "colour/colour_reader.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace colour {

namespace {

// Turns a written colour into an Rgb and an Rgb into bytes. ReadColour trims the text, takes its
// first word as the model and hands the remainder to Values or FromHex; FromCmyk and FromHsb then
// convert where the model is not already red, green and blue. A word that is no model is looked up
// in kNamed, whose inks go through the same FromCmyk. Failure comes back as an empty optional,
// with no message printed, and no state is kept between calls.
struct NamedColour {
  std::string_view name;
  double c, m, y, k;
};

// dvips's colour names and their CMYK values, in dvips's order.
constexpr NamedColour kNamed[] = {
    {"GreenYellow", 0.15, 0, 0.69, 0},    {"Yellow", 0, 0, 1, 0},
    {"Goldenrod", 0, 0.10, 0.84, 0},      {"Dandelion", 0, 0.29, 0.84, 0},
    {"Apricot", 0, 0.32, 0.52, 0},        {"Peach", 0, 0.50, 0.70, 0},
    {"Melon", 0, 0.46, 0.50, 0},          {"YellowOrange", 0, 0.42, 1, 0},
    {"Orange", 0, 0.61, 0.87, 0},         {"BurntOrange", 0, 0.51, 1, 0},
    {"Bittersweet", 0, 0.75, 1, 0.24},    {"RedOrange", 0, 0.77, 0.87, 0},
    {"Mahogany", 0, 0.85, 0.87, 0.35},    {"Maroon", 0, 0.87, 0.68, 0.32},
    {"BrickRed", 0, 0.89, 0.94, 0.28},    {"Red", 0, 1, 1, 0},
    {"OrangeRed", 0, 1, 0.50, 0},         {"RubineRed", 0, 1, 0.13, 0},
    {"WildStrawberry", 0, 0.96, 0.39, 0}, {"Salmon", 0, 0.53, 0.38, 0},
    {"CarnationPink", 0, 0.63, 0, 0},     {"Magenta", 0, 1, 0, 0},
    {"VioletRed", 0, 0.81, 0, 0},         {"Rhodamine", 0, 0.82, 0, 0},
    {"Mulberry", 0.34, 0.90, 0, 0.02},    {"RedViolet", 0.07, 0.90, 0, 0.34},
    {"Fuchsia", 0.47, 0.91, 0, 0.08},     {"Lavender", 0, 0.48, 0, 0},
    {"Thistle", 0.12, 0.59, 0, 0},        {"Orchid", 0.32, 0.64, 0, 0},
    {"DarkOrchid", 0.40, 0.80, 0.20, 0},  {"Purple", 0.45, 0.86, 0, 0},
    {"Plum", 0.50, 1, 0, 0},              {"Violet", 0.79, 0.88, 0, 0},
    {"RoyalPurple", 0.75, 0.90, 0, 0},    {"BlueViolet", 0.86, 0.91, 0, 0.04},
    {"Periwinkle", 0.57, 0.55, 0, 0},     {"CadetBlue", 0.62, 0.57, 0.23, 0},
    {"CornflowerBlue", 0.65, 0.13, 0, 0}, {"MidnightBlue", 0.98, 0.13, 0, 0.43},
    {"NavyBlue", 0.94, 0.54, 0, 0},       {"RoyalBlue", 1, 0.50, 0, 0},
    {"Blue", 1, 1, 0, 0},                 {"Cerulean", 0.94, 0.11, 0, 0},
    {"Cyan", 1, 0, 0, 0},                 {"ProcessBlue", 0.96, 0, 0, 0},
    {"SkyBlue", 0.62, 0, 0.12, 0},        {"Turquoise", 0.85, 0, 0.20, 0},
    {"TealBlue", 0.86, 0, 0.34, 0.02},    {"Aquamarine", 0.82, 0, 0.30, 0},
    {"BlueGreen", 0.85, 0, 0.33, 0},      {"Emerald", 1, 0, 0.50, 0},
    {"JungleGreen", 0.99, 0, 0.52, 0},    {"SeaGreen", 0.69, 0, 0.50, 0},
    {"Green", 1, 0, 1, 0},                {"ForestGreen", 0.91, 0, 0.88, 0.12},
    {"PineGreen", 0.92, 0, 0.59, 0.25},   {"LimeGreen", 0.50, 0, 1, 0},
    {"YellowGreen", 0.44, 0, 0.74, 0},    {"SpringGreen", 0.26, 0, 0.76, 0},
    {"OliveGreen", 0.64, 0, 0.95, 0.40},  {"RawSienna", 0, 0.72, 1, 0.45},
    {"Sepia", 0, 0.83, 1, 0.70},          {"Brown", 0, 0.81, 1, 0.60},
    {"Tan", 0.14, 0.42, 0.56, 0},         {"Gray", 0, 0, 0, 0.50},
    {"Black", 0, 0, 0, 1},                {"White", 0, 0, 0, 0},
};
static_assert(std::size(kNamed) == 68, "dvips names 68 colours");

constexpr bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
// Commas separate values only. The model's name must end at a blank, so "rgb,1,0,0" is taken as a
// single unknown word.
constexpr bool IsSeparator(char ch) { return IsBlank(ch) || ch == ','; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number as the colour models write it, from low to high; what strtod
// takes, whole, finite.
bool Number(std::string_view word, double low, double high, double& value) {
  // An empty word must be refused here: strtod would consume nothing, leave end at the terminator
  // and pass as 0.
  if (word.empty() || word.size() > 32) return false;
  // strtod needs a terminated string, which a view into the middle of the text is not.
  const std::string text(word);
  char* end = nullptr;
  value = strtod(text.c_str(), &end);
  // Reaching the terminator means the whole word was used, so "0.5x" fails. Exponents such as
  // "1e-1" pass; infinities and NaN do not.
  return *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// The model's values after its name: exactly `count` numbers from low to
// high, apart by blanks or commas (one comma at most between two).
bool Values(std::string_view rest, int count, double low, double high, double* values) {
  int n = 0;
  size_t i = 0;
  while (i < rest.size()) {
    if (n > 0) {
      // between two values: blanks, at most one comma, blanks
      const size_t from = i;
      int commas = 0;
      while (i < rest.size() && IsSeparator(rest[i])) commas += rest[i++] == ',';
      if (i == from || commas > 1) return false;
      // ReadColour has trimmed trailing blanks, so what ends up here is a trailing comma, as in
      // "rgb 1,0,0,".
      if (i == rest.size()) return false;  // a separator after the last
    }
    const size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    // The count is tested before values[n] is touched, so a surplus number cannot be written past
    // the caller's array. A comma ahead of the first value gives an empty word, which Number
    // refuses.
    if (n == count || !Number(rest.substr(start, i - start), low, high, values[n])) return false;
    ++n;
  }
  return n == count;
}

// The byte of a CMYK channel: 255 less the ink's byte and the black's.
double CmykChannel(double ink, double black) {
  // For ForestGreen (0.91, 0, 0.88, 0.12) black is 31, so red is 255 - 232 - 31 = -8, held to 0,
  // green is 224 and blue is 255 - 224 - 31 = 0.
  const long v = 255 - std::lround(ink * 255) - std::lround(black * 255);
  return v > 0 ? static_cast<double>(v) / 255 : 0.0;
}

Rgb FromCmyk(double c, double m, double y, double k) {
  return {CmykChannel(c, k), CmykChannel(m, k), CmykChannel(y, k)};
}

// Needs h from 0 to 1, as Values ensures; a negative hue could index before the table.
Rgb FromHsb(double h, double s, double b) {
  const double h6 = h * 6.0;
  // Hue 1 gives 6, which the remainder wraps to sector 0, the same red as hue 0.
  const int sector = static_cast<int>(h6) % 6;
  const double f = h6 - std::floor(h6), p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
  // One row per sixth of the hue circle. For "hsb 0.25 1 1", h6 is 1.5, so sector 1 with f = 0.5
  // gives q = 0.5, b = 1, p = 0: the colour (0.5, 1, 0).
  const double table[6][3] = {{b, t, p}, {q, b, p}, {p, b, t}, {p, q, b}, {t, p, b}, {b, p, q}};
  return {table[sector][0], table[sector][1], table[sector][2]};
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::optional<Rgb> FromHex(std::string_view digits) {
  // The exact length keeps the digit indexes below in range, and also refuses "HTML #RRGGBB",
  // whose # makes seven characters.
  if (digits.size() != 6) return std::nullopt;
  double channel[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channel[i] = (hi * 16 + lo) / 255.0;
  }
  return Rgb{channel[0], channel[1], channel[2]};
}

}  // namespace

std::optional<Rgb> ReadColour(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '#') return FromHex(text.substr(1));
  size_t split = 0;
  while (split < text.size() && !IsBlank(text[split])) ++split;
  const std::string_view model = text.substr(0, split);
  const std::string_view rest = Trimmed(text.substr(split));
  double v[4];
  if (model == "rgb") {
    if (!Values(rest, 3, 0, 1, v)) return std::nullopt;
    return Rgb{v[0], v[1], v[2]};
  }
  // Model names are case-sensitive: "RGB 1 1 1" is nearly black, while "rgb 1 1 1" is white.
  if (model == "RGB") {
    if (!Values(rest, 3, 0, 255, v)) return std::nullopt;
    return Rgb{v[0] / 255, v[1] / 255, v[2] / 255};
  }
  if (model == "gray") {
    if (!Values(rest, 1, 0, 1, v)) return std::nullopt;
    return Rgb{v[0], v[0], v[0]};
  }
  if (model == "cmyk") {
    if (!Values(rest, 4, 0, 1, v)) return std::nullopt;
    return FromCmyk(v[0], v[1], v[2], v[3]);
  }
  if (model == "hsb") {
    if (!Values(rest, 3, 0, 1, v)) return std::nullopt;
    return FromHsb(v[0], v[1], v[2]);
  }
  if (model == "HTML") return FromHex(rest);
  // Colour names take no values, so "Red 1" is refused, as is an unknown model followed by
  // numbers.
  if (!rest.empty()) return std::nullopt;
  // "Gray" and "gray 0.5" differ by one: the name gives 255 - 128 = 127, the model rounds 127.5 up
  // to 128.
  for (const NamedColour& n : kNamed)
    if (n.name == model) return FromCmyk(n.c, n.m, n.y, n.k);
  return std::nullopt;
}

uint8_t ChannelByte(double value) {
  // Written as a negation because NaN fails every comparison; value <= 0 would let it through to
  // lround.
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 1) return 255;
  return static_cast<uint8_t>(std::lround(value * 255));
}

uint32_t PackedRgb(const Rgb& rgb) {
  // ChannelByte holds each channel to eight bits, so none can spill into its neighbour:
  // ForestGreen packs to 0x00E000.
  return uint32_t{ChannelByte(rgb.red)} << 16 | uint32_t{ChannelByte(rgb.green)} << 8 | ChannelByte(rgb.blue);
}

}  // namespace colour
