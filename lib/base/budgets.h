// Limits on what one input may make the programs hold or do, with reasons.
//
// A file of under a megabyte can describe far more work than any real
// document: a 9-byte rule command covers a page, a 64-byte PK packet
// claims a glyph of 16384 by 16384 dots, a font definition at 2048pt
// gives boxes the size of the page. Each limit below sits well beyond
// what real documents reach, so that ordinary output never changes, and
// low enough that the programs stay within a few hundred megabytes and a
// few seconds whatever they are given. The man pages (LIMITS) list them.
#pragma once

#include <cstdint>

namespace budget {

// ---- pages -----------------------------------------------------------------

// Objects (characters, glyph parts and rule pieces of at most 255 by 255
// dots) on one page of the first pass. A dense real page holds some ten
// thousand characters and a few hundred rule pieces; a page of a million
// is made of rules drawn over each other. The two object arrays then hold
// 8 MB.
constexpr int32_t MaxPageObjects = 1000000;

// ---- glyphs ----------------------------------------------------------------

// Rows or columns of one glyph. A letter page at 300 dpi is 2550 by 3300
// dots; a real glyph, even of a display font at its largest magnification,
// is at most a few thousand dots a side.
constexpr int32_t MaxGlyphSide = 16384;

// Bytes of one glyph's raster ((width + 7) / 8 bytes a row): 4 MB is a
// glyph of 5792 by 5792 dots, more than three pages' worth. It also bounds
// the work of decoding, turning and painting one glyph.
constexpr int64_t MaxGlyphBytes = int64_t{1} << 22;

// Raster bytes the second pass holds for all its fonts together. A real
// font has at most 256 glyphs; at 300 dpi even a font of display capitals
// scaled to 2000 needs some ten megabytes, and a document uses a few such
// fonts. Past this the font whose glyph would cross it is refused by name.
constexpr int64_t MaxRasterBytes = int64_t{1} << 27;

// ---- second pass rows ------------------------------------------------------

// How far above the top of the page the second pass follows advances.
// Nothing there is painted or written, so the row counters stop here and
// never overflow, however many advances a stream holds.
constexpr int32_t MaxRowsAbovePage = 65536;

// Dots the second pass paints in one run: this many, and so many more for
// every page record it has read. A record paints a glyph of a few thousand
// dots or a rule piece of at most 255 by 255; a real document stays far
// below both, while a small stream of giant glyphs or of pages covered by
// rules would otherwise keep the painter busy for hours. 2^30 dots are
// more than a hundred pages inked all over at 300 dpi.
constexpr int64_t PaintedDotsBase = int64_t{1} << 30;
constexpr int64_t PaintedDotsPerRecord = 4096;

// ---- second pass threads ---------------------------------------------------

// Pages are read whole before they are painted. The first pass writes at
// most MaxPageObjects objects a page, each in at most two record pairs,
// and two pairs end the page; a page stream with more pairs in one page
// than that was not written by it, and is refused rather than held.
constexpr int64_t MaxPagePairs = 2 * MaxPageObjects + 2;

// Threads the second pass paints on (-j). Each holds a band and a page's
// image (up to 8.4 MB at 300 dpi), so hundreds would only cost memory.
constexpr int MaxPaintThreads = 64;

// Record pairs read ahead of the page being written, over all pages in
// flight: past this the reader waits for the oldest page to be written.
constexpr int64_t MaxPairsInFlight = 4'000'000;

// ---- repeated warnings and temporary files --------------------------------

// Warnings given once per object (every \special, every character a font
// lacks): the first this many of a kind are printed in a run, then one
// line counts the rest. Real documents with colour or hyperlink specials
// stay below it; 500,000 specials in a 3 MB DVI file no longer make 38 MB
// of standard error.
constexpr long MaxRepeatedWarnings = 10000;

// Temporary file names: twenty of the pattern DIR/#PID.N, then this many
// with a random part, when another user holds the first ones.
constexpr int TempNameAttempts = 20;
constexpr int TempRandomNameAttempts = 100;

// ---- making fonts ----------------------------------------------------------

// Seconds mktexpk may take for one PK file: METAFONT makes a 300-dpi font
// in well under a second, a large one in a few. A run that waits longer
// is stopped with a message rather than left hanging. The environment
// variable PAGERAST_MAKE_SECONDS sets another limit.
constexpr unsigned FontMakeSeconds = 120;

// ---- the pagerast command -------------------------------------------------

// Bytes of a DVI file read from standard input or a pipe, which the
// pagerast command copies to a file before the first pass seeks in it. A
// thousand-page book is a few megabytes of DVI; a pipe that never ends
// (pagerast <(yes)) is stopped here rather than left to fill the disk.
constexpr int64_t MaxStreamedDviBytes = int64_t{1} << 28;

}  // namespace budget
