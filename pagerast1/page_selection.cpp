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
bool started = false, finished = false;
int64_t position = 0;  // of the current page, from 1
int64_t selected = 0;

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

bool Matches(bool byPosition, int64_t value, int32_t count0) {
  return byPosition ? value == position : value == count0;
}

// The choice for the page at `position`.
bool Chosen(int32_t count0) {
  if (finished) return false;
  if (!started) started = !haveFirst || Matches(first.byPosition, first.value, count0);
  if (!started) return false;
  if (haveLast && Matches(last.byPosition, last.value, count0)) finished = true;
  if (ranges.empty()) return true;
  for (const Range& r : ranges) {
    int64_t v = r.byPosition ? position : count0;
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
  ++position;
  const bool chosen = Chosen(count0);
  if (chosen) ++selected;
  return chosen;
}

bool PagesChosen() { return haveFirst || haveLast || !ranges.empty(); }

int64_t PagesSelected() { return selected; }

void ResetPageSelection() {
  haveFirst = haveLast = started = finished = false;
  ranges.clear();
  position = selected = 0;
}

}  // namespace pass1
