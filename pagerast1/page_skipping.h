// Passing quickly over the pages left out, and knowing the pages still to
// come from the file's chain of page pointers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace pass1 {

// A page as the chain of bop pointers gives it: where its bop lies and its
// \count0.
struct PageStart {
  int64_t offset;
  int32_t count0;
};

// Follows the pointers from the postamble back to the bop at offset
// `until` (-1: to the first page's, which points at -1), the page
// `pagesThrough` of the file (0 for -1): the starts of the pages after it,
// in file order, and the postamble's offset. False, with no pages, when
// the chain is not sound: a pointer that does not go backwards, does not
// land on a bop or passes `until` by, or pages that do not add up to the
// postamble's count of them. The stream is left where it stood.
bool ReadPageChain(FILE* in, int64_t until, int64_t pagesThrough, std::vector<PageStart>& pages,
                   int64_t& postamble);

// Whether the offset of every bop is wanted, and the offset of the bop of
// the page about to be chosen or left out. When the choice names pages by
// \count0, the chain is read once, after the first page chosen, back to
// that page's bop; the pages after it are then checked against the chain,
// and at the first that is not where the chain put it the chain is
// forgotten again.
bool PageStartsWanted();
void NotePageStart(int64_t offset);

// Whether the run is over with the stream just after a page's eop (or
// before the first page): no later page can be chosen. That is certain
// from the choice itself (NoLaterPageChosen), or from the chain when what
// follows is where the chain says the next page, or the postamble,
// begins; when it is not, the chain is forgotten.
bool RunIsOver(FILE* in);

// How SkipLeftOutPages stopped.
enum class SkipEnd {
  // Inside a page left out, at a command the quick pass does not take (one
  // cut short by the end of the file, or one no page may hold): the stream
  // stands at it, for the full check of the page's commands.
  InPage,
  // After a page's eop, at something other than a nop, a font definition
  // or the bop of a page left out: the stream stands at it.
  BetweenPages,
  // The bop of a page that is chosen was read: the stream stands just
  // after it, and counts holds its ten counts.
  PageChosen,
};

// The stream stands just after the bop of a page left out. Passes over
// its commands to its eop, and over every following page left out, taking
// only what carries from page to page: the colour specials (quietly) and
// the choice of pages. Nothing is warned about; a command it does not
// take ends it (InPage) so that the page's full check meets it and says
// what it says of it.
SkipEnd SkipLeftOutPages(FILE* in, int32_t counts[10]);

// Forgets the chain and the bytes kept; for a new run.
void ResetPageSkipping();

}  // namespace pass1
