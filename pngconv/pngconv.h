// The pagerast-png program: RLE images in, one PNG file per image out.
#pragma once

#include <string>

#include "pngconv/rle_reader.h"

namespace pngconv {

// The output prefix for an input file name: the name without a final
// ".rle", or "page" for standard input (empty name or "-").
std::string DefaultPrefix(const std::string& input);

// The prefix the files are named by: -o's value, or the default. An -o
// value that names a folder (it ends in "/", or is an existing folder)
// puts the default's last component in it.
std::string OutputPrefix(const std::string& option, const std::string& input);

// The dots per inch the image was drawn at, from the comment the second
// pass writes ("Note=Created from DVI file at 300 dots/inch"); 300, the
// default device's, without one.
int DrawnDotsPerInch(const RleImage& image);

// The whole program; returns the exit status (0, or 1 after a message).
int PngConvMain(int argc, char** argv);

}  // namespace pngconv
