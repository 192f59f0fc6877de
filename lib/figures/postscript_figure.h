// Drawing an EPS or PostScript figure with Ghostscript, run as a program
// of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "figures/raster.h"

namespace figures {

struct PostScriptRequest {
  std::string path;           // the figure's file, as FindFigureFile gives it
  double llx = 0, lly = 0, urx = 0, ury = 0;  // the part of its coordinates to draw, in bp
  int32_t width = 0, height = 0;  // the raster's size in pixels
  unsigned seconds = budget::FigureDrawSeconds;
  std::string program = "gs";  // Ghostscript's program
};

enum class PostScriptOutcome {
  kDrawn,
  kNoGhostscript,  // Ghostscript is not installed (or not on PATH)
  kFailed,         // it failed, or what it wrote is not the raster asked for
  kTooSlow,        // it did not finish within the seconds; it was ended
};

// Has Ghostscript draw the part llx lly urx ury of the figure's
// coordinates into a raster of width by height pixels (that part moved to
// the origin and scaled to fill it), with antialiased edges, and what it
// did not paint clear:
//
//   gs -dSAFER -dBATCH -dNOPAUSE -dQUIET -sstdout=%stderr -sDEVICE=pngalpha
//      -rXxY -gWxH -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile=-
//      -c "<</Install {-LLX -LLY translate}>> setpagedevice" -- PATH
//
// PATH is the last argument, after "--", so that Ghostscript takes it for
// the file to run and nothing else; a relative path is given as "./PATH"
// (never an option, nor one of Ghostscript's %device% names). The page
// comes back as a PNG file on a pipe, at most as large as the raster can
// need, and is decoded; a multi-page file gives its first page. The run
// goes through RunChild (its own process group, ended at the time limit).
// error says what went wrong, with the start of Ghostscript's own message.
PostScriptOutcome DrawPostScript(const PostScriptRequest& request, Raster& out, std::string& error);

// The arguments that run gives Ghostscript, argv[0] first.
std::vector<std::string> GhostscriptArguments(const PostScriptRequest& request);

}  // namespace figures
