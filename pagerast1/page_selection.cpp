// Choosing the pages to write, as dvips does: a page is given by its
// \count0 ("5", "-3") or by its position in the file ("=5", counting from
// 1); a list is ranges separated by commas ("1-3,7,=10-", "-3--1").
#include "pagerast1/page_selection.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace pass1 {

namespace {

struct Page {
  bool byPosition = false;
  int64_t value = 0;
};

struct Range {
  bool byPosition = false;
  int64_t low = INT64_MIN, high = INT64_MAX;
};

// Ranges one list may hold; a longer list is no list a user types.
constexpr size_t kMaxRanges = 1000;

bool haveFirst = false, haveLast = false;
Page first, last;
std::vector<Range> ranges;

// How far the choice has gone: the same steps serve the run and the look
// ahead over pages known from the file's page list.
struct Progress {
  bool started = false, finished = false;
  int64_t position = 0;  // of the current page, from 1
};

Progress run;
int64_t selected = 0;
// The position of the last page chosen, when the \count0 of every later
// page is known (KnowLaterPages).
int64_t lastChosen = 0;
bool lastKnown = false;

// A whole number (optionally signed) at text, moving it past; false for
// none or one beyond the 32-bit range.
bool Number(const char*& text, int64_t& value) {
  const char* p = text;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = v;
  text = end;
  return true;
}

bool ParsePage(const char* text, Page& page, std::string& reason) {
  page.byPosition = *text == '=';
  if (page.byPosition) ++text;
  if (!Number(text, page.value) || *text != '\0' || (page.byPosition && page.value < 1)) {
    reason = "not a page (a \\count0 such as 5 or -2, or =N for the Nth page)";
    return false;
  }
  return true;
}

bool Matches(const Progress& at, bool byPosition, int64_t value, int32_t count0) {
  return byPosition ? value == at.position : value == count0;
}

// The choice for the next page, whose \count0 is given.
bool Chosen(Progress& at, int32_t count0) {
  ++at.position;
  if (at.finished) return false;
  if (!at.started) at.started = !haveFirst || Matches(at, first.byPosition, first.value, count0);
  if (!at.started) return false;
  if (haveLast && Matches(at, last.byPosition, last.value, count0)) at.finished = true;
  if (ranges.empty()) return true;
  for (const Range& r : ranges) {
    int64_t v = r.byPosition ? at.position : count0;
    if (v >= r.low && v <= r.high) return true;
  }
  return false;
}

}  // namespace

bool SetFirstPage(const char* text, std::string& reason) { return haveFirst = ParsePage(text, first, reason); }

bool SetLastPage(const char* text, std::string& reason) { return haveLast = ParsePage(text, last, reason); }

bool SetPageList(const char* text, std::string& reason) {
  reason = "not a list of pages (such as 1-3,7 or =2-)";
  const char* p = text;
  for (;;) {
    Range r;
    r.byPosition = *p == '=';
    if (r.byPosition) ++p;
    // "a", "a-b" or "a-"; a and b may be negative ("-3--1").
    if (!Number(p, r.low)) return false;
    r.high = r.low;
    if (*p == '-') {
      ++p;
      r.high = INT64_MAX;
      if (*p != ',' && *p != '\0' && !Number(p, r.high)) return false;
    }
    if (r.low > r.high || ranges.size() >= kMaxRanges) return false;
    ranges.push_back(r);
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

bool SelectPage(int32_t count0) {
  const bool chosen = Chosen(run, count0);
  if (chosen) ++selected;
  return chosen;
}

bool PagesChosen() { return haveFirst || haveLast || !ranges.empty(); }

int64_t PagesSelected() { return selected; }

int64_t PagesSeen() { return run.position; }

bool LaterPagesWanted() {
  if (run.finished || lastKnown) return false;
  for (const Range& r : ranges)
    if (!r.byPosition) return true;
  return false;
}

void KnowLaterPages(const std::vector<int32_t>& count0s) {
  Progress ahead = run;
  lastChosen = run.position;
  for (int32_t count0 : count0s)
    if (Chosen(ahead, count0)) lastChosen = ahead.position;
  lastKnown = true;
}

void ForgetPages() { lastKnown = false; }

bool NoLaterKnownPageChosen() { return lastKnown && run.position >= lastChosen; }

bool NoLaterPageChosen() {
  if (!PagesChosen()) return false;
  if (run.finished) return true;
  // Pages by position alone end at the largest position asked for.
  if (ranges.empty()) return false;
  int64_t highest = 0;
  for (const Range& r : ranges) {
    if (!r.byPosition) return false;
    if (r.high > highest) highest = r.high;
  }
  return run.position >= highest;
}

void ResetPageSelection() {
  haveFirst = haveLast = false;
  ranges.clear();
  run = Progress{};
  selected = 0;
  lastChosen = 0;
  lastKnown = false;
}

}  // namespace pass1
