// The complaints about malformed DVI files, each with its follow-up line.
#include "dvi/dvi_complaints.h"

#include "base/report.h"
#include "fonts/font.h"

namespace {
const char* const kDviFile = "DVI file";
}

// The complaints that print a warning first rely on this call not returning, as they have no exit
// of their own.
void ComplainDviFollowUp() {
  ReportFatal(0, "(are you sure %s is a %s?)", InputDisplayName(), kDviFile);
}

void ComplainUndefinedFont(int32_t number) {
  // The cast matches %ld on platforms where int32_t is not long.
  ReportWarning("%s wants font %ld, which it never defined", kDviFile, static_cast<long>(number));
  ComplainDviFollowUp();
}

void ComplainFontRedefined(int32_t number) {
  ReportWarning("%s redefines font %ld", kDviFile, static_cast<long>(number));
  ComplainDviFollowUp();
}

void ComplainUnexpected(const char* what) {
  ReportWarning("unexpected %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainEndOfFile() { ComplainUnexpected("end of file"); }

void ComplainMissing(const char* what) {
  ReportWarning("missing %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainNoPostamble() {
  ReportWarning("cannot find postamble");
  ComplainDviFollowUp();
}

// Takes the positive identification byte that FindPostamble returns for a variant. The file's type
// is known by then, so the message names it and the "are you sure" line is left out. Any value but
// 3 is reported as XeTeX's.
void ComplainForeignDvi(int identification) {
  if (identification == 3)
    ReportFatal(0, "%s is pTeX's DVI for vertical typesetting (identification 3), which pagerast does not read",
                InputDisplayName());
  ReportFatal(0,
              "%s is XeTeX's extended DVI (an .xdv file, identification %d), which pagerast does not read; "
              "make a DVI file with tex, latex or pdflatex -output-format=dvi",
              InputDisplayName(), identification);
}

void ComplainMismatch(const char* what) {
  ReportWarning("mismatched %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainUndefinedOpcode(int opcode) {
  ReportWarning("undefined DVI opcode %d", opcode);
  ComplainDviFollowUp();
}

void ComplainNoChar(int32_t code, const Font* font) {
  // Without a path there is no font to name, so this case ends the run before the warning below
  // could print a null string.
  if (font->path == nullptr) {
    ReportWarning("bad %s: char without setfont", kDviFile);
    ReportFatal(0, "(try checking %s with dvitype)", InputDisplayName());
  }
  // Being static, the record is shared by all fonts and characters and lasts for the whole run;
  // ShowRepeatedWarning decides from it whether this occurrence is printed.
  static RepeatedWarning noChar{"there is no character ... in ...!"};
  if (ShowRepeatedWarning(&noChar))
    ReportWarning("there is no character %ld in %s!", static_cast<long>(code), font->path);
}
