// The line a preview run prints on standard output, a piece per page, as
// preview tools read it: "[1 depth=3 height=10 width=42] [2 (7)] ".
#pragma once

#include <cstdint>
#include <string>

#include "frontend/dvipng_options.h"

namespace frontend {

// What one page's report tells.
struct PageReportFacts {
  int64_t place = 1;    // the page's place in the document, from 1
  int32_t count0 = 1;   // its \count0
  int64_t depth = 0, height = 0, width = 0;
  bool rendered = true;  // false: -picky dropped it
};

// Which parts the options ask for.
struct ReportChoice {
  bool depth = false, height = false, width = false;
  bool dvinum = false;  // the page named by \count0
  bool quiet = false;   // the fields alone, no brackets
};

ReportChoice ReportChoiceOf(const PreviewOptions& options);

// One page's piece: "[N" (N the \count0 with --dvinum), " (C)" when the
// \count0 C is not the place N, " depth=D height=H width=W" with only the
// asked fields in that order, "(page not rendered)" for a dropped page,
// then "] ". Quiet: the fields alone, each after a blank.
std::string PageReport(const PageReportFacts& facts, const ReportChoice& choice);

// What follows the last page's piece: a line break, unless quiet (which
// ends as it goes, as dvipng does) or no page was reported.
std::string ReportsEnd(const ReportChoice& choice, bool anyPage);

}  // namespace frontend
