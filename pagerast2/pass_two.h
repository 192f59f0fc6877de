// The second pass: state shared by the stream reader, the band painter and
// the grey reduction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/device.h"
#include "figures/figure_cache.h"
#include "pagerast2/image_output.h"
#include "pagerast2/page_task.h"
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
  int threads;            // -j: pages painted at once
  int noFontList;         // -F: no font list (progress marks and warnings stay)
  int noGhostscript;      // -G: PostScript figures are not drawn (each is warned of)
  int reportFd = -1;      // -R: the descriptor told of each page written, or -1
  int zlibLevel = -1;     // -z: PNG files compressed by zlib at this level, or -1 for our own deflater
  bool hintOnPixels = false;  // -P: outline glyphs hinted on the output pixels' grid (pagerast1 -C -Q's boxes)
};

// The colours pages are painted in (PNG files): -f, -b and -g.
struct ColourChoice {
  enum class Background {
    kColour,            // opaque, of `background`
    kTransparentInk,    // -b Transparent: each pixel the ink's colour, its coverage the alpha
    kTransparentWhite,  // -b transparent: on white, then every white pixel fully transparent
  };
  uint32_t ink = 0x000000;          // 0xRRGGBB of objects no colour special coloured
  Background kind = Background::kColour;
  uint32_t background = 0xFFFFFF;   // 0xRRGGBB, for kColour
  double gamma = 1.0;               // coverage c is painted as 1 - (1 - c)^gamma
  // -E: a pixel's coverage is its inked dots over its x * y dots (a wholly
  // inked pixel solid), not its grey value of inked dots times
  // greyFactor; PNG files only.
  bool exactCoverage = false;
  // -T: every page's PNG file is RGB (RGBA with alpha), never grey or a
  // palette.
  bool trueColour = false;
  // Black ink on white at gamma 1: grey pages are painted grey, as ever.
  bool IsPlain() const {
    return ink == 0x000000 && kind == Background::kColour && background == 0xFFFFFF && gamma == 1.0 && !trueColour;
  }
};

// The narrowest band row: every column of a version 2 stream fits it, 319
// bytes, 2552 dots. A wider page's band row holds its column limit
// (BandWidthFor).
constexpr int BandRowBytes = (pagestream::NarrowPageColumns + 7) / 8;
constexpr int BandStride = (BandRowBytes + 7) / 8 * 8;  // row stride in memory, a whole number of words
constexpr int DefaultBandRows = 600;
// The band row of the widest page of any stream.
constexpr int MaxBandRowBytes = (pagestream::MaxPageColumns + 7) / 8;
constexpr int MaxBandStride = (MaxBandRowBytes + 7) / 8 * 8;
constexpr int MaxBandWords = MaxBandStride / 8;

// A band row's size for a page whose columns lie below columnLimit: its
// bytes (never fewer than BandRowBytes), its stride in memory (whole
// words), and the words each bit of a row's ink mask stands for (1 <<
// inkShift: a row of up to 64 words has a bit a word).
struct BandWidth {
  int rowBytes = BandRowBytes;
  int stride = BandStride;
  int inkShift = 0;
};
constexpr BandWidth BandWidthFor(int32_t columnLimit) {
  BandWidth w;
  const int bytes = static_cast<int>((int64_t{columnLimit} + 7) / 8);
  if (bytes > w.rowBytes) w.rowBytes = bytes;
  w.stride = (w.rowBytes + 7) / 8 * 8;
  while ((w.stride / 8 + (1 << w.inkShift) - 1) >> w.inkShift > 64) ++w.inkShift;
  return w;
}
static_assert(BandWidthFor(pagestream::NarrowPageColumns).stride == BandStride &&
              BandWidthFor(pagestream::NarrowPageColumns).inkShift == 0);
static_assert(BandWidthFor(20400).rowBytes == 2550 && BandWidthFor(20400).inkShift == 3);
static_assert(BandWidthFor(pagestream::MaxPageColumns).stride == MaxBandStride);

// Run-wide values taken from the command line and the page stream.
struct PassTwoState {
  PassTwoSettings settings;
  FILE* input;
  int landscape;
  int wantedRotation;
  Device device;           // the resolution the stream's pages were drawn at
  int streamVersion;       // of the stream's header
  int32_t columnLimit;     // every column of the stream lies below it
  Font* streamFonts[pagestream::MaxFonts];
  int fontCount;
  // The head's page: the size of every page without a window of its own,
  // and the largest a page's window may be.
  PageGeometry page;
  int greyFactor;
  FILE* output;            // the RLE images' stream
  char** argv;             // the command line (the RLE header names the program)
  int64_t pagesRead;       // pages whose records the page reader took whole
  int64_t pagesWritten;    // images handed to the destination
  bool paintsColour;       // pages in colour are painted in colour (PNG files), not grey
  ColourChoice colour;     // -f, -b and -g
  // The run's decoded figures: made by the page reader at the run's first
  // figure, and shared with the painters through the pages' figures.
  std::unique_ptr<figures::FigureCache> figureCache;
};

extern PassTwoState Pass2;

// The program's entry: options, stream header, fonts, image header, pages.
int Main(int argc, char** argv);

// Page reader (one thread, in page order): reads the next page's records
// into task, taking every decision that depends on the pages before.
// kEnd: the stream ended after a whole page (task may hold trace notes
// still). A fatal problem never returns: see StartPageReader.
enum class ReadResult { kPage, kEnd };
ReadResult ReadPage(PageTask& task);
// Starts the records after the stream head. onFail is called when the
// reading of a page meets a fatal problem, with that task (its failStatus
// set, its last note the message); it must not return.
void StartPageReader(void (*onFail)(PageTask& task));

// Band painter (any thread, each with its band): paints a task's records,
// emits its notes into its log and ends its image into task.image.
void PaintPage(PageTask& task);

// Colour painter (any thread): whether the task is painted in colour, and
// its painting: the notes into its log, the image into task.image. See
// colour_painter.h.
bool PaintsInColour(const PageTask& task);
void PaintColourPage(PageTask& task);
// Adds a painting-trace line to the log of the page being painted.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AdvanceRows(int32_t n);
void FlushBand();
void PaintGlyph(const uint8_t* raster, int32_t height, int32_t width);
void PaintRule(const pagestream::Rule& rule);

// Band output. WriteBandRows hands the band rows first to last (wrapping
// round the band) to the grey reduction and clears them; SkipBlankRows
// hands it n blank rows; FinishImage ends the page's image.
void WriteBandRows(int first, int last);
void SkipBlankRows(int n);
void FinishImage();
// Sends the images of the calling thread into bytes from now on.
void SetImageBytes(std::vector<uint8_t>* bytes);

// Sets up the calling thread's band, image writer and grey reduction for
// the run's factors and the head's page.
void PrepareBand();
// Makes the calling thread's band, grey reduction and image writer those
// of a page of this geometry (nothing to do for one of the size before).
void PreparePage(const PageGeometry& geometry);
// Restarts the grey reduction for a new page.
void ResetPageOutput();
// The image writer of the calling thread (after PrepareBand).
ImageOutput* ThreadImageOutput();

// The pipeline: pages read in order, painted on up to settings.threads
// threads, written in order to the image destination. Returns the number
// of pages written.
int64_t RenderPages(ImageDestination* destination);

// Give back the band, forget the grey reduction and the warnings given, so
// that a fuzzing harness can run the pass again in the same process.
void ResetPainter();
void ResetGreyOutput();
void ResetPageReader();
void ResetPipeline();

}  // namespace pass2
