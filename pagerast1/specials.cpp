// \special commands by their kind: each special's text is matched against
// the prefixes below, and the handler of the first that matches acts on it.
#include "pagerast1/specials.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/budgets.h"
#include "base/printable_text.h"
#include "base/report.h"
#include "dvi/dvi_complaints.h"
#include "dvi/preview_special.h"
#include "figures/psfile_special.h"
#include "pagerast1/colour.h"
#include "pagerast1/figure_special.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"

namespace pass1 {

namespace {

enum class Kind {
  Colour,     // the colour stack and the shade of what follows
  NoImage,    // PostScript headers, paper size, source and hyperlink marks, preview's page box
  Figure,     // PSfile=: a figure's file drawn at the current place
  Turning,    // raw PostScript that rotates what follows
  NotTaken,   // everything else
};

struct Prefix {
  std::string_view text;
  Kind kind;
};

// Matched after leading blanks, first match first.
constexpr Prefix kPrefixes[] = {
    {"color", Kind::Colour},    {"background", Kind::Colour}, {"header=", Kind::NoImage},
    {"papersize=", Kind::NoImage}, {"!", Kind::NoImage},        {"src:", Kind::NoImage},
    {"html:", Kind::NoImage},
};

Kind KindOf(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.remove_prefix(start);
  if (figures::IsPsFileSpecial(text)) return Kind::Figure;
  if (IsRotatingPostScript(text)) return Kind::Turning;
  if (ReadTightpageSpecial(text)) return Kind::NoImage;
  for (const Prefix& p : kPrefixes)
    if (text.substr(0, p.text.size()) == p.text) return p.kind;
  return Kind::NotTaken;
}

RepeatedWarning ignoredSpecial{"warning: ignoring \\special"};

// The texts named on the current page, so that each is named once; at most
// as many as could be shown in a run.
std::unordered_set<std::string> namedOnPage;


// A special nothing here acts on. Plainly, every one is warned about in
// the same words; under -S each distinct text is named once a page, with
// the page's \count0.
void WarnNotTaken(std::string_view text) {
  if (Settings.nameSpecials == 0) {
    if (ShowRepeatedWarning(&ignoredSpecial)) ReportWarning("warning: ignoring \\special");
    return;
  }
  std::string key(text);
  if (namedOnPage.count(key) != 0) return;
  if (namedOnPage.size() < static_cast<size_t>(budget::MaxRepeatedWarnings)) namedOnPage.insert(std::move(key));
  if (ShowRepeatedWarning(&ignoredSpecial))
    ReportWarning("warning: ignoring \\special \"%s\" on page %ld", PrintableText(text, kShownSpecialBytes).c_str(),
                  static_cast<long>(Objects.page));
}

// preview.sty's tightpage specials: its header, on whatever page it
// stands, turns the boxes on for the pages after it; a written page's
// box is kept for its crop (the last, should a page have more than one).
void NotePreviewSpecial(std::string_view text, SpecialPlace place) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (IsTightpageHeader(text)) {
    Settings.tightpageHeaderSeen = true;
    return;
  }
  if (place != SpecialPlace::WrittenPage || !Settings.tightpageHeaderSeen) return;
  if (const auto border = ReadTightpageSpecial(text)) Objects.tightpage = *border;
}

}  // namespace

void TakeSpecial(const char* text, size_t length, SpecialPlace place) {
  const std::string_view special(text, length);
  const Kind kind = KindOf(special);
  if (kind == Kind::NoImage) NotePreviewSpecial(special, place);
  if (place == SpecialPlace::LeftOutPage) {
    if (kind == Kind::Colour) DoColourSpecial(text, length, true);
    return;
  }
  switch (kind) {
    case Kind::Colour:
      if (DoColourSpecial(text, length)) return;
      break;
    case Kind::NoImage:
      if (Settings.nameSpecials != 0) return;
      break;
    case Kind::Figure: return DoFigureSpecial(special);
    case Kind::Turning:
      WarnUnrotated();
      if (Settings.nameSpecials != 0) return;
      break;
    case Kind::NotTaken: break;
  }
  WarnNotTaken(special);
}

void ReadSpecial(FILE* in, uint32_t length, SpecialPlace place) {
  char text[kMaxReadSpecial];
  if (length <= kMaxReadSpecial) {
    // A special cut short on a page left out is met at the next opcode.
    const size_t got = fread(text, 1, length, in);
    if (got == length) return TakeSpecial(text, length, place);
    if (place == SpecialPlace::LeftOutPage) return;
    WarnNotTaken(std::string_view(text, got));
    ComplainEndOfFile();
  }
  // A long special is no colour special and not read whole: its start is
  // read for its name only.
  size_t start = 0;
  if (place == SpecialPlace::WrittenPage && Settings.nameSpecials != 0)
    start = fread(text, 1, kShownSpecialBytes, in);
  if (place == SpecialPlace::WrittenPage) {
    const Kind kind = KindOf(std::string_view(text, start));
    if (kind != Kind::NoImage || Settings.nameSpecials == 0) WarnNotTaken(std::string_view(text, start));
  }
  fseeko(in, static_cast<off_t>(length - start), SEEK_CUR);
}

void ForgetPageSpecials() { namedOnPage.clear(); }

}  // namespace pass1
