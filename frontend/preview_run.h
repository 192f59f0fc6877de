// One DVI file's previews: both passes run with the page cut to its
// preview, and each page's file moved to its name and its report printed
// on standard output as soon as the page is done, in page order.
#pragma once

#include <string>

#include "frontend/dvipng_options.h"

namespace frontend {

// How a file's run ended.
struct PreviewRunEnding {
  int status = 0;       // 1: a pass failed, a page was dropped (-picky) or a warning stopped it (--strict)
  bool stopped = false; // a stop signal ended it
};

// Renders the previews of one file of the options (a file name, or "-"
// for standard input), printing the reports of its pages and the line
// break after the last.
PreviewRunEnding RenderPreviews(const PreviewOptions& options, const std::string& file);

}  // namespace frontend
