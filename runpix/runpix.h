// Our RLE image writer: writes the run-length image format (files begin
// with the bytes 0x52 0xCC), one image per rle_put_setup ... rle_puteof.
//
// Rows are written bottom first: the first row after rle_put_setup is row
// ymin, and every rle_putrow or rle_skiprow moves up. Rows never written
// stay background.
#pragma once

#include <cstdio>

using rle_pixel = unsigned char;

// Channel number of the alpha channel in a channel array and in the mask.
constexpr int RLE_ALPHA = -1;
constexpr int RLE_MAX_COMMENTS = 8;

struct rle_hdr {
  FILE* rle_file;        // output stream; stdout by default
  int ncolors;           // colour channels (we write 1)
  int alpha;             // nonzero: an alpha channel is present
  int xmin, xmax;        // first and last column
  int ymin, ymax;        // first and last row
  int background;        // 0: no background written; 2: bg_color written
  int bg_color[4];       // background values when background is 2
  unsigned char channelMask[33];  // bit c+1 set: channel c is written (bit 0 is alpha)
  int ncomments;
  const char* comments[RLE_MAX_COMMENTS];  // "Name=value" texts
  const char* cmd;       // command name
  const char* file_name; // input file name, or null
  int img_num;
  // Writer state: the row the next rle_putrow fills, relative to ymin, and
  // the row the reader's cursor stands on (the last row written, for
  // skip-lines). Blank rows between them are written lazily as one skip.
  int nextRow;
  int writtenRow;
  int open;  // an image header was written and not yet ended
  // The image size declared in the header just written: pixels at or past
  // imageWidth and rows at or past imageHeight are never written.
  int imageWidth;
  int imageHeight;
};

// Sets a channel's bit in the mask (RLE_ALPHA for alpha). Channels outside
// RLE_ALPHA..254 are ignored. The default header selects every colour
// channel but not alpha.
void rle_set_channel(rle_hdr* hdr, int channel);
bool rle_channel_set(const rle_hdr* hdr, int channel);

// A default header: stdout, one colour channel, no alpha, no background
// written, no comments, columns and rows 0..0.
// With a header given, fills that one and returns it; with null, returns a
// static default record the caller may copy.
rle_hdr* rle_hdr_init(rle_hdr* hdr);

// The last component of argv[0].
const char* cmd_name(char** argv);

// Records the command and file names and the image number.
void rle_names(rle_hdr* hdr, const char* cmd, const char* file, int img_num);

// Adds a "Name=value" comment (kept by pointer). A comment with the same
// name replaces the old one; beyond RLE_MAX_COMMENTS comments are dropped.
void rle_putcom(const char* comment, rle_hdr* hdr);

// Writes an image header and starts a new image at row ymin. An image still
// open is ended first. Without an output stream nothing is ever written.
void rle_put_setup(rle_hdr* hdr);

// Writes one row of rowlen values starting at column xmin. rows[c] is
// channel c; rows[-1] is the alpha channel when hdr->alpha is set. Values
// past xmax, and rows past ymax, are dropped; an all-zero row costs nothing
// until the next row with data.
void rle_putrow(rle_pixel** rows, int rowlen, rle_hdr* hdr);

// Advances the image by n blank rows.
void rle_skiprow(rle_hdr* hdr, int n);

// Ends the image; rows not yet written stay blank.
void rle_puteof(rle_hdr* hdr);
