// The image writer interface the second pass hands its grey rows to.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pass2 {

// What an image declares in its header. Every page's image has the same
// shape.
struct ImageShape {
  int columns;         // pixels across
  int rows;            // pixel rows
  int colourChannels;  // colour channels (1: grey)
  bool alpha;          // an alpha channel, equal to the grey value
};

// One image per page, rows bottom first: BeginImage, then WriteRow and
// SkipRows moving up from the bottom row, then EndImage. Rows not reached
// before EndImage, and pixels past the values a row carries, stay blank.
class ImageOutput {
 public:
  // Writes the header of a new image.
  virtual void BeginImage(const ImageShape& shape) = 0;
  // Writes the next row up: count grey values from column 0.
  virtual void WriteRow(const uint8_t* grey, int count) = 0;
  // Moves up n rows, leaving them blank.
  virtual void SkipRows(int n) = 0;
  // Ends the image.
  virtual void EndImage() = 0;

 protected:
  ~ImageOutput() = default;
};

// The RLE writer, writing on out; argv[0] names the program in the header
// record. There is one in the process: a second call starts it afresh.
ImageOutput* RleImageOutput(FILE* out, char** argv);

// PNG files, one per page, named PREFIX-1.png, PREFIX-2.png, ...: grey,
// ink dark on white, byte for byte as pagerast-png writes them. There is
// one in the process: a second call starts it afresh.
ImageOutput* PngImageOutput(const char* prefix);

}  // namespace pass2
