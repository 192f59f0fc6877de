// The reference rendering from dvitype's and pktype's listings.
#include "support/refrender.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/testutil.h"

namespace refrender {

namespace {

// All sizes here are dots at the 300 per inch that Render passes to dvitype: 8.5 inches give 2550,
// 11 inches give 3300, and a margin of 300 is one inch.
constexpr int kPageShortSide = 2550;
constexpr int kPageLongSide = 3300;
constexpr int kDotColumns = 2552;
constexpr int kMargin = 300;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The integer after `key` in line, if key occurs.
bool IntAfter(const std::string& line, const char* key, int64_t& value) {
  // Takes the first occurrence of key and lets strtoll skip blanks and accept a sign. When the key
  // is absent or no digits follow, value keeps what it held. ParseDviType relies on that: it calls
  // this for hh and vv on lines that may not mention them, without looking at the result.
  size_t at = line.find(key);
  if (at == std::string::npos) return false;
  const char* p = line.c_str() + at + strlen(key);
  char* end = nullptr;
  long long v = strtoll(p, &end, 10);
  if (end == p) return false;
  value = v;
  return true;
}

bool IntAfter(const std::string& line, const char* key, int& value) {
  int64_t v = 0;
  if (!IntAfter(line, key, v)) return false;
  value = static_cast<int>(v);
  return true;
}

// Expands pktype's run notation into a glyph: "(n)" white, "n" black, "[n]"
// repeat the row being formed n more times once it is complete.
bool ExpandRuns(const std::string& body, Bitmap& bm, std::string& error) {
  // The row buffer is not cleared between rows. A row is emitted once col reaches the width, and
  // by then runs have overwritten all its dots, so nothing of the previous row survives.
  std::vector<uint8_t> row(static_cast<size_t>(bm.width), 0);
  int col = 0, rowsDone = 0, repeat = 0;
  size_t i = 0;
  auto emit = [&]() -> bool {
    // Writes the finished row once plus the pending repeat count, so "[2]" gives three equal rows.
    // Returning false before the copy keeps a surplus row from being written past the end of dots.
    for (int k = 0; k <= repeat; ++k) {
      if (rowsDone >= bm.height) return false;
      std::copy(row.begin(), row.end(), bm.dots.begin() + static_cast<std::ptrdiff_t>(rowsDone) * bm.width);
      ++rowsDone;
    }
    repeat = 0;
    col = 0;
    return true;
  };
  while (i < body.size()) {
    char c = body[i];
    if (c == ' ' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    char close = 0;
    if (c == '(') close = ')';
    if (c == '[') close = ']';
    if (close != 0) ++i;
    size_t start = i;
    while (i < body.size() && (body[i] >= '0' && body[i] <= '9')) ++i;
    if (i == start) {
      error = "unexpected text in runs: " + body.substr(start, 20);
      return false;
    }
    long n = strtol(body.c_str() + start, nullptr, 10);
    if (close != 0) {
      if (i >= body.size() || body[i] != close) {
        error = "unclosed run";
        return false;
      }
      ++i;
    }
    if (close == ']') {
      if (repeat != 0) {
        error = "two repeat counts for one row";
        return false;
      }
      // The count is held back until emit, because the notation may give it before the row it
      // belongs to is complete. Emit resets it, so later rows are written once unless they bring
      // their own count.
      repeat = static_cast<int>(n);
      continue;
    }
    uint8_t ink = close == ')' ? 0 : 1;
    // One run may cross row ends, so it is cut at the right edge and goes on in the next row. With
    // width 4 and height 3, "[1](3)5" gives three white dots, then one black dot that completes
    // 0001, written twice for the repeat; the four black dots left fill 1111, written once.
    while (n > 0) {
      if (bm.width == 0) {
        error = "runs in a glyph without width";
        return false;
      }
      int k = static_cast<int>(std::min<long>(n, bm.width - col));
      std::fill(row.begin() + col, row.begin() + col + k, ink);
      col += k;
      n -= k;
      if (col == bm.width && !emit()) {
        error = "runs overflow the glyph";
        return false;
      }
    }
  }
  // A col other than 0 means the last row was begun but not filled. Together with the row count
  // this makes the runs cover the glyph exactly.
  if (col != 0 || rowsDone != bm.height) {
    error = "runs fill " + std::to_string(rowsDone) + " of " + std::to_string(bm.height) + " rows";
    return false;
  }
  return true;
}

bool FinishPkGlyph(int code, int dynF, PkGlyph& g, const std::string& body, std::string& error) {
  Bitmap& bm = g.bitmap;
  // The product is formed in 64 bits so that two large ints from the listing cannot overflow
  // before the limit is tested. The check has to come before the assign below, which allocates
  // that many bytes.
  if (bm.height < 0 || bm.width < 0 || static_cast<int64_t>(bm.height) * bm.width > 16'000'000) {
    error = "bad glyph size";
    return false;
  }
  bm.dots.assign(static_cast<size_t>(bm.height) * static_cast<size_t>(bm.width), 0);
  bool ok = true;
  // In the PK format a dyn_f of 14 marks a raw bitmap in place of run lengths. Characters other
  // than '*' and '.', such as line ends, are passed over, and the number of dots must equal height
  // times width.
  if (dynF == 14) {
    size_t n = 0;
    for (char c : body) {
      if (c != '*' && c != '.') continue;
      if (n == bm.dots.size()) {
        ok = false;
        break;
      }
      bm.dots[n++] = c == '*' ? 1 : 0;
    }
    if (n != bm.dots.size()) ok = false;
    if (!ok) error = "bitmap size mismatch";
  } else if (bm.height * bm.width > 0) {
    // A glyph with zero height or width skips this call, since ExpandRuns rejects runs in a glyph
    // without width.
    ok = ExpandRuns(body, bm, error);
  }
  if (!ok) error = "character " + std::to_string(code) + ": " + error;
  return ok;
}

// TeX writes its magsteps as rounded thousandths. These five cases restore powers of 1.2 that
// rounding changed: 1095 stands for 1.2 to the power 0.5, 2488 for 1.2 to the fifth, or 2.48832.
// Other values, such as 1200, are simply divided by 1000.
double MagnificationFactor(int64_t m) {
  switch (m) {
    case 1095: return 1.095445;
    case 1315: return 1.314534;
    case 2074: return 2.0736;
    case 2488: return 2.48832;
    case 2986: return 2.985984;
    default: return static_cast<double>(m) / 1000.0;
  }
}

int RoundHalfAway(double x) { return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5); }

// Callers recognise failure by the empty string. The error then carries the status, all of stderr
// and at most 2000 characters of stdout, which keeps a long listing out of the message.
std::string ReadTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::string& error) {
  testutil::RunResult r = testutil::Run(argv, "", env);
  if (r.status != 0) {
    error = argv[0] + " failed (status " + std::to_string(r.status) + "): " + r.err + r.out.substr(0, 2000);
    return {};
  }
  return r.out;
}

// The PK file of a font wanted at about `dpi` dots per inch: the nearest
// existing resolution within 2.
std::string FindPk(const std::string& pkDir, const std::string& name, double dpi) {
  // Tries the rounded resolution first, then moves outward with the higher one first. A font
  // scaled 1095 wants 328.5 dpi, so the order is 329, 330, 328, 331, 327.
  int base = RoundHalfAway(dpi);
  for (int d : {0, 1, -1, 2, -2}) {
    std::string path = pkDir + "/" + name + "." + std::to_string(base + d) + "pk";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

std::shared_ptr<const Bitmap> Turned(const Bitmap& b) {
  // One quarter turn clockwise: old (i, j) goes to (j, h - 1 - i).
  auto t = std::make_shared<Bitmap>();
  // Height and width change places. In a glyph 2 high and 3 wide, dot (0, 0) moves to (0, 1) and
  // dot (1, 2) to (2, 0) of a bitmap 3 high and 2 wide.
  t->height = b.width;
  t->width = b.height;
  t->dots.assign(b.dots.size(), 0);
  for (int i = 0; i < b.height; ++i)
    for (int j = 0; j < b.width; ++j)
      t->dots[static_cast<size_t>(j) * static_cast<size_t>(t->width) + static_cast<size_t>(b.height - 1 - i)] =
          b.At(i, j);
  return t;
}

// Pixel range [x0, x1] x [y0, y1] covering the dot rectangle [r0, r1) x [c0, c1).
void PixelRange(const Reduction& red, int r0, int c0, int r1, int c1, int& x0, int& y0, int& x1, int& y1) {
  // c1 is exclusive, so the last column covered is c1 - 1. The clamps keep a rectangle that sticks
  // out past the left or right edge within the image.
  x0 = std::max(0, c0 / red.xFactor);
  x1 = std::min(red.Width() - 1, std::max(0, c1 - 1) / red.xFactor);
  // Page rows count downward while image rows count up from the bottom. With pageRows 3300 and
  // yFactor 5, rows 3300 to 3296 give 0 and row 3295 gives 1. Rows below the page need the
  // explicit -1, because integer division would turn small negative distances into 0, and a
  // rectangle wholly below the page would then seem to touch image row 0.
  auto rowOf = [&](int r) {
    int d = red.pageRows - r;
    return d < 0 ? -1 : d / red.yFactor;
  };
  y0 = std::max(0, rowOf(r1 - 1));
  y1 = std::min(red.Height() - 1, rowOf(r0));
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  // An unset PATH falls back to the two usual directories. Empty entries in the list are skipped
  // below.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::istringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

bool ParsePkType(const std::string& listing, PkFont& font, std::string& error) {
  bool inGlyph = false, haveSize = false;
  int code = 0, dynF = 0;
  PkGlyph glyph;
  std::string body;
  // Closes the character being read and stores it. The listing has no end mark for a character, so
  // this runs when the next flag byte line or the postamble is met. It does nothing when no
  // character is open, as at the first flag byte line.
  auto finish = [&]() -> bool {
    if (!inGlyph) return true;
    inGlyph = false;
    if (!haveSize) {
      error = "character " + std::to_string(code) + " without its size line";
      return false;
    }
    if (!FinishPkGlyph(code, dynF, glyph, body, error)) return false;
    font.glyphs[code] = glyph;
    return true;
  };
  for (const std::string& line : Lines(listing)) {
    if (line.find("Flag byte =") != std::string::npos) {
      if (!finish()) return false;
      if (!IntAfter(line, "Character = ", code)) {
        error = "no character code in: " + line;
        return false;
      }
      inGlyph = true;
      // All the state of the previous character is reset here. A dynF of 14 left over from it
      // would make FinishPkGlyph read packed runs as a bitmap.
      haveSize = false;
      dynF = 0;
      glyph = PkGlyph{};
      body.clear();
      continue;
    }
    if (line.find("Postamble") != std::string::npos) {
      if (!finish()) return false;
      break;
    }
    if (!inGlyph) continue;
    if (IntAfter(line, "Dynamic packing variable = ", dynF)) continue;
    // Tested before the size line and the body, so that the numbers on this line cannot end up
    // among the runs.
    if (line.find("TFM width") != std::string::npos) continue;
    if (line.find("Height = ") != std::string::npos) {
      if (!IntAfter(line, "Height = ", glyph.bitmap.height) || !IntAfter(line, "Width = ", glyph.bitmap.width) ||
          !IntAfter(line, "X-offset = ", glyph.xOffset) || !IntAfter(line, "Y-offset = ", glyph.yOffset)) {
        error = "bad size line: " + line;
        return false;
      }
      haveSize = true;
      continue;
    }
    // The line end is put back as a separator. Without it, a "3" closing one line and a "4"
    // opening the next would be read as a run of 34.
    if (haveSize) body += line + "\n";
  }
  // The postamble's call to finish clears inGlyph, so finding it still set here means the listing
  // was cut short.
  if (inGlyph) {
    error = "listing ends inside character " + std::to_string(code);
    return false;
  }
  if (font.glyphs.empty()) {
    error = "no characters in the listing";
    return false;
  }
  return true;
}

bool ParseDviType(const std::string& listing, DviListing& out, std::string& error) {
  // Null between pages, where the global values and font lines are read; otherwise it points at
  // the page being filled. It is taken anew after each emplace_back, because a growing vector may
  // move its elements.
  DviPage* page = nullptr;
  int hh = 0, vv = 0, font = -1;
  bool haveMax = false;
  for (const std::string& line : Lines(listing)) {
    if (page == nullptr) {
      if (StartsWith(line, "numerator/denominator=")) {
        long long num = 0, den = 0;
        if (sscanf(line.c_str(), "numerator/denominator=%lld/%lld", &num, &den) != 2) {
          error = "bad line: " + line;
          return false;
        }
        out.numerator = num;
        out.denominator = den;
        continue;
      }
      if (StartsWith(line, "magnification=")) {
        IntAfter(line, "magnification=", out.mag);
        continue;
      }
      if (StartsWith(line, "maxv=")) {
        haveMax = IntAfter(line, "maxv=", out.maxv) && IntAfter(line, "maxh=", out.maxh);
        continue;
      }
      if (StartsWith(line, "Font ")) {
        if (line.find("---loaded") == std::string::npos) {
          error = "font not loaded: " + line;
          return false;
        }
        int number = 0;
        IntAfter(line, "Font ", number);
        // The name lies between ": " and "---". "Font 7: cmr10 scaled 1200---loaded" gives number
        // 7, name cmr10 and scaled 1200; without " scaled " the default of 1000 stays.
        size_t colon = line.find(": ");
        size_t end = line.find("---");
        std::string fontText = line.substr(colon + 2, end - colon - 2);
        DviFont f;
        size_t sc = fontText.find(" scaled ");
        if (sc != std::string::npos) {
          f.scaled = atoi(fontText.c_str() + sc + 8);
          fontText.resize(sc);
        }
        f.name = fontText;
        out.fonts[number] = f;
        continue;
      }
    }
    // Command lines start with a byte position, as in "123: setchar65". The limit of 12 on the
    // colon's place keeps a ": " further along in some other line from being taken for that
    // prefix.
    size_t colon = line.find(": ");
    std::string cmd = colon != std::string::npos && colon < 12 ? line.substr(colon + 2) : std::string();
    if (StartsWith(cmd, "beginning of page ")) {
      out.pages.emplace_back();
      page = &out.pages.back();
      page->count0 = atoi(cmd.c_str() + 18);
      // A DVI page starts at the origin with no font selected, so nothing may carry over from the
      // page before.
      hh = vv = 0;
      font = -1;
      continue;
    }
    if (page == nullptr) continue;
    if (StartsWith(cmd, "eop")) {
      page = nullptr;
      continue;
    }
    if (cmd.find("current font is") != std::string::npos) {
      // The font number sits in different places: directly after the word in "fntnum7", but after
      // the operand size and a blank in "fnt1 300".
      if (StartsWith(cmd, "fntnum")) font = atoi(cmd.c_str() + 6);
      else if (StartsWith(cmd, "fnt")) font = atoi(cmd.c_str() + 5);
      continue;
    }
    int code = -1;
    // "setchar65" has its code from index 7, "set1 200" and "put1 200" from index 5. Demanding a
    // digit from 1 to 4 and then a blank keeps "setrule" and "putrule" out of this branch, and -1
    // stays as the sign that the line sets no character.
    if (StartsWith(cmd, "setchar")) code = atoi(cmd.c_str() + 7);
    else if ((StartsWith(cmd, "set") || StartsWith(cmd, "put")) && cmd.size() > 5 && cmd[3] >= '1' &&
             cmd[3] <= '4' && cmd[4] == ' ')
      code = atoi(cmd.c_str() + 5);
    if (code >= 0) {
      // This check guarantees that the font of a recorded character is in out.fonts. Compose
      // depends on it when it looks up the font's name with at(), which throws for a missing key.
      if (font < 0 || out.fonts.count(font) == 0) {
        error = "character without a font: " + line;
        return false;
      }
      Mark m;
      m.font = font;
      m.code = code;
      // The position is copied before the updates at the end of the loop body. The "hh:=" on a
      // character's own line is the position after its width has been added, so updating first
      // would move the mark too far right.
      m.hh = hh;
      m.vv = vv;
      page->marks.push_back(m);
    } else if (StartsWith(cmd, "setrule ") || StartsWith(cmd, "putrule ")) {
      // Rules with no pixels in one direction leave no mark, but the line still goes through the
      // position updates below.
      size_t p = cmd.find(" (");
      int rows = 0, cols = 0;
      if (p != std::string::npos && sscanf(cmd.c_str() + p, " (%dx%d pixels)", &rows, &cols) == 2 && rows > 0 &&
          cols > 0) {
        Mark m;
        m.rule = true;
        m.rows = rows;
        m.cols = cols;
        m.hh = hh;
        m.vv = vv;
        page->marks.push_back(m);
      }
    }
    // Position updates: "hh:=n", "vv:=n", and the registers of a push or pop.
    IntAfter(line, "hh:=", hh);
    IntAfter(line, "vv:=", vv);
    // dvitype prints the registers in full on these lines, so a pop restores hh and vv from the
    // text and no stack is needed here.
    if (StartsWith(line, "level ")) {
      IntAfter(line, ",hh=", hh);
      IntAfter(line, ",vv=", vv);
    }
  }
  // ComputeGeometry divides by the denominator and scales by the other two, so a listing without
  // usable values has to stop here.
  if (!haveMax || out.numerator <= 0 || out.denominator <= 0 || out.mag <= 0) {
    error = "listing lacks the postamble's values";
    return false;
  }
  // An "eop" line sets page back to null, so a page still open means its end was not reached.
  if (page != nullptr) {
    error = "listing ends inside a page";
    return false;
  }
  return true;
}

Geometry ComputeGeometry(const DviListing& dvi, const Options& options) {
  // After a run with a user magnification, dvi.mag already contains it, so the file's own value is
  // used to avoid counting it twice. The factors are looked up one by one: 1200 by the user and
  // 1095 in the file give 1.2 * 1.095445 = 1.314534.
  double magFactor = MagnificationFactor(options.userMag) * MagnificationFactor(dvi.fileMag != 0 ? dvi.fileMag : dvi.mag);
  // Pixels per DVI unit. The fraction is in units of 1e-7 metre, of which 254000 make an inch. For
  // TeX's 25400000/473628672 and magnification 1000, one point of 65536 units comes to about 4.15
  // dots.
  double ppu = (static_cast<double>(dvi.numerator) / 254000.0) * (300.0 / static_cast<double>(dvi.denominator)) *
               magFactor;
  int contentHeight = RoundHalfAway(static_cast<double>(dvi.maxv) * ppu);
  int contentWidth = RoundHalfAway(static_cast<double>(dvi.maxh) * ppu);
  int left = kMargin;
  if (options.centre) {
    // Half of the unused width goes to the left, but at least 15 dots: a content width of 1950
    // gives 300, while 2530 would give 10 and is raised to 15. Content wider than the page gives a
    // negative value and also ends at 15.
    left = (kPageShortSide - contentWidth) >> 1;
    if (left <= 14) left = 15;
  }
  int top = kMargin, bottom = kMargin;
  if (options.landscape) {
    // Along the long side the content is centred and bottom takes the odd dot: a width of 2401
    // leaves 899, split into 449 and 450. Content longer than 3300 gets 0 for both.
    top = std::max(0, (kPageLongSide - contentWidth) >> 1);
    bottom = std::max(0, kPageLongSide - contentWidth - top);
  }
  int a = bottom + contentHeight + top;
  int b = bottom + contentWidth + top;
  Geometry g;
  // Turning the page swaps its two extents. The number of columns is capped at the paper's short
  // side, while the number of rows is free to grow with the content.
  g.pageRows = options.landscape ? b : a;
  g.pageColumns = std::min(options.landscape ? a : b, kPageShortSide);
  g.originH = left;
  g.originV = top;
  return g;
}

DotPage::DotPage(int r0, int c0, int nRows, int nCols)
    : row0(r0), col0(c0), rows(nRows), cols(nCols),
      dots(static_cast<size_t>(nRows) * static_cast<size_t>(nCols), 0) {}

void Paint(const Object& o, DotPage& page) {
  int top = o.top + o.dr, left = o.left + o.dc;
  // Cuts the shifted object to the window, so the loops need no bounds checks. An object wholly
  // outside gives empty ranges. Dots are set and not cleared, so overlapping objects merge and the
  // order of painting does not matter.
  int r0 = std::max(top, page.row0), r1 = std::min(top + o.height, page.row0 + page.rows);
  int c0 = std::max(left, page.col0), c1 = std::min(left + o.width, page.col0 + page.cols);
  for (int r = r0; r < r1; ++r) {
    uint8_t* row = page.dots.data() + static_cast<size_t>(r - page.row0) * static_cast<size_t>(page.cols);
    for (int c = c0; c < c1; ++c)
      if (o.glyph == nullptr || o.glyph->At(r - top, c - left) != 0) row[c - page.col0] = 1;
  }
}

bool Compose(const DviListing& dvi, const std::map<int, PkFont>& fonts, const Options& options, Document& doc,
             std::string& error) {
  doc.geometry = ComputeGeometry(dvi, options);
  doc.landscape = options.landscape;
  doc.pages.clear();
  // One bitmap per font and character, shared by its Objects in the whole document. It can hold
  // the turned form directly because the orientation is the same for all pages.
  std::map<std::pair<int, int>, std::shared_ptr<const Bitmap>> bitmaps;
  for (const DviPage& dp : dvi.pages) {
    RefPage page;
    page.count0 = dp.count0;
    for (const Mark& m : dp.marks) {
      int hh = m.hh + doc.geometry.originH, vv = m.vv + doc.geometry.originV;
      Object o;
      if (m.rule) {
        int top, bottom, left, right;
        // dvitype's position is the lower left corner of the rule. After a clockwise quarter turn
        // the text runs down the page and its upward direction points right, so hh becomes a row
        // and 2549 - vv a column.
        if (options.landscape) {
          top = hh, bottom = hh + m.cols, left = 2549 - vv, right = 2549 - vv + m.rows;
        } else {
          top = vv - m.rows, bottom = vv, left = hh, right = hh + m.cols;
        }
        // The lower edge is not clipped here; Paint cuts it at the end of the page. A rule with
        // nothing left after clipping is skipped and does not count as dropped.
        top = std::max(top, 0);
        left = std::max(left, 0);
        right = std::min(right, kPageShortSide);
        if (bottom <= top || right <= left) continue;
        // The rows of a rule end at vv itself. With vv 500 and 3 rows, top is 497, so the object
        // covers rows 498, 499 and 500.
        o.top = top + 1;
        o.height = bottom - top;
        o.left = left;
        o.width = right - left;
        o.what = "rule " + std::to_string(m.rows) + "x" + std::to_string(m.cols);
      } else {
        auto f = fonts.find(m.font);
        const PkGlyph* g = nullptr;
        if (f != fonts.end()) {
          auto it = f->second.glyphs.find(m.code);
          if (it != f->second.glyphs.end()) g = &it->second;
        }
        if (g == nullptr) {
          error = "no glyph for character " + std::to_string(m.code) + " of font " + std::to_string(m.font);
          return false;
        }
        const Bitmap& b = g->bitmap;
        // The reference points into the cache. It is null the first time a character is met and is
        // filled below in the orientation needed.
        auto& bm = bitmaps[{m.font, m.code}];
        int keyRow, column;
        bool off;
        if (options.landscape) {
          keyRow = hh + b.width - g->xOffset;
          column = kPageShortSide - (vv + b.height - g->yOffset);
          off = keyRow < 0 || column < 0 || column + b.height > 2549;
          if (bm == nullptr) bm = Turned(b);
        } else {
          // keyRow is the last row of the glyph and column its first column. With vv 500, height
          // 20 and Y-offset 19, keyRow is 501 and the glyph covers rows 482 to 501.
          keyRow = vv + b.height - g->yOffset;
          column = hh - g->xOffset;
          // A character is dropped whole at the sides: a right edge of 2549 is kept, 2550 is not.
          // At the top it goes when even its last row is above row 0; one partly above is kept and
          // cut by Paint.
          off = keyRow < 0 || column < 0 || column + b.width > 2549;
          if (bm == nullptr) bm = std::make_shared<Bitmap>(b);
        }
        if (off) {
          ++page.dropped;
          continue;
        }
        // Blank glyphs leave no object. The test follows the one for the edges, so a blank beyond
        // an edge still counts as dropped.
        if (bm->height == 0 || bm->width == 0) continue;
        o.glyph = bm;
        o.height = bm->height;
        o.width = bm->width;
        o.top = keyRow - bm->height + 1;
        o.left = column;
        o.what = "char " + std::to_string(m.code) + " of " + dvi.fonts.at(m.font).name;
      }
      o.what += " at hh " + std::to_string(hh) + " vv " + std::to_string(vv);
      page.objects.push_back(std::move(o));
    }
    doc.pages.push_back(std::move(page));
  }
  return true;
}

bool Render(const std::string& dviPath, const std::string& tfmDir, const std::string& pkDir,
            const Options& options, Document& doc, std::string& error) {
  std::string dvitype = FindProgram("dvitype"), pktype = FindProgram("pktype");
  if (dvitype.empty() || pktype.empty()) {
    error = "dvitype or pktype is not installed";
    return false;
  }
  std::vector<std::string> env = {"TFMFONTS=" + tfmDir};
  std::vector<std::string> argv = {dvitype, "-dpi=300", "-output-level=4"};
  int64_t fileMag = 0;
  // An extra short run fetches the file's own magnification, since the option given to the main
  // run replaces it. A file at 1095 with the user's 1200 is run at 1314.
  if (options.userMag != 1000) {
    // dvitype knows one magnification: the file's times the user's.
    std::string text = ReadTool({dvitype, "-output-level=1", "-max-pages=0", dviPath}, env, error);
    if (text.empty()) return false;
    // The key starts with a line end because the whole text is searched, not one line; the word
    // must stand at the start of a line to match.
    if (!IntAfter(text, "\nmagnification=", fileMag)) {
      error = "no magnification in dvitype's listing";
      return false;
    }
    argv.push_back("-magnification=" +
                   std::to_string(RoundHalfAway(static_cast<double>(fileMag) * options.userMag / 1000.0)));
  }
  argv.push_back(dviPath);
  std::string listing = ReadTool(argv, env, error);
  if (listing.empty()) return false;
  DviListing dvi;
  if (!ParseDviType(listing, dvi, error)) return false;
  // A nonzero value tells ComputeGeometry that dvi.mag is the combined magnification.
  if (fileMag != 0) dvi.fileMag = fileMag;
  std::map<int, PkFont> fonts;
  // Holds pointers to entries of fonts. They stay valid while more fonts are added, because
  // std::map does not move its elements; a vector would break this. Fonts that resolve to the same
  // file are copied, which saves another pktype run.
  std::map<std::string, const PkFont*> byFile;
  for (const auto& [number, f] : dvi.fonts) {
    std::string path = FindPk(pkDir, f.name, 300.0 * f.scaled / 1000.0);
    if (path.empty()) {
      error = "no PK file for " + f.name + " scaled " + std::to_string(f.scaled);
      return false;
    }
    PkFont& pk = fonts[number];
    if (auto it = byFile.find(path); it != byFile.end()) {
      pk = *it->second;
      continue;
    }
    std::string text = ReadTool({pktype, path}, {}, error);
    if (text.empty()) return false;
    if (!ParsePkType(text, pk, error)) {
      error = path + ": " + error;
      return false;
    }
    byFile[path] = &pk;
  }
  return Compose(dvi, fonts, options, doc, error);
}

DotPage ComposePage(const RefPage& page, const Geometry& geometry) {
  DotPage dots(0, 0, geometry.pageRows + 1, kDotColumns);
  for (const Object& o : page.objects) Paint(o, dots);
  return dots;
}

int HighestRow(const RefPage& page) {
  // The start value is beyond any real row. A page without objects returns it, which makes
  // Reduction::Written false throughout, so its image stays blank.
  int top = 1 << 30;
  for (const Object& o : page.objects) top = std::min(top, o.top + o.dr);
  return std::max(top, 1);
}

uint8_t GreyAt(const DotPage& dots, const Reduction& red, int x, int y) {
  if (!red.Written(x, y)) return 0;
  // Dots outside the DotPage read as 0, so a window must cover the whole block for a correct
  // value. With 5 by 5 blocks the factor is 10: 12 dots give 120 and a full block 250, not 255.
  int top = red.TopRow(y), left = red.LeftColumn(x), count = 0;
  for (int r = std::max(top, red.firstRow); r < top + red.yFactor; ++r)
    for (int c = left; c < left + red.xFactor; ++c) count += dots.At(r, c);
  return static_cast<uint8_t>(count * red.GreyFactor());
}

// Every pixel of the image, row 0 first, from a page composed whole.
std::vector<uint8_t> ReduceAll(const DotPage& dots, const Reduction& red) {
  const int w = red.Width(), h = red.Height();
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // The quick path below indexes the dots directly, so the page must start at (0, 0), include row
  // pageRows and be wide enough. Otherwise, and for blocks cut by firstRow, GreyAt does the work
  // with the same result.
  const bool whole = dots.row0 == 0 && dots.col0 == 0 && dots.rows > red.pageRows &&
                     dots.cols >= (w - 1) * red.xFactor;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (!whole || !red.Whole(y)) {
      for (int x = 0; x < w; ++x) row[x] = GreyAt(dots, red, x, y);
      continue;
    }
    std::vector<int> counts(static_cast<size_t>(w), 0);
    for (int r = red.TopRow(y); r < red.TopRow(y) + red.yFactor; ++r) {
      const uint8_t* d = dots.dots.data() + static_cast<size_t>(r) * static_cast<size_t>(dots.cols);
      // Stops before the last pixel column, which stays 0 as Written demands.
      for (int c = 0; c < (w - 1) * red.xFactor; ++c) counts[static_cast<size_t>(c / red.xFactor)] += d[c];
    }
    for (int x = 0; x < w - 1; ++x) row[x] = static_cast<uint8_t>(counts[static_cast<size_t>(x)] * red.GreyFactor());
  }
  return out;
}

rledecode::Image Reduce(const DotPage& dots, const Reduction& red) {
  rledecode::Image img;
  img.xlen = red.Width();
  img.ylen = red.Height();
  img.ncolors = 1;
  img.grey = ReduceAll(dots, red);
  img.alpha = img.grey;
  return img;
}

Comparison ComparePage(RefPage& page, const Geometry& geometry, const Reduction& red,
                       const rledecode::Image& ours) {
  Comparison result;
  const int w = red.Width(), h = red.Height();
  // Pixels cannot be paired when size or position is different, so all of them count as differing
  // and no shifts are tried.
  if (ours.xlen != w || ours.ylen != h || ours.xpos != 0 || ours.ypos != 0) {
    result.differing = result.remaining = w * h;
    result.report = "image is " + std::to_string(ours.xlen) + "x" + std::to_string(ours.ylen) + " at (" +
                    std::to_string(ours.xpos) + "," + std::to_string(ours.ypos) + "), expected " +
                    std::to_string(w) + "x" + std::to_string(h) + " at (0,0)\n";
    return result;
  }
  auto differs = [&](uint8_t ref, int x, int y) { return ours.Grey(x, y) != ref || ours.Alpha(x, y) != ref; };
  // Composes the whole page anew with the present shifts and, given a mask, rewrites all of it, so
  // no marks from an earlier round remain.
  auto countDiffs = [&](std::vector<uint8_t>* mask) {
    std::vector<uint8_t> ref = ReduceAll(ComposePage(page, geometry), red);
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool d = differs(ref[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)], x, y);
        if (mask != nullptr) (*mask)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = d;
        n += d;
      }
    return n;
  };
  std::vector<uint8_t> mask(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  result.differing = countDiffs(&mask);
  result.remaining = result.differing;
  if (result.differing == 0) return result;

  // Mismatches within the pixels covering the dot rectangle, with every
  // object that reaches into it painted at its current shift.
  auto localCost = [&](int r0, int c0, int r1, int c1) {
    int x0, y0, x1, y1;
    PixelRange(red, r0, c0, r1, c1, x0, y0, x1, y1);
    if (x0 > x1 || y0 > y1) return 0;
    // Image rows run upward, so y1 gives the top of the window and y0 its bottom. The window is
    // widened to whole pixel blocks, because GreyAt would miss ink in a block that was cut.
    int wr0 = red.TopRow(y1), wr1 = red.TopRow(y0) + red.yFactor;
    int wc0 = red.LeftColumn(x0), wc1 = red.LeftColumn(x1) + red.xFactor;
    DotPage win(wr0, wc0, wr1 - wr0, wc1 - wc0);
    for (const Object& o : page.objects)
      if (o.Touches(wr0, wc0, wr1, wc1)) Paint(o, win);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += differs(GreyAt(win, red, x, y), x, y);
    return n;
  };

  for (int round = 0; round < 4; ++round) {
    bool moved = false;
    for (Object& o : page.objects) {
      int x0, y0, x1, y1;
      // Uses the unshifted place plus 2 dots all round, which contains the object at each shift
      // from -1 to 1. The costs compared below thus cover the same pixels. Objects with no
      // differing pixel nearby are passed over to save the nine trials.
      PixelRange(red, o.top - 2, o.left - 2, o.top + o.height + 2, o.left + o.width + 2, x0, y0, x1, y1);
      bool near = false;
      for (int y = y0; y <= y1 && !near; ++y)
        for (int x = x0; x <= x1 && !near; ++x)
          near = mask[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] != 0;
      if (!near) continue;
      int r0 = o.top - 2, c0 = o.left - 2, r1 = o.top + o.height + 2, c1 = o.left + o.width + 2;
      int bestDr = o.dr, bestDc = o.dc, best = localCost(r0, c0, r1, c1);
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          o.dr = dr;
          o.dc = dc;
          int cost = localCost(r0, c0, r1, c1);
          // The strict comparison keeps the present shift on a tie, so an object is not moved
          // without a gain.
          if (cost < best) best = cost, bestDr = dr, bestDc = dc;
        }
      moved |= bestDr != o.dr || bestDc != o.dc;
      o.dr = bestDr;
      o.dc = bestDc;
    }
    result.remaining = countDiffs(&mask);
    if (!moved || result.remaining == 0) break;
  }
  for (const Object& o : page.objects)
    if (o.dr != 0 || o.dc != 0)
      result.shifted.push_back(o.what + " moved by (" + std::to_string(o.dr) + "," + std::to_string(o.dc) + ")");

  // ASCII art of the first few regions still differing: ours above, ours
  // below the reference.
  if (result.remaining > 0) {
    DotPage dots = ComposePage(page, geometry);
    rledecode::Image ref = Reduce(dots, red);
    std::vector<uint8_t> shown(mask.size(), 0);
    int regions = 0;
    // Row 0 is the bottom of the image, so counting down finds the regions nearest the top of the
    // page first.
    for (int y = h - 1; y >= 0 && regions < 3; --y)
      for (int x = 0; x < w && regions < 3; ++x) {
        size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        if (mask[i] == 0 || shown[i] != 0) continue;
        // The window is up to 40 by 16 pixels around the first difference and is cut at the image
        // edges. Its pixels are marked as shown, so differences inside it do not start another
        // region.
        int rx = std::max(0, x - 20), ry = std::max(0, y - 8);
        int rw = std::min(40, w - rx), rh = std::min(16, h - ry);
        for (int yy = ry; yy < ry + rh; ++yy)
          for (int xx = rx; xx < rx + rw; ++xx)
            shown[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(xx)] = 1;
        int n = 0;
        for (int yy = ry; yy < ry + rh; ++yy)
          for (int xx = rx; xx < rx + rw; ++xx)
            n += mask[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(xx)];
        result.report += std::to_string(n) + " differing pixels near (" + std::to_string(x) + "," +
                         std::to_string(y) + "); ours:\n" + rledecode::Describe(ours, rx, ry, rw, rh) +
                         "reference:\n" + rledecode::Describe(ref, rx, ry, rw, rh);
        ++regions;
      }
  }
  return result;
}

}  // namespace refrender
