// The page interpreter: DVI page commands to placed characters and rules.
#include <cstdint>

#include "dvi/units.h"
#include "dvi/opcodes.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font.h"
#include "dvi/dvi_complaints.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "dvi/skip_font_def.h"

namespace pass1 {

CharacterObserver ObserveCharacter = nullptr;

namespace {

// The font of every page before its first font selection: empty range,
// zero thresholds, no path.
Font NoFont = {};

enum Edge { EdgeTop, EdgeBottom, EdgeLeft, EdgeRight, EdgeCount };
const char* const kEdgeNames[EdgeCount] = {"top", "bottom", "left", "right"};

bool edgeWarned[EdgeCount];
bool ruleWarned;
bool firstPage = true;
// \count0 of the page being interpreted.
int32_t pageNumber = 0;

// Sums of registers wrap rather than overflow: a hostile file may drive
// them anywhere, and the positions that result are then simply off the
// page.
inline int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint64_t>(value)); }

void WarnEdge(Edge edge) {
  if (edgeWarned[edge]) return;
  edgeWarned[edge] = true;
  ReportWarning("WARNING: text object(s) run off %s of page; ignored", kEdgeNames[edge]);
}

void WarnRuleClipped() {
  if (ruleWarned) return;
  ruleWarned = true;
  ReportWarning("WARNING: rule(s) off page edge; clipped to fit");
}

// Reads a parameter of the given kind. No end-of-file test: running out
// is caught at the next opcode.
inline int32_t ReadParameter(FILE* in, int opcode) {
  auto byte = [in]() { return static_cast<uint32_t>(static_cast<uint8_t>(getc_unlocked(in))); };
  uint32_t v;
  switch (DVI_OpLen[opcode]) {
    case ParamNone: return 0;
    case ParamSigned1: return static_cast<int8_t>(byte());
    case ParamSigned2: v = byte() << 8; v |= byte(); return static_cast<int16_t>(v);
    case ParamSigned3:
      v = byte() << 16; v |= byte() << 8; v |= byte();
      return static_cast<int32_t>(v ^ 0x800000u) - 0x800000;
    case ParamSigned4:
      v = byte() << 24; v |= byte() << 16; v |= byte() << 8; v |= byte();
      return static_cast<int32_t>(v);
    case ParamUnsigned1: return static_cast<int32_t>(byte());
    case ParamUnsigned2: v = byte() << 8; v |= byte(); return static_cast<int32_t>(v);
    case ParamUnsigned3:
      v = byte() << 16; v |= byte() << 8; v |= byte();
      return static_cast<int32_t>(v);
    default: Panic("DVI_OpLen(%d) = %d", opcode, DVI_OpLen[opcode]);
  }
}

// Small moves (a kern inside a word) accumulate in dots and are kept
// within maxDrift of the true position; larger ones recompute the dot
// position from the DVI position, as dvitype does.
inline void MoveRight(const Font* font, int32_t a) {
  DviPosition& p = Dvi.pos;
  p.h = Wrap(int64_t{p.h} + a);
  if (a < font->spaceThreshold && a > font->backspaceThreshold) {
    p.hh = Wrap(int64_t{p.hh} + ToPixels(a));
    p.hh = FixDrift(p.hh, p.h, Dvi.maxDrift);
  } else {
    p.hh = ToPixels(p.h);
  }
}

inline void MoveDown(const Font* font, int32_t a) {
  DviPosition& p = Dvi.pos;
  p.v = Wrap(int64_t{p.v} + a);
  if (a < font->verticalThreshold && -int64_t{a} < font->verticalThreshold) {
    p.vv = Wrap(int64_t{p.vv} + ToPixels(a));
    p.vv = FixDrift(p.vv, p.v, Dvi.maxDrift);
  } else {
    p.vv = ToPixels(p.v);
  }
}

// Adds the objects of a glyph covering `rows` rows, one per 599-row part,
// the first keyed at keyRow. A part keyed below the page's last row would
// need a negative advance; it is dropped with the bottom warning.
void AddGlyphParts(const Font* font, int32_t code, int64_t keyRow, int64_t column, int64_t rows) {
  const int32_t fontNumber = font->clientIndex;
  for (int32_t part = 0; rows > 0; ++part) {
    if (keyRow > Geometry.pageRows) {
      WarnEdge(EdgeBottom);
      return;
    }
    // Parts start GlyphPartRows apart at rows 0 to pageRows, so no glyph
    // has more than the part field holds; a wrapped part would paint
    // another character.
    if (part > pagestream::MaxPart) Panic("%s, character %d: part %d", font->path, code, part);
    AddPageObject(pagestream::EncodeYx(static_cast<int32_t>(keyRow), static_cast<int32_t>(column)),
                  pagestream::EncodeCharacter(fontNumber, code, part));
    keyRow += pagestream::GlyphPartRows;
    rows -= pagestream::GlyphPartRows;
  }
}

void PlaceCharacter(const Font* font, const Glyph* g, int32_t code) {
  const DviPosition& p = Dvi.pos;
  if (Settings.landscape == 0) {
    const int64_t keyRow = int64_t{p.vv} + g->height - g->yOrigin;
    const int64_t column = int64_t{p.hh} - g->xOrigin;
    if (keyRow < 0) return WarnEdge(EdgeTop);
    if (column < 0) return WarnEdge(EdgeLeft);
    if (column + g->width > PageShortSide - 1) return WarnEdge(EdgeRight);
    AddGlyphParts(font, code, keyRow, column, g->height);
  } else {
    // The DVI page turned a quarter turn clockwise: its top edge runs
    // along the image's right edge, its left edge along the image's top.
    const int64_t keyRow = int64_t{p.hh} + g->width - g->xOrigin;
    const int64_t column = PageShortSide - (int64_t{p.vv} + g->height - g->yOrigin);
    if (keyRow < 0) return WarnEdge(EdgeLeft);
    if (column < 0) return WarnEdge(EdgeBottom);
    if (column + g->height > PageShortSide - 1) return WarnEdge(EdgeTop);
    AddGlyphParts(font, code, keyRow, column, g->width);
  }
}

// Sets (advance) or puts one character of the current font.
void SetCharacter(Font* font, int32_t code, bool advance) {
  Glyph* g = nullptr;
  if (InGlyphRange(font, code)) {
    g = GlyphSlot(font, code);
    if (g == nullptr) g = LoadGlyph(font, code);
  }
  if (g == nullptr || (g->flags & GLYPH_VALID) == 0) {
    ComplainNoChar(code, font);
    return;
  }
  DviPosition& p = Dvi.pos;
  if (ObserveCharacter != nullptr) ObserveCharacter(font, code, p.hh, p.vv);
  PlaceCharacter(font, g, code);
  if (advance) {
    p.h = Wrap(int64_t{p.h} + g->dviWidth);
    p.hh = Wrap(int64_t{p.hh} + g->pixelWidth);
    p.hh = FixDrift(p.hh, p.h, Dvi.maxDrift);
  }
}

void Push() {
  if (Dvi.stackTop >= Dvi.stackSize) {
    ReportWarning("stack overflow in DVI file");
    ComplainDviFollowUp();
  }
  Dvi.stack[Dvi.stackTop++] = Dvi.pos;
}

void Pop() {
  if (Dvi.stackTop <= 0) {
    ReportWarning("stack underflow in DVI file");
    ComplainDviFollowUp();
  }
  Dvi.pos = Dvi.stack[--Dvi.stackTop];
}

}  // namespace

void ResetInterpreter() { firstPage = true; }

int CheckCharCode(const Font* font, int32_t code) {
  if (static_cast<uint32_t>(code) <= static_cast<uint32_t>(pagestream::MaxCharCode)) return 0;
  static RepeatedWarning tooBig{"Warning: character code ... too big"};
  if (!ShowRepeatedWarning(&tooBig)) return 1;
  ReportWarning("Warning: character code %ld too big", static_cast<long>(code));
  if (font->name != nullptr)
    ReportWarning("(font %s, page %ld; the command is skipped)", FontDisplayName(font),
                  static_cast<long>(pageNumber));
  else
    ReportWarning("(no font selected, page %ld; the command is skipped)", static_cast<long>(pageNumber));
  return 1;
}

void SkipSpecial(int32_t length) {
  static RepeatedWarning ignoredSpecial{"warning: ignoring \\special"};
  if (ShowRepeatedWarning(&ignoredSpecial)) ReportWarning("warning: ignoring \\special");
  // The length is taken as unsigned: a negative one would seek backwards
  // and could loop forever, while a huge forward skip just meets the end
  // of the file at the next opcode.
  fseeko(Dvi.input, static_cast<off_t>(static_cast<uint32_t>(length)), SEEK_CUR);
}

void BeginPage(const int32_t counts[10]) {
  if (Settings.silent == 0) {
    if (!firstPage) fputc(' ', stderr);
    fprintf(stderr, "[%d", counts[0]);
    fflush(stderr);
  }
  firstPage = false;
  pageNumber = counts[0];
  ResetPageObjects();
  Objects.page = pageNumber;
  for (bool& w : edgeWarned) w = false;
  ruleWarned = false;
}

void AddRuleObjects(int32_t heightDots, int32_t widthDots) {
  const DviPosition& p = Dvi.pos;
  int64_t top, bottom, left, right;
  if (Settings.landscape == 0) {
    top = int64_t{p.vv} - heightDots;
    bottom = p.vv;
    left = p.hh;
    right = int64_t{p.hh} + widthDots;
  } else {
    top = p.hh;
    bottom = int64_t{p.hh} + widthDots;
    left = int64_t{PageShortSide - 1} - p.vv;
    right = left + heightDots;
  }
  bool clipped = false;
  if (top < 0) top = 0, clipped = true;
  if (left < 0) left = 0, clipped = true;
  if (right > PageShortSide) right = PageShortSide, clipped = true;
  // Rows beyond the page's last would need a negative advance.
  if (bottom > Geometry.pageRows) bottom = Geometry.pageRows, clipped = true;
  if (clipped) WarnRuleClipped();
  // A rule of no height or width, or clipped to nothing, leaves one of
  // the loops empty.
  for (int64_t r = bottom; r > top;) {
    constexpr int64_t chunk = pagestream::RuleChunkMax;
    const int64_t ch = r - top < chunk ? r - top : chunk;
    for (int64_t c = left; c < right;) {
      const int64_t cw = right - c < chunk ? right - c : chunk;
      AddPageObject(pagestream::EncodeYx(static_cast<int32_t>(r), static_cast<int32_t>(c)),
                    pagestream::EncodeRuleObject(static_cast<int32_t>(c), static_cast<int32_t>(ch),
                                                 static_cast<int32_t>(cw)));
      c += cw;
    }
    r -= ch;
  }
}

int InterpretPage() {
  FILE* in = Dvi.input;
  Font* font = &NoFont;
  bool inPage = false;
  for (;;) {
    const int opcode = getc_unlocked(in);
    if (opcode == EOF) ComplainEndOfFile();
    if (opcode <= DviSetCharLast) {
      SetCharacter(font, opcode, true);
      continue;
    }
    const int32_t param = ReadParameter(in, opcode);
    switch (DVI_DT[opcode]) {
      case ClassSet:
        if (CheckCharCode(font, param) == 0) SetCharacter(font, param, true);
        break;
      case ClassPut:
        if (CheckCharCode(font, param) == 0) SetCharacter(font, param, false);
        break;
      case ClassSetRule: DviRule(AddRuleObjects, true); break;
      case ClassPutRule: DviRule(AddRuleObjects, false); break;
      case ClassNop: break;
      case ClassBop:
        if (inPage) ComplainUnexpected("BOP (already in page)");
        DviBeginPage(BeginPage);
        inPage = true;
        break;
      case ClassEop:
        if (!inPage) ComplainUnexpected("EOP (no BOP)");
        EndPage();
        return 1;
      case ClassPush: Push(); break;
      case ClassPop: Pop(); break;
      case ClassRight: MoveRight(font, param); break;
      case ClassW0: MoveRight(font, Dvi.pos.w); break;
      case ClassX0: MoveRight(font, Dvi.pos.x); break;
      case ClassW: Dvi.pos.w = param; MoveRight(font, param); break;
      case ClassX: Dvi.pos.x = param; MoveRight(font, param); break;
      case ClassDown: MoveDown(font, param); break;
      case ClassY0: MoveDown(font, Dvi.pos.y); break;
      case ClassZ0: MoveDown(font, Dvi.pos.z); break;
      case ClassY: Dvi.pos.y = param; MoveDown(font, param); break;
      case ClassZ: Dvi.pos.z = param; MoveDown(font, param); break;
      case ClassFontNum: font = FindDviFont(opcode - 171); break;
      case ClassFont: font = FindDviFont(param); break;
      case ClassSpecial: SkipSpecial(param); break;
      case ClassFontDef: SkipFontDef(in); break;
      case ClassPre: ComplainUnexpected("PRE");
      case ClassPost:
        if (inPage) ComplainUnexpected("POST (no EOP)");
        return 0;
      case ClassPostPost: ComplainUnexpected("POSTPOST");
      case ClassUndefined: ComplainUndefinedOpcode(opcode);
      default: Panic("DVI_DT(%d) = %d", opcode, DVI_DT[opcode]);
    }
  }
}

}  // namespace pass1
