// Outline fonts' glyphs loaded ahead, and taken in the fonts' order.
#include "pagerast1/fonts_ahead.h"

#include <deque>

#include "base/report.h"
#include "drivers/type1_ahead.h"
#include "pagerast1/pass_one.h"

namespace pass1 {

namespace {

std::deque<Font*> ahead;  // fonts loaded ahead and not yet taken, oldest first
bool taking = false;      // a font's glyphs are being taken
bool ended = false;       // the pages have begun

// Takes the oldest font's glyphs; whatever that says is said now, before
// any later font's glyphs are taken.
void TakeOldest() {
  Font* font = ahead.front();
  ahead.pop_front();
  const bool was = taking;
  taking = true;
  PreparePixelWidths(font);
  taking = was;
}

// Before any message of this thread: what the fonts before it have to say.
void BeforeMessage() {
  if (!taking) FinishFontsAhead();
}

}  // namespace

void PrepareFontGlyphs(Font* font) {
  // The font list of -D names each font as it is found, before its glyphs
  // are loaded: there every font's glyphs are loaded at once.
  if (Settings.debug == 0 && !ended) {
    if (StartGlyphBoxesAhead(font)) {
      static bool hooked = false;
      if (!hooked) SetBeforeMessageHook(BeforeMessage);
      hooked = true;
      ahead.push_back(font);
      return;
    }
  }
  PreparePixelWidths(font);
}

void FinishFontsAhead() {
  while (!ahead.empty()) TakeOldest();
}

void EndFontsAhead() {
  FinishFontsAhead();
  ended = true;
}

}  // namespace pass1
