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

// ---- the device ------------------------------------------------------------

// Dots per inch a page stream may say its pages were drawn at. Printers
// and METAFONT's modes go to a few thousand; a resolution far beyond would
// only make the page's sides, and the limits counted in them, overflow.
constexpr int32_t MaxDeviceDpi = 100000;

// ---- pages -----------------------------------------------------------------

// Objects (characters, glyph parts and rule pieces of at most 255 by 255
// dots) on one page of the first pass. A dense real page holds some ten
// thousand characters and a few hundred rule pieces; a page of a million
// is made of rules drawn over each other. The two object arrays then hold
// 8 MB.
constexpr int32_t MaxPageObjects = 1000000;

// Bytes of virtual fonts' packets the first pass runs, counted each time
// a packet runs (every command is at least a byte, and a special's text
// counts too): this many in a run, and so many more for every byte of the
// DVI file. A real packet is a few bytes (an accented letter of the ae
// fonts, some ten), setting a character or two, an accent and a move;
// but a packet may set characters of a virtual font whose packets set
// more, ten fonts deep, so that a few kilobytes of VF files make one
// character cost 10^9 commands. 2^26 bytes of commands take the
// interpreter well under a second, and 256 a byte keep a DVI file of a
// megabyte to about two seconds.
constexpr int64_t PacketBytesBase = int64_t{1} << 26;
constexpr int64_t PacketBytesPerDviByte = 256;

// Objects the first pass writes to the page stream in one run (8 bytes
// each, 16 for a rule piece after a move): this many, and so many more for
// every byte of the DVI file. A byte of a real page makes at most one or
// two objects (a character, a piece of a rule, a packet's few characters);
// a rule command of 9 bytes can make two thousand pieces, so that a DVI
// file of a megabyte would otherwise send gigabytes down the pipe. 2^22
// objects are 32 MB of stream, hundreds of dense pages; a longer real
// document has the DVI bytes to match.
constexpr int64_t StreamObjectsBase = int64_t{1} << 22;
constexpr int64_t StreamObjectsPerDviByte = 16;

// ---- pages cut to their previews (pagerast1 -C) ---------------------------

// Dots across and down a page cut to its preview may be painted at: as
// many columns as a version 3 stream's yx word holds below its largest
// value, and as many rows as its signed 16-bit advances reach (each cut
// down to a whole number of output pixels). The page's objects are placed
// on a sheet of this size with the DVI origin at its middle, so that a
// snippet may reach some thirteen inches from its baseline in any
// direction even at 2400 dots per inch; what lies beyond is cut, and a
// window that asks for more is cut to this with a warning.
constexpr int32_t MaxCroppedPageColumns = 65535;
constexpr int32_t MaxCroppedPageRows = 32767;

// Dots an output pixel of a cut page has across and down (-Q): dvipng's
// shrink factors go to 8; more would only multiply the dots painted for
// the same image.
constexpr int32_t MaxCropReduction = 8;

// A -C window's sides and its origin's offsets, in output pixels. A window
// larger than a page may be is cut anyway; the bound keeps every sum of
// them far inside 64 bits.
constexpr int64_t MaxCropWindowPixels = int64_t{1} << 20;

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

// ---- outline fonts ---------------------------------------------------------

// The em of an outline font, in the paper's long sides (3300 dots for a
// letter page at 300 dpi). A real display font, even magnified, stays
// below a third of it; an outline drawn larger would give glyphs of tens of
// megabytes. The rasters of outline glyphs are bounded as every glyph's
// (MaxGlyphSide, MaxGlyphBytes and MaxRasterBytes), and checked on the box
// FreeType's outline gives before anything is rendered.
constexpr double MaxOutlineEmPapers = 1.0;

// Bytes of an outline or encoding file: a Type 1 font is tens of
// kilobytes, the largest a few megabytes.
constexpr int64_t MaxOutlineFileBytes = int64_t{64} << 20;

// Outline fonts whose glyphs the first pass loads ahead at once, each on a
// thread of its own: past this the oldest thread is waited for before
// another starts. A short document uses ten to thirty fonts, and a few
// threads at a time keep up with the search for the next ones.
constexpr int MaxFontsLoadedAhead = 16;

// Bytes of the hinted outlines the second pass keeps for glyphs drawn
// where they are painted: a text glyph's outline is well under a kilobyte,
// a document's few thousand glyphs some megabytes. Past this a glyph is
// drawn by the page reader as it is loaded, and nothing more is kept.
constexpr int64_t MaxOutlineBytesKept = int64_t{64} << 20;

// ---- second pass rows ------------------------------------------------------

// How far above the top of the page the second pass follows advances.
// Nothing there is painted or written, so the row counters stop here and
// never overflow, however many advances a stream holds.
constexpr int32_t MaxRowsAbovePage = 65536;

// Band bytes the second pass paints in one run, the measure of its
// painting work: a glyph costs a band byte for each byte of its raster
// (two for a halftoned one, masked first), a rule a band byte for each
// row of every byte column it touches (solid rules drawn over each other
// count only once for the page's area, since the painter keeps what they
// made solid; halftoned ones count in full). A run may paint this many,
// so many more for every page record read, and so many pages' areas for
// every page. A real page paints glyphs of a few hundred raster bytes
// each, and its rules and grey panels within an area or two of the page,
// so no real document comes near; a small stream of giant glyphs drawn
// over and over (4 MB for a record of 8 bytes) or of halftoned rules over
// each other would keep the painter busy for hours, and stops after about
// half a second of painting. 2^28 band bytes are 250 pages inked all over
// at 300 dpi.
constexpr int64_t PaintedBytesBase = int64_t{1} << 28;
constexpr int64_t PaintedBytesPerRecord = 4096;
constexpr int64_t PaintedPagesPerPage = 2;

// ---- second pass threads ---------------------------------------------------

// Pages are read whole before they are painted. The first pass writes at
// most MaxPageObjects objects a page, each in at most two record pairs,
// and two pairs end the page; a page stream with more pairs in one page
// than that was not written by it, and is refused rather than held.
constexpr int64_t MaxPagePairs = 2 * MaxPageObjects + 2;

// Threads the second pass paints on (-j). Each holds a band and a page's
// image (up to 8.4 MB at 300 dpi), so hundreds would only cost memory.
constexpr int MaxPaintThreads = 64;

// What the painting threads hold of their own together: each keeps a band
// and what its image writer needs for one page (a PNG page's grey values,
// its packed rows and its file; an RLE image). A letter page at 60 pixels
// per inch needs about a megabyte, so 64 threads fit; a page 105 inches
// tall at 150 needs some 40 MB, and more threads than this allows would
// only hold more memory while they wait for the writer. The thread count
// is cut to what fits (at least one).
constexpr int64_t PaintingBytes = int64_t{160} << 20;

// What the pages read and not yet written hold together (their records,
// glyph lists, messages and encoded images): past this the reader waits
// for the oldest page to be written. Pages of real documents are a few
// hundred kilobytes each in flight; one page is always let through.
constexpr int64_t PagesInFlightBytes = int64_t{64} << 20;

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
// is stopped with a message rather than left hanging, and mktexpk, with
// the METAFONT it started, is ended. The environment variable
// PAGERAST_MAKE_SECONDS sets another limit; pagerast-mkfonts keeps the
// same one for every font it makes.
constexpr unsigned FontMakeSeconds = 120;

// Runs of mktexpk in one run of a pass. A document of METAFONT fonts uses
// some tens of them (one of many sizes of outline fonts makes none), each
// with at most one PK file to make, so a real document stays below it
// even with a failure for every font; a DVI file of thousands of
// font definitions would otherwise run METAFONT for hours. Past it no
// more fonts are made, with one warning.
constexpr int MaxFontMakes = 256;

// Letters of a METAFONT mode's name (-M, --mode). TeX Live's modes.mf
// names are at most eleven letters and digits long; the name becomes a
// directory of the PK tree and an argument of mktexpk, and travels in the
// page stream.
constexpr int MaxModeNameLength = 32;

// ---- the pagerast command -------------------------------------------------

// Bytes of a DVI file read from standard input or a pipe, which the
// pagerast command, and the first pass when it is given one itself, copy
// to a file before the first pass seeks in it. A
// thousand-page book is a few megabytes of DVI; a pipe that never ends
// (pagerast <(yes)) is stopped here rather than left to fill the disk.
constexpr int64_t MaxStreamedDviBytes = int64_t{1} << 28;

// Bytes of one line of pagerast-dvipng's --batch input: an argument list
// is a few hundred bytes; a line that never ends is answered "done 1"
// when it does, the bytes past this passed over rather than held.
constexpr int64_t MaxBatchLineBytes = int64_t{1} << 16;

// Seconds pagerast-dvipng --follow waits for a DVI file that neither grows
// nor ends (TeX stopped, or never started, writing it): the file is then
// read as it is, and its fault said.
constexpr int FollowIdleSeconds = 30;

// ---- figures ---------------------------------------------------------------

// Bytes of one figure file read whole (a PNG, JPEG or GIF picture): a
// photograph from a camera is a few megabytes, a scan of a page some
// tens; a file beyond this is refused by name rather than read.
constexpr int64_t MaxFigureFileBytes = int64_t{64} << 20;

// Pixels of one decoded or scaled figure, and of either side of it. A
// letter page at 300 dpi is 8.4 million dots and a camera's picture some
// 24 million pixels; a file that claims more (a PNG header of 4 bytes
// can claim 2^62 pixels) is refused before anything is allocated. Each
// pixel takes 4 bytes, so one figure holds at most 128 MB.
constexpr int64_t MaxFigurePixels = int64_t{1} << 25;
constexpr int32_t MaxFigureSide = 65536;

// Seconds Ghostscript may take to draw one PostScript figure: a real EPS
// drawing takes well under a second, a detailed map a few. A figure that
// loops is ended with everything it started, and left out with a warning.
constexpr unsigned FigureDrawSeconds = 60;

// Bytes of decoded figures kept for reuse in one run (each figure once
// for each size it is drawn at): past this the figure used longest ago is
// let go, and drawn again from its file should it come back.
constexpr int64_t FigureCacheBytes = int64_t{256} << 20;

}  // namespace budget
