// One DVI file's previews: both passes run with the page cut to its
// preview, and each page's file moved to its name and its report printed
// on standard output as soon as the page is done, in page order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frontend/dvipng_options.h"

namespace frontend {

// How a file's run ended.
struct PreviewRunEnding {
  int status = 0;       // 1: a pass failed, a page was dropped (-picky) or a warning stopped it (--strict)
  bool stopped = false; // a stop signal ended it
};

// The file a page is written to, by its number (its place, or its
// \count0 with --dvinum).
using PageFileNamer = std::function<std::string(long number)>;

// What a command adds to the passes' command lines beyond the options.
struct PassExtras {
  std::vector<std::string> one, two;
};

// Renders the previews of one file of the options (a file name, or "-"
// for standard input) into the files `nameOf` gives, printing the reports
// of its pages and the line break after the last.
PreviewRunEnding RenderPreviews(const PreviewOptions& options, const std::string& file, const PageFileNamer& nameOf,
                                const PassExtras& extras = {});

}  // namespace frontend
