// Which pages the first pass writes: -p and -l (where to start and stop,
// by \count0 or, with "=", by position) and -P (a list of pages). Pages
// left out are passed over without a word, and the run stops once no
// later page can be chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pass1 {

// Takes the options' values; false, with a reason, for one that is not a
// page or a list of pages.
bool SetFirstPage(const char* text, std::string& reason);
bool SetLastPage(const char* text, std::string& reason);
bool SetPageList(const char* text, std::string& reason);

// Called at every bop with its \count0, in file order: whether the page
// is written. Once the last page asked for is done, every later page is
// left out.
bool SelectPage(int32_t count0);

// Whether any option chose pages, how many pages were chosen so far and
// how many were met; ResetPageSelection, for tests, forgets them.
bool PagesChosen();
int64_t PagesSelected();
int64_t PagesSeen();
void ResetPageSelection();

// Whether the \count0 of the pages still to come could tell that none of
// them is chosen when the choice itself cannot: a list names pages by
// \count0, which may come again later.
bool LaterPagesWanted();

// Takes the \count0 of every page after those met, in file order, and
// works out which page is the last one chosen. ForgetPages drops that
// again (the pages met turned out not to be those given).
void KnowLaterPages(const std::vector<int32_t>& count0s);
void ForgetPages();

// Whether it is certain that no page after those met is chosen: the page
// of -l was met, or the list names positions only and the largest has been
// passed.
bool NoLaterPageChosen();

// Whether the pages given to KnowLaterPages hold no chosen page after those met.
bool NoLaterKnownPageChosen();

}  // namespace pass1
