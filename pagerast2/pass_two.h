// The second pass: state shared by the stream reader, the band painter and
// the grey reduction.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pagerast2/image_output.h"
#include "pagestream/format.h"

struct Font;

namespace pass2 {

struct PassTwoSettings {
  int discard;  // -d: images go to the null device
  int silent;   // -s: no font list, no progress marks
  int tape;     // -t: counted, otherwise unused
  int debug;    // -D: 1 font lines, 2 painting trace, 3 every stream pair
  int xFactor;  // dots per output pixel across
  int yFactor;  // dots per output pixel down
  const char* pngPrefix;  // -o: PNG files PREFIX-N.png instead of RLE images, or null
};

constexpr int BandRowBytes = 319;  // 2552 dot columns
constexpr int BandStride = 320;    // row stride in memory, a whole number of words
constexpr int DefaultBandRows = 600;

// Run-wide values taken from the command line and the page stream.
struct PassTwoState {
  PassTwoSettings settings;
  FILE* input;
  int landscape;
  int wantedRotation;
  Font* streamFonts[pagestream::MaxFonts];
  int fontCount;
  int32_t pageRows;
  int32_t pageColumns;
  int outputWidth;
  int greyFactor;
  FILE* output;            // the images' stream
  ImageOutput* image;      // the image writer on it
  ImageShape imageShape;   // what every page's image declares
  int currentColumn;  // column of the object being painted
  int32_t rowsDone;   // page rows of the current page written or skipped
};

extern PassTwoState Pass2;

// The program's entry: options, stream header, fonts, image header, pages.
int Main(int argc, char** argv);

// Band painter.
void PaintPages();
void AdvanceRows(int32_t n);
void FlushBand();
void PaintGlyph(const uint8_t* raster, int32_t height, int32_t width);
void PaintRule(int32_t word);

// Band output. WriteBandRows hands the band rows first to last (wrapping
// round the band) to the grey reduction and clears them; SkipBlankRows
// hands it n blank rows; FinishImage ends the page's image.
void WriteBandRows(int first, int last);
void SkipBlankRows(int n);
void FinishImage();

// Sets up the band and the grey reduction for the run's factors and page width.
void PrepareBand();
// Restarts the grey reduction for a new page.
void ResetPageOutput();

// Give back the band, forget the grey reduction and the warnings given, so
// that a fuzzing harness can run the pass again in the same process.
void ResetPainter();
void ResetGreyOutput();

}  // namespace pass2
