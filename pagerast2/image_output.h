// The image writer interface the second pass hands its grey rows to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pass2 {

// What an image declares in its header. Every page's image has the same
// shape.
struct ImageShape {
  int columns;         // pixels across
  int rows;            // pixel rows
  int colourChannels;  // colour channels (1: grey)
  bool alpha;          // an alpha channel, equal to the grey value
  int dotsPerInch;     // the resolution the page was drawn at
  int xFactor, yFactor;  // dots a pixel across and down (the PNG files' pHYs)
};

// The comments every image carries: in the RLE header, and as the PNG
// files' text chunks, so that both ways to a PNG give the same file.
inline constexpr const char* kCreatorComment = "Creator=PAGERAST";
// "Note=Created from DVI file at 300 dots/inch" for a page drawn at 300.
inline std::string ResolutionComment(int dotsPerInch) {
  return "Note=Created from DVI file at " + std::to_string(dotsPerInch) + " dots/inch";
}

// One image per page, rows bottom first: BeginImage, then WriteRow and
// SkipRows moving up from the bottom row, then EndImage. Rows not reached
// before EndImage, and pixels past the values a row carries, stay blank.
// Each painting thread has an image writer of its own; the encoded bytes
// of its images are appended to the vector given by SetBytes, and are all
// there once EndImage returns.
class ImageOutput {
 public:
  // Where the bytes of the images from now on go.
  virtual void SetBytes(std::vector<uint8_t>* bytes) = 0;
  // Starts a new image.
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

// An image output that also takes rows of dots, one dot a pixel, as the
// band holds them: at full resolution a row's bits go to the image as they
// are, with no grey values in between.
class DotImageOutput : public ImageOutput {
 public:
  // Writes the next row up from dots: pixel x (x < count) has ink when bit
  // x is set, counting from the most significant bit of the first byte.
  // Only the 8-byte words [firstWord, endWord) are read; every other word
  // is taken as blank. Bits from count on are not looked at.
  virtual void WriteDots(const uint8_t* dots, int firstWord, int endWord, int count) = 0;

 protected:
  ~DotImageOutput() = default;
};

// The RLE writer of the calling thread; argv[0] names the program in the
// header record. A second call on a thread starts it afresh.
ImageOutput* RleImageOutput(char** argv);

// The PNG encoder of the calling thread: grey of the fewest bits the
// page's values allow, ink dark on white, the file pagerast-png writes.
// A second call on a thread starts it afresh.
ImageOutput* PngImageOutput();
// The same encoder for black and white pages (every grey value 0 or 255:
// full resolution), held as the 1-bit rows of their files and written
// from dots or from grey values alike; the same files.
DotImageOutput* PngDotImageOutput();

// Where the encoded images go, one after another in page order, from one
// thread.
class ImageDestination {
 public:
  // Writes the next image; false with the whole message in error when it
  // cannot.
  virtual bool Write(const std::vector<uint8_t>& bytes, std::string& error) = 0;

 protected:
  ~ImageDestination() = default;
};

// RLE images one after another on out: a write the system refuses ends the
// run at that page, with its reason; what stays buffered is checked when
// out is flushed at the end.
ImageDestination* RleDestination(FILE* out);
// PNG files PREFIX-1.png, PREFIX-2.png, ...
ImageDestination* PngDestination(const char* prefix);

}  // namespace pass2
