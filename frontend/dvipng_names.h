// The files a preview run writes: -o NAME, where %d or %0Nd (N from 1 to
// 9) is the page's number and %f the DVI file's base name, or by default
// FILE%d.png in the current folder (pagerast's flavour: FILE-N.png).
#pragma once

#include <string>

#include "frontend/dvipng_options.h"

namespace frontend {

struct PreviewNames {
  std::string pattern;  // with %d, %0Nd, %f and %% still in it
  std::string base;     // the DVI file's name without its folder and .dvi
  bool numbered = false;  // whether the pattern holds the page's number

  // The file of the page whose number (its place, or \count0 with
  // --dvinum) is given. Without a number in the pattern every page is
  // written to the one name, as dvipng does.
  std::string FileName(long number) const;
};

// The base name of a DVI file as the command line gives it: "dir/x.dvi"
// is x; standard input ("-") is stdin.
std::string DviBaseName(const std::string& file);

// The names for one DVI file: from -o (empty: the flavour's default).
// False, with a one-line reason, for a %-sequence other than %d, %0Nd,
// %f and %%, or for more than one page number in the pattern.
bool ChoosePreviewNames(const std::string& option, const std::string& file, PreviewFlavour flavour,
                        PreviewNames& names, std::string& reason);

}  // namespace frontend
