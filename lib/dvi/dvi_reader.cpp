// The DVI file's state: postamble, fonts, preamble check, stack, rules and bops.
#include "dvi/dvi_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/device.h"
#include "base/report.h"
#include "base/bigendian_input.h"
#include "base/budgets.h"
#include "fonts/font.h"
#include "base/complaints.h"
#include "dvi/dvi_complaints.h"
#include "dvi/postamble.h"
#include "base/seekable_input.h"

DviInfo Dvi = {&TheConversion, 1000, 2, 0, 0, 0, 0, 0, nullptr, 0, 0, {}, {}, nullptr, nullptr};

namespace {

int32_t deviceDpi = DefaultDevice.dpi;
FontLoader fontLoader = nullptr;
int missingFonts = 0;

constexpr int32_t kPre = 247 - 256;  // pre as ReadSigned1 sees it

// A big-endian 32-bit value read without its own end-of-file test: a file
// cut short here shows up at the interpreter's next opcode.
int32_t ReadQuadUnchecked(FILE* stream) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(getc_unlocked(stream));
  return static_cast<int32_t>(value);
}

}  // namespace

void ReadDviInfo(FILE* input, FontLoader loader, int32_t dpi, int32_t hOffset, int32_t vOffset) {
  Dvi.input = MakeSeekable(input);
  if (Dvi.input == nullptr && errno == EOVERFLOW)
    ReportFatal(-1, "input from a pipe holds more than %lld MB of DVI", static_cast<long long>(budget::MaxStreamedDviBytes >> 20));
  if (Dvi.input == nullptr) ReportFatal(-1, "unable to copy input to temp file (disk full?)");
  Dvi.conversion = &TheConversion;
  Dvi.startPos = DviPosition{};
  Dvi.startPos.hh = static_cast<int32_t>(int64_t{dpi} * (int64_t{hOffset} + 1000) / 1000);
  Dvi.startPos.vv = static_cast<int32_t>(int64_t{dpi} * (int64_t{vOffset} + 1000) / 1000);
  Dvi.fonts = IntTableCreate(static_cast<int>(sizeof(Font*)));
  if (Dvi.fonts == nullptr) ReportFatal(0, "cannot create font table (out of memory?)");
  missingFonts = 0;
  deviceDpi = dpi;
  fontLoader = loader;
  ScanPostamble(Dvi.input, OnPostamble, OnFontDef);
  if (missingFonts != 0) ComplainMissingFonts(missingFonts);
  CheckPreamble();
}

void OnPostamble(const PostambleInfo* info) {
  Dvi.numerator = info->numerator;
  Dvi.denominator = info->denominator;
  Dvi.dviMag = info->dviMag;
  Dvi.maxHeight = info->maxHeight;
  Dvi.maxWidth = info->maxWidth;
  ConversionSetup(Dvi.conversion, deviceDpi, Dvi.userMag, Dvi.numerator, Dvi.denominator,
                  Dvi.dviMag);
  Dvi.startPos.h = ToUnits(Dvi.startPos.hh);
  Dvi.startPos.v = ToUnits(Dvi.startPos.vv);
  // The depth is read as a signed 16-bit number, so one of 32768 or more
  // arrives negative; it is refused like a failed allocation. Depth 0 is
  // a legal empty stack, which still gets one entry so that it has an
  // address.
  int32_t depth = info->maxStack;
  int bytes = depth * static_cast<int>(sizeof(DviPosition));
  if (depth < 0) {
    errno = ENOMEM;
    ComplainNoMemory(bytes, "DVI stack");
  }
  Dvi.stack = static_cast<DviPosition*>(malloc(depth > 0 ? static_cast<size_t>(bytes)
                                                         : sizeof(DviPosition)));
  if (Dvi.stack == nullptr) ComplainNoMemory(bytes, "DVI stack");
  Dvi.stackSize = depth;
  Dvi.stackTop = 0;
}

void OnFontDef(const FontDef* def) {
  int flags = SearchCreate | SearchExclusive;
  void* slot = IntTableSearch(Dvi.fonts, def->number, &flags);
  if (slot == nullptr) {
    if ((flags & SearchExisted) != 0) ComplainFontRedefined(def->number);
    ReportFatal(0, "cannot stash font %ld (out of memory?)", static_cast<long>(def->number));
  }
  Font* font = fontLoader(def->name, def->scaledSize, def->designSize);
  if (font == nullptr) {
    ++missingFonts;
    return;
  }
  // The loader never inserts into the table, so the slot is still valid.
  memcpy(slot, &font, sizeof font);
  uint32_t dviSum = static_cast<uint32_t>(def->checksum);
  if (dviSum != 0 && font->checksum != 0 && dviSum != font->checksum)
    ComplainChecksum(font->path, def->checksum, static_cast<int32_t>(font->checksum));
}

void CheckPreamble() {
  FILE* in = Dvi.input;
  rewind(in);
  if (ReadSigned1(in) != kPre) ComplainMissing("PRE");
  if (ReadSigned1(in) != 2) ComplainMismatch("version number");
  if (ReadSigned4(in) != Dvi.numerator) ComplainMismatch("numerator");
  if (ReadSigned4(in) != Dvi.denominator) ComplainMismatch("denominator");
  if (ReadSigned4(in) != Dvi.dviMag) ComplainMismatch("\\magnification");
  for (int k = ReadUnsigned1(in); k > 0; --k) ReadSigned1(in);
}

Font* FindDviFont(int32_t number) {
  int flags = 0;
  void* slot = IntTableSearch(Dvi.fonts, number, &flags);
  if (slot == nullptr) ComplainUndefinedFont(number);
  Font* font;
  memcpy(&font, slot, sizeof font);
  return font;
}

void DviRule(RuleHandler handler, bool advance) {
  int32_t height = ReadQuadUnchecked(Dvi.input);
  int32_t width = ReadQuadUnchecked(Dvi.input);
  int32_t widthDots = ToPixelsUp(width);
  handler(ToPixelsUp(height), widthDots);
  if (advance) {
    DviPosition& p = Dvi.pos;
    // Wrapping adds: a hostile file may push the registers past 32 bits.
    p.hh = static_cast<int32_t>(static_cast<uint32_t>(p.hh) + static_cast<uint32_t>(widthDots));
    p.h = static_cast<int32_t>(static_cast<uint32_t>(p.h) + static_cast<uint32_t>(width));
    p.hh = FixDrift(p.hh, p.h, Dvi.maxDrift);
  }
}

void DviBeginPage(PageHandler handler) {
  int32_t counts[10];
  for (int32_t& c : counts) c = ReadSigned4(Dvi.input);
  ReadSigned4(Dvi.input);  // previous-page pointer
  Dvi.pos = Dvi.startPos;
  Dvi.stackTop = 0;
  handler(counts);
}
