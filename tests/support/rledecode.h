// A strict reader of RLE image files (magic bytes 52 CC), used by the tests
// to check what our writer produces. It is written from the published format
// alone and shares no code with the writer, so a misunderstanding of the
// format in one does not hide in the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rledecode {

// Header flag bits.
constexpr int kClearFirst = 1;
constexpr int kNoBackground = 2;
constexpr int kAlpha = 4;
constexpr int kComments = 8;

// The decoder refuses files whose images together hold more pixels than
// this, so a corrupt size cannot make it allocate without bound.
constexpr int64_t kMaxTotalPixels = int64_t{1} << 27;

struct Image {
  int xpos = 0, ypos = 0, xlen = 0, ylen = 0;
  int flags = 0;
  int ncolors = 0;
  int ncmap = 0, cmaplen = 0;
  std::vector<uint16_t> cmap;         // ncmap * 2^cmaplen words, as stored
  std::vector<std::string> comments;  // without their NUL terminators
  std::vector<uint8_t> background;    // one per colour channel; empty with kNoBackground
  // Planes of xlen*ylen values, row-major, row 0 = the bottom row (ypos).
  std::vector<uint8_t> grey, alpha;
  std::vector<std::vector<uint8_t>> extra;  // colour channels 1..ncolors-1

  // Values at column x, row y counted from the image's bottom-left corner
  // (not from xpos/ypos). Outside the image: the background, alpha 0.
  uint8_t Grey(int x, int y) const;
  uint8_t Alpha(int x, int y) const;
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < xlen && y < ylen; }
};

struct Result {
  bool ok = false;
  std::string error;  // "byte N (image K): what went wrong" when !ok
  std::vector<Image> images;  // the images decoded completely before any error
};

// Decodes every image of a file. The file must hold at least one image and
// end exactly after the last end-of-image operation.
Result DecodeAll(const std::string& bytes);

// A region of the image as ASCII art for failure messages, top row first.
// Each pixel: '.' for 0, '#' for 255, else the hex digit of its high nibble
// ('0' for 1..15). With showAlpha the alpha plane is drawn instead of grey.
// w or h < 0 means up to the image's edge.
std::string Describe(const Image& image, int x0 = 0, int y0 = 0, int w = -1, int h = -1,
                     bool showAlpha = false);

}  // namespace rledecode
