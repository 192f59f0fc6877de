// The first pass: settings, page geometry, fonts, the page interpreter,
// the page object list and the page stream writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdio>

#include "base/device.h"
#include "pagestream/format.h"
#include "preview/crop.h"

struct Font;
struct Glyph;
struct VfFile;

namespace pass1 {

// The least left margin of a centred page, in inches.
constexpr double MinCentredMargin = 0.05;
constexpr int32_t InitialObjects = 4000;

struct PassOneSettings {
  int32_t centre;
  int32_t landscape;
  int32_t silent;
  int32_t debug;
  // -S: specials that change nothing on the image pass silently, every
  // other ignored one is named with its page, and every message starts on
  // a line of its own.
  int32_t nameSpecials = 0;
  // -L: the descriptor that hears each written page's place in the file,
  // or -1.
  int32_t pagePlaceFd = -1;
  // -e: a page wider than the paper (or, turned, higher than it is wide)
  // widens the paper to the page and its margins instead of being cut. The
  // stream's head then waits for the postamble (WriteHeadForPage).
  int32_t extendPaper = 0;
  bool headWritten = false;
  // The font description the stream's head carries.
  const char* fontDesc = "";
  // What the pages are drawn for: resolution, paper and margins.
  Device device = DefaultDevice;
  // The folder figures are looked for in first: the DVI file's.
  std::string figureFolder = "";
  // -C: every page is cut to its preview, the part of it `crop` says (in
  // output pixels), and painted at a size of its own.
  bool cropping = false;
  preview::CropChoice crop = {};
  // -Q: dots an output pixel has across and down.
  int32_t pixelDots = 1;
  // -R: the descriptor that hears each written page's report, or -1.
  int32_t pageReportFd = -1;
  // preview.sty's header special that turns its tightpage boxes on was met.
  bool tightpageHeaderSeen = false;
};

struct PageGeometry {
  // The paper's sides in dots; no column of the stream lies at or beyond
  // paperColumns.
  int32_t paperColumns = PaperColumns(DefaultDevice);
  int32_t paperRows = PaperRows(DefaultDevice);
  int32_t contentHeight;
  int32_t contentWidth;
  int32_t leftMargin;
  int32_t topMargin;
  int32_t bottomMargin;
  int32_t pageRows;
  int32_t pageColumns;
};

extern PassOneSettings Settings;
extern PageGeometry Geometry;
extern int32_t fontCount;  // font records written so far

// The whole program: start-up, fonts, geometry and every page. Returns the
// exit status (0); every failure ends the process itself.
int Main(int argc, char** argv);

// The FontLoader handed to ReadDviInfo: finds the font, writes its record
// (and before the first one the conversion block) and loads its metrics.
Font* DefineStreamFont(const char* name, int32_t scaledSize, int32_t designSize);

// A virtual font as the first pass holds it: the VF file's packets, its
// local fonts loaded at the sizes the VF gives them, its size and the
// glyphs of its TFM file, whose widths its characters advance by. The
// Font the DVI file's number stands for is that TFM font with its glyphs
// moved here (an empty range: its characters leave the page path at
// once), marked by a negative clientIndex.
struct VirtualFont {
  const Font* vf;          // the font the "vf" type opened; it holds the file
  const VfFile* file;
  const char* path;        // of the VF file
  int32_t scaledSize;      // DVI units; packet dimensions are scaled by it
  Font** localFonts;       // one per font definition of the file, in its order
  int32_t stackNeed;       // stack entries a packet may push, nested packets included
  Glyph** glyphs;          // the TFM font's, with their pixel widths
  int32_t minCode, endCode;
};

// Virtual fonts nest at most this deep (a VF whose local font is a VF ...).
constexpr int32_t MaxVirtualDepth = 10;

// Loads a font the DVI file or a virtual font defines: a real font becomes
// a stream font; a virtual font is loaded with its local fonts, which
// become stream fonts (shared when a name and size recur), and its own
// metrics, and makes room on the DVI stack for its packets. Null when a
// font is missing (reported). Every other failure ends the run.
Font* LoadDocumentFont(const char* name, int32_t scaledSize, int32_t designSize);

// The virtual font a Font stands for, or null for a stream font.
const VirtualFont* VirtualFontOf(const Font* font);

// Forgets the virtual and local fonts of a run; for tests.
void ResetVirtualFonts();

// Ends the run when the stream has no room for another font, saying how
// many fonts the virtual fonts brought in.
void CheckFontRoom();

// Writes a real font's stream record and prepares its widths; unmade: its
// search had mktexpk fail to make its PK file.
void AddStreamFont(Font* font, const char* name, int32_t scaledSize, int32_t designSize,
                   const char* path, bool unmade = false);

// Sets pixelWidth of every valid glyph of the codes the stream carries.
void PreparePixelWidths(Font* font);

// The five numbers of the unit conversion: the device's resolution, the
// user's magnification and the postamble's.
pagestream::ConversionBlock StreamConversion(const Device& device);

// -e: the device with its paper widened to the page the postamble's sizes
// and Settings give, margins included, when that is wider than the paper
// (at most as wide as a stream's page may be); else the device itself.
Device PaperForPage(const Device& device);

// The stream's head (header byte and font description) for the device,
// once: with -e, after the postamble is read, for the paper widened to the
// page, so that its version and column limit hold the page.
void WriteHeadForPage();

// Computes Geometry from the postamble's sizes, the device's paper and
// Settings, reporting truncation; refuses a page the stream cannot carry.
// Writes nothing.
void ComputeGeometry(const Device& device);

// Moves the DVI start position to the page's origin.
void SetStartPosition();

// Interprets one page: 1 after its eop, 0 at the postamble.
int InterpretPage();

// Page handler and rule handler given to the DVI reader.
void BeginPage(const int32_t counts[10]);
// What BeginPage does for a page once it is chosen.
void BeginChosenPage(const int32_t counts[10]);
void AddRuleObjects(int32_t heightDots, int32_t widthDots);

// 0 for the codes the stream carries (0-255), else a warning naming the
// font and the page, and 1.
int CheckCharCode(const Font* font, int32_t code);

// Called for every character placed or tested against the page, with the
// dot position it is set at; null unless a test installs one.
using CharacterObserver = void (*)(const Font* font, int32_t code, int32_t hh, int32_t vv);
extern CharacterObserver ObserveCharacter;

// Resets per-run interpreter state (the first-page flag); for tests.
void ResetInterpreter();

}  // namespace pass1
