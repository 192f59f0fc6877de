// Which pages the first pass writes: -p and -l (where to start and stop,
// by \count0 or, with "=", by position) and -P (a list of pages). Pages
// left out are passed over without a word.
#pragma once

#include <cstdint>
#include <string>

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

// Whether any option chose pages, and how many pages were chosen so far;
// ResetPageSelection, for tests, forgets them.
bool PagesChosen();
int64_t PagesSelected();
void ResetPageSelection();

}  // namespace pass1
