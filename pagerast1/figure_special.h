// Figures placed by PSfile= specials (graphicx's dvips driver, epsf.tex):
// each is found, measured in dots and kept with its page until the page's
// records are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pass1 {

// Acts on a PSfile= special of the page being written at the current
// position: the figure joins the page, or one warning names it and says
// why it is not drawn.
void DoFigureSpecial(std::string_view text);

// Raw PostScript that turns what follows (graphicx's rotations, a "ps:"
// special with "rotate" in it) is not followed: a warning says that what
// it turns is drawn unrotated.
bool IsRotatingPostScript(std::string_view text);
void WarnUnrotated();

// The folder figures are looked for in first: the DVI file's ("" for the
// working folder).
std::string FolderOf(const char* dviName);

// Writes the extension records of the page's figures, their boxes moved
// `left` dots left and `top` dots up, and forgets them. A figure whose
// moved box the record cannot hold is left out.
void WritePageFigures(int64_t left = 0, int64_t top = 0);

}  // namespace pass1
