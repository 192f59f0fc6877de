// The command line that preview tools (Sphinx, matplotlib, Org, AUCTeX,
// LyX, Anki, IPython, SymPy, Zim, texvc) write for dvipng, read into one
// options record: one or two leading dashes, a value glued to its option
// (-D120, -Ttight) or in the next word, a switch turned off by a trailing
// 0 (--depth0), options before or after the file names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/resolution.h"
#include "preview/crop.h"

namespace frontend {

// Whose defaults and messages: pagerast-dvipng's (100 pixels per inch,
// -T bbox, files FILE%d.png, an unknown option a warning) or pagerast's
// own (60 pixels per inch, whole pages, files FILE-N.png, an unknown
// option an error).
enum class PreviewFlavour { Dvipng, Pagerast };

using preview::CropKind;

struct PreviewOptions {
  std::vector<std::string> files;  // in the order given, ".dvi" added where missing; "-" is standard input
  ResolutionChoice resolution;     // -D, -Q
  CropKind crop = CropKind::Bbox;  // -T
  double windowWidth = 0, windowHeight = 0;  // -T W,H, in inches
  double offsetX = 0, offsetY = 0;           // -O x,y: where the origin lies in the window, in inches
  bool depth = false, height = false, width = false;  // --depth, --height, --width: in the page's report
  bool dvinum = false;                                // --dvinum: pages named and reported by \count0
  bool quiet = false;                                 // -q
  std::string output;                                 // -o NAME, or empty for the default
  std::string first, last, pages;                     // -p, -l, -pp as given
  bool picky = false;                                 // -picky: a page with a warning is not written
  bool strict = false;                                // --strict: the first warning ends the run
  std::optional<bool> freetype;                       // --freetype, --freetype0: outlines or PK
  std::string mode;                                   // --mode: METAFONT mode, or empty
  int baseDpi = 0;                                    // --bdpi, or 0
  bool makeFonts = true;                              // -M: no mktexpk
  int compression = -1;                               // -z 0..9, or -1 for our own deflater
  bool truecolor = false;                             // --truecolor: always RGB(A)
  double gamma = 0;                                   // --gamma, or 0 when not given
  std::string foreground, background;                 // -fg, -bg as given
  int borderWidth = 0;                                // -bd N
  std::string borderColour;                           // -bd SPEC
  bool ghostscript = true;                            // --noghostscript turns it off
  bool follow = false;                                // --follow: read the DVI as it grows
  bool batch = false;                                 // --batch: argument lists on standard input
  bool version = false;                               // --version, -version
  bool help = false;                                  // --help
};

// The options before any word of the command line.
PreviewOptions DefaultPreviewOptions(PreviewFlavour flavour);

// Reads the words after the program's name (or of one --batch line) into
// `options`, which holds the flavour's defaults. Warnings (an unknown option, a
// length with no unit) go to `warnings`, one line each without the
// program's name, and the reading goes on; false, with a one-line reason,
// for a value that cannot be read, an option without its value, --gif,
// and (for pagerast's flavour) an unknown option.
bool ReadPreviewCommandLine(const std::vector<std::string>& words, PreviewFlavour flavour, PreviewOptions& options,
                            std::vector<std::string>& warnings, std::string& reason);

}  // namespace frontend
