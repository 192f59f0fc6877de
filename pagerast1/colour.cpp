// Colour as ink: every object keeps the colour the document gave it, and
// the colour's lightness becomes its shade, from solid ink for black and
// dark colours through halftones to white, which grey images leave out.
// The colour stack carries over from page to page, as dvips keeps it.
#include "pagerast1/colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/report.h"
#include "colour/colour_reader.h"
#include "pagerast1/page_objects.h"
#include "pagestream/format.h"

namespace pass1 {

namespace {

// Colours pushed and not yet popped that the stack keeps; pushes beyond
// are only counted, so that their pops balance.
constexpr int kMaxDepth = 255;

// A colour as the objects drawn in it take it.
struct Ink {
  int32_t shade = 0;
  bool given = false;  // a colour special set it: not the run's default ink
  uint32_t rgb = 0;    // 0xRRGGBB, when given
};

Ink stack[kMaxDepth];
int depth = 0;
long beyond = 0;  // pushes past kMaxDepth not yet popped
bool warnedDeep = false;  // once a run
Ink current;

void SetCurrent(const Ink& ink) {
  current = ink;
  NoteInkChanged();
}

// The words of a special, split at blanks.
struct Words {
  std::string word[8];
  int count = 0;
};

Words Split(const char* text, size_t length) {
  Words w;
  size_t i = 0;
  while (i < length && w.count < 8) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < length && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) w.word[w.count++].assign(text + start, i - start);
  }
  if (i < length) w.count = 8;  // more than a colour special holds
  return w;
}

// A number from 0 to 1, as the colour models write them.
bool Fraction(const std::string& text, double& value) {
  if (text.empty() || text.size() > 32) return false;
  char* end = nullptr;
  value = strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// The shade of a lightness from 0 (black) to 1 (white).
int32_t ShadeOf(double lightness) {
  return static_cast<int32_t>(std::lround(lightness * pagestream::WhiteShade));
}

// The shade of the colour given by words[first...], as grey images have
// always taken it; false when it cannot be read so.
bool ReadShade(const Words& w, int first, int32_t& shade) {
  const int n = w.count - first;
  if (n < 1) return false;
  const std::string& model = w.word[first];
  double v[4];
  auto numbers = [&](int k) {
    if (n != k + 1) return false;
    for (int i = 0; i < k; ++i)
      if (!Fraction(w.word[first + 1 + i], v[i])) return false;
    return true;
  };
  double r, g, b;
  if (model == "rgb") {
    if (!numbers(3)) return false;
    r = v[0], g = v[1], b = v[2];
  } else if (model == "cmyk") {
    if (!numbers(4)) return false;
    r = (1 - v[0]) * (1 - v[3]), g = (1 - v[1]) * (1 - v[3]), b = (1 - v[2]) * (1 - v[3]);
  } else if (model == "gray") {
    if (!numbers(1)) return false;
    r = g = b = v[0];
  } else if (model == "hsb") {
    if (!numbers(3)) return false;
    const double h = v[0] * 6.0, s = v[1], br = v[2];
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h), p = br * (1 - s), q = br * (1 - s * f), t = br * (1 - s * (1 - f));
    const double table[6][3] = {{br, t, p}, {q, br, p}, {p, br, t}, {p, q, br}, {t, p, br}, {br, p, q}};
    r = table[sector][0], g = table[sector][1], b = table[sector][2];
  } else if (n == 1 && model == "Black") {
    r = g = b = 0;
  } else if (n == 1 && model == "White") {
    r = g = b = 1;
  } else {
    return false;
  }
  // The eye's weighting of the three: what a grey rendering keeps.
  shade = ShadeOf(0.299 * r + 0.587 * g + 0.114 * b);
  return true;
}

// The text of the colour after the special's first `first` words.
std::string_view ColourText(const char* text, size_t length, int first) {
  size_t i = 0;
  for (int k = 0; k < first; ++k) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (i < length && text[i] != ' ' && text[i] != '\t') ++i;
  }
  return std::string_view(text + i, length - i);
}

// The special's colour, or black after a warning (none when quiet). The
// shade is what grey images have always painted for the colour; a form
// they did not know takes the shade of its lightness.
Ink ColourOrBlack(const Words& w, int first, const char* text, size_t length, bool quiet) {
  const std::optional<colour::Rgb> rgb = w.count < 8 ? colour::ReadColour(ColourText(text, length, first))
                                                     : std::nullopt;
  int32_t shade = 0;
  const bool known = ReadShade(w, first, shade);
  if (rgb.has_value()) {
    if (!known) shade = ShadeOf(0.299 * rgb->red + 0.587 * rgb->green + 0.114 * rgb->blue);
    return Ink{shade, true, colour::PackedRgb(*rgb)};
  }
  if (!quiet) {
    static RepeatedWarning unread{"colour special ... not understood; painted in black"};
    if (ShowRepeatedWarning(&unread))
      ReportWarning("colour special \"%.*s\" not understood; painted in black",
                    static_cast<int>(length < 80 ? length : 80), text);
  }
  return Ink{known ? shade : 0, true, 0};
}

}  // namespace

bool DoColourSpecial(const char* text, size_t length, bool quiet) {
  const Words w = Split(text, length);
  if (w.count == 0) return false;
  if (w.word[0] == "background") {
    // The page's own background; a page left out has none to take.
    const Ink ink = ColourOrBlack(w, 1, text, length, quiet);
    if (!quiet) SetPageBackground(ink.rgb);
    return true;
  }
  if (w.word[0] != "color") return false;
  if (w.count >= 2 && w.word[1] == "push") {
    const Ink ink = ColourOrBlack(w, 2, text, length, quiet);
    if (depth < kMaxDepth) {
      stack[depth++] = current;
    } else if (quiet) {
      ++beyond;
    } else {
      if (!warnedDeep)
        ReportWarning("colour stack deeper than %d; the colours beyond are not kept", kMaxDepth);
      warnedDeep = true;
      ++beyond;
    }
    SetCurrent(ink);
  } else if (w.count == 2 && w.word[1] == "pop") {
    if (beyond > 0) {
      --beyond;
    } else if (depth > 0) {
      SetCurrent(stack[--depth]);
    } else if (!quiet) {
      static RepeatedWarning underflow{"color pop with nothing pushed ..."};
      if (ShowRepeatedWarning(&underflow)) ReportWarning("color pop with nothing pushed; ignored");
    }
  } else {
    SetCurrent(ColourOrBlack(w, 1, text, length, quiet));
  }
  return true;
}

int32_t CurrentShade() { return current.shade; }

bool CurrentColourGiven() { return current.given; }

uint32_t CurrentRgb() { return current.rgb; }

void ResetColour() {
  depth = 0;
  beyond = 0;
  SetCurrent(Ink{});
  warnedDeep = false;
}

}  // namespace pass1
