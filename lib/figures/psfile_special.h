// The figure special dvips reads and graphicx's dvips driver writes:
//
//   PSfile="fig.eps" llx=10 lly=20 urx=110 ury=70 rwi=850 [rhi=425] [clip]
//
// the file's name (in quotes, or up to the first blank as epsf.tex writes
// it), the part of the figure's own coordinates to show in big points
// (llx lly urx ury), and the wanted width and height in tenths of a big
// point (rwi rhi). dvips's other keys (hoffset voffset in bp, hscale
// vscale in per cent, angle in degrees, hsize vsize) are read too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace figures {

struct PsFileSpecial {
  std::string file;                           // as the document names it
  double llx = 0, lly = 0, urx = 0, ury = 0;  // bp, urx > llx and ury > lly
  double rwi = 0, rhi = 0;                    // tenths of bp; 0 when not given
  double hoffset = 0, voffset = 0;            // bp
  double hscale = 100, vscale = 100;          // per cent
  double angle = 0;                           // degrees, counterclockwise
  double hsize = 0, vsize = 0;                // bp; 0 when not given
  bool clip = false;
};

// Whether the special is one of these (its text starts with "PSfile=" in
// any case, after blanks).
bool IsPsFileSpecial(std::string_view text);

// Reads the special's text into out; false, with a one-line reason, when
// it is not one dvips would draw: no file name, a name that is a command
// (dvips runs a name starting with "`"), a key it does not know, a number
// it cannot read, no box or an empty one, a size or scale of zero or less.
bool ReadPsFileSpecial(std::string_view text, PsFileSpecial& out, std::string& reason);

// The figure's box in bp, from the special's place (x right, y up), as
// dvips places it: with rwi or rhi, the box llx lly urx ury is scaled to
// that size with its lower left corner at the place (one of them alone
// keeps the box's proportions); with neither, the figure's own
// coordinates are the place's. Then hscale and vscale, and the offsets.
// The angle is not applied.
struct BpBox {
  double left, bottom, right, top;
};
BpBox FigureBoxFromPlace(const PsFileSpecial& special);

}  // namespace figures
