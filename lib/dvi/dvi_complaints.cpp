#include "dvi/dvi_complaints.h"

#include "base/report.h"
#include "fonts/font.h"

namespace {
const char* const kDviFile = "DVI file";
}

void ComplainDviFollowUp() {
  ReportFatal(0, "(are you sure %s is a %s?)", InputDisplayName(), kDviFile);
}

void ComplainUndefinedFont(int32_t number) {
  ReportError(0, 0, "%s wants font %ld, which it never defined", kDviFile, static_cast<long>(number));
  ComplainDviFollowUp();
}

void ComplainFontRedefined(int32_t number) {
  ReportError(0, 0, "%s redefines font %ld", kDviFile, static_cast<long>(number));
  ComplainDviFollowUp();
}

void ComplainUnexpected(const char* what) {
  ReportError(0, 0, "unexpected %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainEndOfFile() { ComplainUnexpected("end of file"); }

void ComplainMissing(const char* what) {
  ReportError(0, 0, "missing %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainNoPostamble() {
  ReportError(0, 0, "cannot find postamble");
  ComplainDviFollowUp();
}

void ComplainMismatch(const char* what) {
  ReportError(0, 0, "mismatched %s in %s", what, kDviFile);
  ComplainDviFollowUp();
}

void ComplainUndefinedOpcode(int opcode) {
  ReportError(0, 0, "undefined DVI opcode %d", opcode);
  ComplainDviFollowUp();
}

void ComplainNoChar(int32_t code, const Font* font) {
  if (font->path == nullptr) {
    ReportError(0, 0, "bad %s: char without setfont", kDviFile);
    ReportFatal(0, "(try checking %s with dvitype)", InputDisplayName());
  }
  ReportError(0, 0, "there is no character %ld in %s!", static_cast<long>(code), font->path);
}
