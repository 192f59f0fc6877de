// Reading PSfile= specials: the name, then key=value words and "clip".
#include "figures/psfile_special.h"

#include <cstddef>

namespace figures {

namespace {

// Numbers larger than this (in bp, tenths of bp, per cent or degrees) are
// no real figure's: a page is some 600 bp wide.
constexpr double kLargestNumber = 1e7;

// Tests the six ASCII blanks directly, so the locale plays no part and bytes above 0x7f, negative
// where char is signed, are simply not blanks.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// May leave pos at text.size(), so callers test it before they read a character.
void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// Folds only A to Z, on both sides; other bytes must match exactly. "LLX" equals "llx".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The equals sign belongs to the prefix, so "PSfile =fig.eps", with a blank before it, is not
// recognised.
constexpr std::string_view kPrefix = "psfile=";

// A decimal number as TeX writes one: a sign, digits, a point, digits (at
// least one digit in all); nothing else, and no exponent.
bool ReadNumber(std::string_view word, double& value) {
  size_t pos = 0;
  bool negative = false;
  // Takes at most one sign; a second one, as in "+-5", fails the digit test below.
  if (pos < word.size() && (word[pos] == '-' || word[pos] == '+')) negative = word[pos++] == '-';
  double whole = 0, scale = 1;
  bool digits = false, point = false;
  for (; pos < word.size(); ++pos) {
    const char c = word[pos];
    // A second point is not caught here and fails the digit test, so "1.2.3" is refused.
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    // For "12.5", whole is 12 at the point; scale then drops to 0.1 and 5 * 0.1 is added.
    if (point) {
      scale /= 10;
      whole += (c - '0') * scale;
    } else {
      whole = whole * 10 + (c - '0');
      // Checked at each whole digit, so a long run of digits stops early instead of growing
      // towards infinity.
      if (whole > kLargestNumber) return false;
    }
  }
  // Refuses "", "-" and "."; both "5." and ".5" pass. value is written only on success.
  if (!digits) return false;
  value = negative ? -whole : whole;
  return true;
}

// What the name may not be: empty, a command dvips would run, or holding
// characters no file name of a document has.
bool NameAcceptable(std::string_view name, std::string& reason) {
  if (name.empty()) {
    reason = "no file name";
    return false;
  }
  if (name[0] == '`') {
    reason = "the name is a command (\"`...\"), and commands are not run";
    return false;
  }
  // The cast keeps bytes above 0x7f from counting as negative, so UTF-8 names pass.
  for (char c : name)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
      reason = "the file name holds a control character";
      return false;
    }
  return true;
}

// Ties a key to the member it sets, so one loop can read all the numeric keys.
struct Key {
  std::string_view name;
  double PsFileSpecial::*field;
};
// The order matters: ReadPsFileSpecial looks up seen by position, 0 to 3 for the box and 4 and 5
// for rwi and rhi. New keys belong at the end.
constexpr Key kKeys[] = {
    {"llx", &PsFileSpecial::llx},         {"lly", &PsFileSpecial::lly},
    {"urx", &PsFileSpecial::urx},         {"ury", &PsFileSpecial::ury},
    {"rwi", &PsFileSpecial::rwi},         {"rhi", &PsFileSpecial::rhi},
    {"hoffset", &PsFileSpecial::hoffset}, {"voffset", &PsFileSpecial::voffset},
    {"hscale", &PsFileSpecial::hscale},   {"vscale", &PsFileSpecial::vscale},
    {"angle", &PsFileSpecial::angle},     {"hsize", &PsFileSpecial::hsize},
    {"vsize", &PsFileSpecial::vsize},
};

// Shown words are cut to this many characters.
constexpr size_t kShown = 40;

std::string Shown(std::string_view word) {
  std::string s(word.substr(0, kShown));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') c = '?';
  return word.size() > kShown ? s + "..." : s;
}

}  // namespace

bool IsPsFileSpecial(std::string_view text) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  // pos never passes text.size(), so the subtraction cannot wrap.
  return text.size() - pos >= kPrefix.size() && SameLetters(text.substr(pos, kPrefix.size()), kPrefix);
}

// Fills out as it goes, so after a false return it may hold part of the special. The checks on
// values wait until all words are read, which lets the keys come in any order.
bool ReadPsFileSpecial(std::string_view text, PsFileSpecial& out, std::string& reason) {
  out = PsFileSpecial{};
  if (!IsPsFileSpecial(text)) {
    reason = "not a PSfile= special";
    return false;
  }
  size_t pos = 0;
  SkipBlanks(text, pos);
  pos += kPrefix.size();
  if (pos < text.size() && text[pos] == '"') {
    // There are no escapes: the name ends at the very next quote, and blanks before it are part of
    // the name.
    const size_t close = text.find('"', pos + 1);
    if (close == std::string_view::npos) {
      reason = "the file name has no closing quote";
      return false;
    }
    out.file = std::string(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    if (pos < text.size() && !IsBlank(text[pos])) {
      reason = "no blank after the file name";
      return false;
    }
  } else {
    // A blank straight after "PSfile=" gives an empty name, which NameAcceptable refuses.
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    out.file = std::string(text.substr(start, pos - start));
  }
  if (!NameAcceptable(out.file, reason)) return false;

  // Records which keys were given, since a value of 0 may be either the default or what the
  // special says.
  bool seen[sizeof kKeys / sizeof kKeys[0]] = {};
  for (;;) {
    SkipBlanks(text, pos);
    if (pos >= text.size()) break;
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    const std::string_view word = text.substr(start, pos - start);
    // Only the bare word counts; "clip=1" goes on to the key search and is refused as unknown.
    if (SameLetters(word, "clip")) {
      out.clip = true;
      continue;
    }
    const size_t equals = word.find('=');
    // Without an equals sign, equals is npos and name is the whole word, so a bare "llx" is found
    // as a key and refused for its missing number.
    const std::string_view name = word.substr(0, equals);
    size_t k = 0;
    while (k < sizeof kKeys / sizeof kKeys[0] && !SameLetters(kKeys[k].name, name)) ++k;
    if (k == sizeof kKeys / sizeof kKeys[0]) {
      reason = "unknown key '" + Shown(word) + "'";
      return false;
    }
    double value = 0;
    // The npos test must come first: npos + 1 wraps to 0, and the whole word would be read as the
    // number.
    if (equals == std::string_view::npos || !ReadNumber(word.substr(equals + 1), value)) {
      reason = "cannot read the number in '" + Shown(word) + "'";
      return false;
    }
    // A repeated key is no error; the last one wins.
    out.*(kKeys[k].field) = value;
    seen[k] = true;
  }

  if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) {
    reason = "no box (llx, lly, urx and ury are all needed)";
    return false;
  }
  if (out.urx <= out.llx || out.ury <= out.lly) {
    reason = "the box is empty (urx must be more than llx, ury more than lly)";
    return false;
  }
  // A size of 0 means not given to FigureBoxFromPlace, so one written out as 0 is refused here
  // rather than ignored there.
  if ((seen[4] && out.rwi <= 0) || (seen[5] && out.rhi <= 0)) {
    reason = "the wanted size (rwi, rhi) must be more than 0";
    return false;
  }
  if (out.hscale <= 0 || out.vscale <= 0) {
    reason = "the scales (hscale, vscale) must be more than 0";
    return false;
  }
  return true;
}

// Needs a special that ReadPsFileSpecial accepted, as it divides by the box's sides.
BpBox FigureBoxFromPlace(const PsFileSpecial& s) {
  double left = s.llx, bottom = s.lly, right = s.urx, top = s.ury;
  if (s.rwi > 0 || s.rhi > 0) {
    // With llx=10 lly=20 urx=110 ury=70 rwi=850, sx is 85 / 100 = 0.85 and sy follows it, so the
    // box is 85 by 42.5 bp.
    const double sx = s.rwi > 0 ? s.rwi / 10 / (s.urx - s.llx) : s.rhi / 10 / (s.ury - s.lly);
    const double sy = s.rhi > 0 ? s.rhi / 10 / (s.ury - s.lly) : sx;
    left = 0;
    bottom = 0;
    right = (s.urx - s.llx) * sx;
    top = (s.ury - s.lly) * sy;
  }
  const double hs = s.hscale / 100, vs = s.vscale / 100;
  // The offsets are added after scaling and are not scaled themselves: left 10 with hscale 50 and
  // hoffset 5 gives 10.
  return {left * hs + s.hoffset, bottom * vs + s.voffset, right * hs + s.hoffset, top * vs + s.voffset};
}

}  // namespace figures
