// The page interpreter: DVI page commands to placed characters and rules.
#include <cstdint>

#include "dvi/units.h"
#include "dvi/opcodes.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font.h"
#include "dvi/dvi_complaints.h"
#include "base/bigendian_input.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/colour.h"
#include "pagerast1/page_selection.h"
#include "pagerast1/page_skipping.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/run_work.h"
#include "pagerast1/specials.h"
#include "pagerast1/page_places.h"
#include "pagerast1/message_lines.h"
#include "dvi/skip_font_def.h"
#include "base/byte_cursor.h"
#include "drivers/vf.h"
#include "fonts/width_scaling.h"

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
// The page begun is not among those asked for: its commands are passed
// over until its eop, and nothing of it is written.
bool pageLeftOut = false;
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
  // Ink in white is written with its colour; grey images leave it out,
  // and it is not warned about at the bottom edge.
  const int32_t shade = CurrentShade();
  for (int32_t part = 0; rows > 0; ++part) {
    if (keyRow > Geometry.pageRows) {
      if (shade != pagestream::WhiteShade) WarnEdge(EdgeBottom);
      return;
    }
    // Parts start GlyphPartRows apart at rows 0 to pageRows, so no glyph
    // has more than the part field holds; a wrapped part would paint
    // another character.
    if (part > pagestream::MaxPart) Panic("%s, character %d: part %d", font->path, code, part);
    AddPageObject(pagestream::EncodeYx(static_cast<int32_t>(keyRow), static_cast<int32_t>(column)),
                  pagestream::EncodeCharacter(fontNumber, code, part, shade));
    keyRow += pagestream::GlyphPartRows;
    rows -= pagestream::GlyphPartRows;
  }
}

// On a cut page a glyph's whole box is ink once its first part is placed
// (upright pages only).
[[gnu::noinline, gnu::cold]] void NoteGlyphInk(const Glyph* g, int64_t keyRow, int64_t column) {
  if (keyRow <= Geometry.pageRows) Objects.inkBox.Add(column, keyRow - g->height, column + g->width, keyRow);
}

// A cut page's characters stand on whole output pixels, as preview
// tools place them: their reference point on the nearest pixel corner.
inline int64_t OnPixel(int32_t dot) {
  const int64_t k = Settings.pixelDots;
  const int64_t d = int64_t{dot} + k / 2;
  return (d >= 0 ? d / k : -((-d + k - 1) / k)) * k;
}

void PlaceCharacter(const Font* font, const Glyph* g, int32_t code) {
  const DviPosition& p = Dvi.pos;
  if (Settings.landscape == 0) {
    const bool onPixels = Settings.cropping && Settings.pixelDots > 1;
    const int64_t keyRow = (onPixels ? OnPixel(p.vv) : int64_t{p.vv}) + g->height - g->yOrigin;
    const int64_t column = (onPixels ? OnPixel(p.hh) : int64_t{p.hh}) - g->xOrigin;
    if (keyRow < 0) return WarnEdge(EdgeTop);
    if (column < 0) return WarnEdge(EdgeLeft);
    if (column + g->width > Geometry.paperColumns - 1) return WarnEdge(EdgeRight);
    if (Settings.cropping) [[unlikely]]
      NoteGlyphInk(g, keyRow, column);
    AddGlyphParts(font, code, keyRow, column, g->height);
  } else {
    // The DVI page turned a quarter turn clockwise: its top edge runs
    // along the image's right edge, its left edge along the image's top.
    const int64_t keyRow = int64_t{p.hh} + g->width - g->xOrigin;
    const int64_t column = Geometry.paperColumns - (int64_t{p.vv} + g->height - g->yOrigin);
    if (keyRow < 0) return WarnEdge(EdgeLeft);
    if (column < 0) return WarnEdge(EdgeBottom);
    if (column + g->height > Geometry.paperColumns - 1) return WarnEdge(EdgeTop);
    AddGlyphParts(font, code, keyRow, column, g->width);
  }
}

// A set character's move: its width in DVI units and in dots.
inline void Advance(const Glyph* g) {
  DviPosition& p = Dvi.pos;
  p.h = Wrap(int64_t{p.h} + g->dviWidth);
  p.hh = Wrap(int64_t{p.hh} + g->pixelWidth);
  p.hh = FixDrift(p.hh, p.h, Dvi.maxDrift);
}

// Out of line and marked cold, so that the page path keeps its registers.
[[gnu::noinline, gnu::cold]] bool SetVirtualCharacter(Font* font, int32_t code, bool advance);

// Sets (advance) or puts one character of the current font.
void SetCharacter(Font* font, int32_t code, bool advance) {
  Glyph* g = nullptr;
  if (InGlyphRange(font, code)) {
    g = GlyphSlot(font, code);
    if (g == nullptr) g = LoadGlyph(font, code);
  }
  if (g == nullptr || (g->flags & GLYPH_VALID) == 0) {
    // A virtual font's Font has no glyphs (its widths are kept with its
    // packets), so that its characters take this way, off the page path.
    if (font->clientIndex < 0 && SetVirtualCharacter(font, code, advance)) return;
    ComplainNoChar(code, font);
    return;
  }
  DviPosition& p = Dvi.pos;
  if (ObserveCharacter != nullptr) ObserveCharacter(font, code, p.hh, p.vv);
  PlaceCharacter(font, g, code);
  if (advance) Advance(g);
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

// The page's bytes: the DVI file, read as it always was.
struct PageSource {
  static constexpr bool kPacket = false;
  FILE* in;
  int Opcode() {
    const int opcode = getc_unlocked(in);
    if (opcode == EOF) ComplainEndOfFile();
    return opcode;
  }
  int32_t Parameter(int opcode) { return ReadParameter(in, opcode); }
  static int32_t Dimension(int32_t value) { return value; }
  static void Rule(bool advance) { DviRule(AddRuleObjects, advance); }
  static Font* SelectFont(int32_t number) { return FindDviFont(number); }
  void Special(int32_t length) { ReadSpecial(in, static_cast<uint32_t>(length), SpecialPlace::WrittenPage); }
  void FontDef() { SkipFontDef(in); }
};

// A packet's bytes. Its commands were checked when the VF file was read
// (each one whole inside the packet, its fonts defined, nothing a packet
// may not hold), so a failed read here is the program's own fault.
// Dimensions are fix_words of the virtual font's design size, scaled by
// its size as TeX scales widths.
struct PacketSource {
  static constexpr bool kPacket = true;
  ByteCursor bytes;
  const VirtualFont* font;
  int Opcode() { return bytes.Remaining() > 0 ? static_cast<int>(bytes.Unsigned(1)) : -1; }
  int32_t Parameter(int opcode) {
    int32_t value;
    switch (DVI_OpLen[opcode]) {
      case ParamNone: return 0;
      case ParamSigned1: value = bytes.Signed(1); break;
      case ParamSigned2: value = bytes.Signed(2); break;
      case ParamSigned3: value = bytes.Signed(3); break;
      case ParamSigned4: value = bytes.Signed(4); break;
      case ParamUnsigned1: value = static_cast<int32_t>(bytes.Unsigned(1)); break;
      case ParamUnsigned2: value = static_cast<int32_t>(bytes.Unsigned(2)); break;
      case ParamUnsigned3: value = static_cast<int32_t>(bytes.Unsigned(3)); break;
      default: Panic("DVI_OpLen(%d) = %d", opcode, DVI_OpLen[opcode]);
    }
    Check();
    return value;
  }
  int32_t Dimension(int32_t value) const { return ScaleOneWidth(value, font->scaledSize); }
  void Rule(bool advance) {
    const int32_t height = Dimension(bytes.Signed(4));
    const int32_t width = Dimension(bytes.Signed(4));
    Check();
    const int32_t widthDots = ToPixelsUp(width);
    AddRuleObjects(ToPixelsUp(height), widthDots);
    if (advance) {
      DviPosition& p = Dvi.pos;
      p.hh = Wrap(int64_t{p.hh} + widthDots);
      p.h = Wrap(int64_t{p.h} + width);
      p.hh = FixDrift(p.hh, p.h, Dvi.maxDrift);
    }
  }
  Font* SelectFont(int32_t number) const {
    for (int32_t i = 0; i < font->file->fontCount; ++i)
      if (font->file->fonts[i].number == number) return font->localFonts[i];
    Panic("%s: packet selects undefined font %d", font->path, number);
  }
  // Taken as the page's specials are.
  void Special(int32_t length) {
    const uint8_t* text = bytes.Take(static_cast<uint32_t>(length));
    Check();
    TakeSpecial(reinterpret_cast<const char*>(text), static_cast<uint32_t>(length), SpecialPlace::WrittenPage);
  }
  void FontDef() const { Refused(243); }
  [[noreturn]] void Refused(int opcode) const { Panic("%s: packet holds opcode %d", font->path, opcode); }
  void Check() const {
    if (!bytes.Ok()) Panic("%s: packet overrun", font->path);
  }
};

// Reads a page's commands up to its eop without doing them: the bytes of
// every command are passed over, and the file's structure still checked.
// Colour specials are followed, quietly, for the pages after this one.
void PassOverPage(PageSource& in) {
  for (;;) {
    const int opcode = in.Opcode();
    if (opcode <= DviSetCharLast) continue;
    const int32_t param = in.Parameter(opcode);
    switch (DVI_DT[opcode]) {
      case ClassSetRule:
      case ClassPutRule:
        ReadSigned4(in.in);
        ReadSigned4(in.in);
        break;
      case ClassSpecial: ReadSpecial(in.in, static_cast<uint32_t>(param), SpecialPlace::LeftOutPage); break;
      case ClassFontDef: in.FontDef(); break;
      case ClassEop: return;
      case ClassBop: ComplainUnexpected("BOP (already in page)");
      case ClassPre: ComplainUnexpected("PRE");
      case ClassPost: ComplainUnexpected("POST (no EOP)");
      case ClassPostPost: ComplainUnexpected("POSTPOST");
      case ClassUndefined: ComplainUndefinedOpcode(opcode);
      default: break;
    }
  }
}

// The command loop, over the page's bytes in the DVI file or a packet's in
// memory: the same commands with the same placement and drift rules, so
// that a packet's characters land where they would had the packet been
// written into the page. A packet ends at its last byte (0); the commands
// a packet may not hold were refused when its VF file was read.
template <class Source>
int RunCommands(Source& in, Font* font) {
  bool inPage = false;
  for (;;) {
    const int opcode = in.Opcode();
    if constexpr (Source::kPacket) {
      if (opcode < 0) return 0;
    }
    if (opcode <= DviSetCharLast) {
      SetCharacter(font, opcode, true);
      continue;
    }
    const int32_t param = in.Parameter(opcode);
    switch (DVI_DT[opcode]) {
      case ClassSet:
        if (CheckCharCode(font, param) == 0) SetCharacter(font, param, true);
        break;
      case ClassPut:
        if (CheckCharCode(font, param) == 0) SetCharacter(font, param, false);
        break;
      case ClassSetRule: in.Rule(true); break;
      case ClassPutRule: in.Rule(false); break;
      case ClassNop: break;
      case ClassBop:
        if constexpr (Source::kPacket) in.Refused(opcode);
        if (inPage) ComplainUnexpected("BOP (already in page)");
        if constexpr (!Source::kPacket) {
          if (PageStartsWanted()) NotePageStart(static_cast<int64_t>(ftello(in.in)) - 1);
        }
        DviBeginPage(BeginPage);
        inPage = true;
        if constexpr (!Source::kPacket) {
          if (pageLeftOut) {
            int32_t counts[10];
            switch (SkipLeftOutPages(in.in, counts)) {
              case SkipEnd::InPage: PassOverPage(in); return 1;
              case SkipEnd::BetweenPages: return 1;
              case SkipEnd::PageChosen:
                // As DviBeginPage begins a page, the choice made already.
                Dvi.pos = Dvi.startPos;
                Dvi.stackTop = 0;
                BeginChosenPage(counts);
                font = &NoFont;
                break;
            }
          }
        }
        break;
      case ClassEop:
        if constexpr (Source::kPacket) in.Refused(opcode);
        if (!inPage) ComplainUnexpected("EOP (no BOP)");
        EndPage();
        TellPagePlace(PagesSeen());
        TellPageReport(PagesSeen());
        return 1;
      case ClassPush: Push(); break;
      case ClassPop: Pop(); break;
      case ClassRight: MoveRight(font, in.Dimension(param)); break;
      case ClassW0: MoveRight(font, Dvi.pos.w); break;
      case ClassX0: MoveRight(font, Dvi.pos.x); break;
      case ClassW: Dvi.pos.w = in.Dimension(param); MoveRight(font, Dvi.pos.w); break;
      case ClassX: Dvi.pos.x = in.Dimension(param); MoveRight(font, Dvi.pos.x); break;
      case ClassDown: MoveDown(font, in.Dimension(param)); break;
      case ClassY0: MoveDown(font, Dvi.pos.y); break;
      case ClassZ0: MoveDown(font, Dvi.pos.z); break;
      case ClassY: Dvi.pos.y = in.Dimension(param); MoveDown(font, Dvi.pos.y); break;
      case ClassZ: Dvi.pos.z = in.Dimension(param); MoveDown(font, Dvi.pos.z); break;
      case ClassFontNum: font = in.SelectFont(opcode - 171); break;
      case ClassFont: font = in.SelectFont(param); break;
      case ClassSpecial: in.Special(param); break;
      case ClassFontDef: in.FontDef(); break;
      case ClassPre:
        if constexpr (Source::kPacket) in.Refused(opcode);
        ComplainUnexpected("PRE");
      case ClassPost:
        if constexpr (Source::kPacket) in.Refused(opcode);
        if (inPage) ComplainUnexpected("POST (no EOP)");
        return 0;
      case ClassPostPost:
        if constexpr (Source::kPacket) in.Refused(opcode);
        ComplainUnexpected("POSTPOST");
      case ClassUndefined:
        if constexpr (Source::kPacket) in.Refused(opcode);
        ComplainUndefinedOpcode(opcode);
      default: Panic("DVI_DT(%d) = %d", opcode, DVI_DT[opcode]);
    }
  }
}

// Runs a virtual font's packet for code as DVI code at the current
// position, inside a push and pop of its own, with w, x, y and z zero and
// the VF's first local font current; then a set moves on by the width the
// virtual font's TFM file gives. False when the code has no packet or no
// width.
bool SetVirtualCharacter(Font* font, int32_t code, bool advance) {
  const VirtualFont* v = VirtualFontOf(font);
  if (v == nullptr) return false;
  if (code < v->minCode || code >= v->endCode || code >= VfCodes) return false;
  const Glyph* g = v->glyphs[code - v->minCode];
  const VfPacket& packet = v->file->packets[code];
  if (g == nullptr || (g->flags & GLYPH_VALID) == 0 || packet.dvi == nullptr) return false;
  const DviPosition saved = Dvi.pos;
  const int32_t savedTop = Dvi.stackTop;
  Dvi.pos.w = Dvi.pos.x = Dvi.pos.y = Dvi.pos.z = 0;
  // Every packet run, nested ones too, counts against the run's budget.
  ChargePacket(v, packet.length);
  PacketSource source{ByteCursor(packet.dvi, packet.length), v};
  RunCommands(source, v->file->fontCount > 0 ? v->localFonts[0] : &NoFont);
  Dvi.pos = saved;
  Dvi.stackTop = savedTop;
  if (advance) Advance(g);
  return true;
}

}  // namespace

void ResetInterpreter() {
  firstPage = true;
  ResetColour();
  pageLeftOut = false;
  ResetVirtualFonts();
  ResetPageSkipping();
  ResetRunWork();
  ForgetPageSpecials();
}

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

void BeginPage(const int32_t counts[10]) {
  pageLeftOut = !SelectPage(counts[0]);
  if (!pageLeftOut) BeginChosenPage(counts);
}

void BeginChosenPage(const int32_t counts[10]) {
  pageLeftOut = false;
  if (Settings.silent == 0) {
    if (!firstPage && !ProgressLineBroken()) fputc(' ', stderr);
    fprintf(stderr, "[%d", counts[0]);
    fflush(stderr);
    NoteProgressMark();
  }
  firstPage = false;
  pageNumber = counts[0];
  ResetPageObjects();
  Objects.page = pageNumber;
  for (bool& w : edgeWarned) w = false;
  ruleWarned = false;
  ForgetPageSpecials();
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
    left = int64_t{Geometry.paperColumns} - 1 - p.vv;
    right = left + heightDots;
  }
  if (Settings.cropping && Settings.pixelDots > 1 && heightDots > 0 && widthDots > 0) {
    // A preview's rules cover whole output pixels, as preview tools draw
    // them: from the pixel corner nearest the rule's own, each side its
    // size in pixels rounded up (its size in dots so rounded, divided by
    // the pixel's dots).
    const int64_t k = Settings.pixelDots;
    bottom = OnPixel(static_cast<int32_t>(bottom));
    top = bottom - (heightDots + k - 1) / k * k;
    left = OnPixel(static_cast<int32_t>(left));
    right = left + (widthDots + k - 1) / k * k;
  }
  bool clipped = false;
  if (top < 0) top = 0, clipped = true;
  if (left < 0) left = 0, clipped = true;
  if (right > Geometry.paperColumns) right = Geometry.paperColumns, clipped = true;
  // Rows beyond the page's last would need a negative advance.
  if (bottom > Geometry.pageRows) bottom = Geometry.pageRows, clipped = true;
  if (clipped) WarnRuleClipped();
  if (Settings.cropping) Objects.inkBox.Add(left, top, right, bottom);
  const int32_t shade = CurrentShade();
  // A rule of no height or width, or clipped to nothing, leaves one of
  // the loops empty.
  for (int64_t r = bottom; r > top;) {
    constexpr int64_t chunk = pagestream::RuleChunkMax;
    const int64_t ch = r - top < chunk ? r - top : chunk;
    for (int64_t c = left; c < right;) {
      const int64_t cw = right - c < chunk ? right - c : chunk;
      AddPageObject(pagestream::EncodeYx(static_cast<int32_t>(r), static_cast<int32_t>(c)),
                    pagestream::EncodeRuleObject(static_cast<int32_t>(c), static_cast<int32_t>(ch),
                                                 static_cast<int32_t>(cw), shade));
      c += cw;
    }
    r -= ch;
  }
}

int InterpretPage() {
  PageSource page{Dvi.input};
  return RunCommands(page, &NoFont);
}

}  // namespace pass1
