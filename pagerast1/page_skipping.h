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

// Follows the pointers from the postamble back to the first page: every
// page's start, first page first. False, with nothing known, when the
// chain is not sound (a pointer that does not go backwards, does not land
// on a bop or does not end at the first page). The stream is left where it
// stood.
bool ReadPageChain(FILE* in, std::vector<PageStart>& pages);

// When the choice of pages wants them, reads the chain and hands the pages'
// \count0 to the choice, so that the run can stop after the last page
// chosen. The pages then met are checked against the chain; at the first
// that is not where the chain put it, the chain is forgotten again.
void LearnLaterPages(FILE* in);

// Whether pages' starts are being checked against the chain, and the check
// of the page whose bop lies at offset (before it is chosen or left out).
extern bool PageChainKnown;
void CheckPageStart(int64_t offset);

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
