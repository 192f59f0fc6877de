// Page reports on standard output.
#include "frontend/dvipng_report.h"

namespace frontend {

// Turns a page's facts into its piece of the report, with the parts picked from the options;
// nothing is kept between calls.
ReportChoice ReportChoiceOf(const PreviewOptions& o) { return {o.depth, o.height, o.width, o.dvinum, o.quiet}; }

std::string PageReport(const PageReportFacts& facts, const ReportChoice& choice) {
  std::string fields;
  if (choice.depth) fields += " depth=" + std::to_string(facts.depth);
  if (choice.height) fields += " height=" + std::to_string(facts.height);
  if (choice.width) fields += " width=" + std::to_string(facts.width);
  // Returns before the brackets and the dropped-page note, so a quiet report with no fields asked
  // for is an empty string.
  if (choice.quiet) return fields;
  std::string piece = "[";
  if (choice.dvinum) {
    piece += std::to_string(facts.count0);
  } else {
    piece += std::to_string(facts.place);
    // Place 2 with \count0 7 gives "[2 (7)] ".
    if (facts.count0 != facts.place) piece += " (" + std::to_string(facts.count0) + ")";
  }
  piece += fields;
  if (!facts.rendered) piece += "(page not rendered)";
  return piece + "] ";
}

std::string ReportsEnd(const ReportChoice& choice, bool anyPage) { return choice.quiet || !anyPage ? "" : "\n"; }

}  // namespace frontend
