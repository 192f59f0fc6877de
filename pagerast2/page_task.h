// A page on its way through the second pass: what the page reader found
// in the stream, and what a painter made of it for the page writer.
//
// The reader takes every decision that depends on pages before (warnings
// given once a run, the painting budget, glyph loading), so that painters
// can work on several pages at once and still produce exactly what one
// painter working page after page would.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pagerast2/image_output.h"

struct OutlineDrawing;  // drivers/outline_drawing.h
namespace figures {
struct Raster;
}

namespace pass2 {

// The glyph a character record paints, resolved by the reader: its raster
// in the run's rotation, or a null raster when nothing is to be painted.
// An outline glyph's raster may still wait for its drawing, which the
// painter finishes (FinishDrawing) before it paints the page.
struct PageGlyph {
  const uint8_t* raster;
  int32_t height;
  int32_t width;
  OutlineDrawing* drawing = nullptr;
};

// Where in a record the painter hands on a note, so that notes and the
// painting trace keep the order of a single pass.
enum class NoteAt : uint8_t {
  kRead,       // right after the pair is read (and traced)
  kDescribed,  // after the record's trace line, before its glyph or rule is looked at
  kPainting,   // just before it is painted
};

// Text the reader reported (warnings, and a fatal message last), to be
// printed when the painter reaches the place.
struct PageNote {
  uint32_t pair;       // index of the pair in the page's words
  NoteAt at;
  uint32_t begin, end; // the text: noteText[begin, end)
};

// The record words of a page: room is made ahead, in large steps and
// without clearing it, as the reader fills it.
class RecordWords {
 public:
  const uint32_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Room for n more words after the last.
  void Reserve(size_t n) {
    if (size_ + n <= capacity_) return;
    size_t grown = capacity_ < 8192 ? 8192 : 2 * capacity_;
    if (grown < size_ + n) grown = size_ + n;
    std::unique_ptr<uint32_t[]> larger(new uint32_t[grown]);
    if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_ * sizeof(uint32_t));
    data_ = std::move(larger);
    capacity_ = grown;
  }
  // Appends two words into room reserved.
  void AddPair(uint32_t a, uint32_t b) {
    data_[size_] = a;
    data_[size_ + 1] = b;
    size_ += 2;
  }
  void clear() { size_ = 0; }
  // Takes back the last pair appended.
  void DropPair() { size_ -= 2; }
  void Release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<uint32_t[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

// Where a page's ink changes: the records from pair `pair` on take colour
// `colour` (0: the run's default ink) in layer `layer`.
struct InkChange {
  uint32_t pair;
  uint32_t colour;
  uint32_t layer;
};

// A page's colours, from its extension records; a page without them has
// none of its own.
struct PageColours {
  bool any = false;              // the page has extension records
  bool hasBackground = false;
  uint32_t background = 0;       // 0xRRGGBB
  std::vector<uint32_t> table;   // 0xRRGGBB of colour number i + 1
  std::vector<InkChange> inks;   // in order of pair
  void Clear() {
    any = hasBackground = false;
    table.clear();
    inks.clear();
  }
  size_t HeldBytes() const { return table.capacity() * sizeof(uint32_t) + inks.capacity() * sizeof(InkChange); }
};

// A figure of the page, from its extension record: its box in dots, its
// kind (a pagestream::FigureKindCode), its file and the part of its own
// coordinates shown (PostScript); then, from the reader, its pixels at
// their place in the image (null when it is not drawn).
struct PageFigure {
  int32_t left, top, width, height;
  uint32_t kind;
  std::string path;
  double llx, lly, urx, ury;
  std::shared_ptr<const figures::Raster> raster;
  int32_t pixelLeft = 0, pixelTop = 0;  // the raster's top left pixel in the image
};

// The size a page is painted at and the image made of it. A page without
// a window of its own has the stream head's; a page of its own size (its
// window record) is painted at its rows and columns, and its image is the
// box [imageLeft, imageLeft + imageWidth) by [imageTop, imageTop +
// imageHeight) of what is painted, exactly: dot rows 0 to rows - 1 (its
// records count from `rows`, the row below the last), a pixel row every
// yFactor of them from the box's top.
struct PageGeometry {
  int32_t rows = 0, columns = 0;  // painted, in dots
  int outputWidth = 0;            // grey values each reduced row carries, from column 0
  ImageShape imageShape{};        // what the page's image declares
  bool windowed = false;          // a page of its own size
  int32_t imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;  // windowed: the image's box, in dots
  bool operator==(const PageGeometry& o) const {
    return rows == o.rows && columns == o.columns && outputWidth == o.outputWidth && windowed == o.windowed &&
           imageLeft == o.imageLeft && imageTop == o.imageTop && imageWidth == o.imageWidth &&
           imageHeight == o.imageHeight && imageShape.columns == o.imageShape.columns &&
           imageShape.rows == o.imageShape.rows;
  }
  // The pixel columns of what is painted left of the image.
  int LeftPixels() const { return windowed ? imageLeft / imageShape.xFactor : 0; }
};

struct PageTask {
  int64_t number = 0;             // the page's place in the stream, from 1
  PageGeometry geometry;          // from the reader: the size the page is painted at
  bool warned = false;            // a warning was met while the page was read or painted

  // ---- from the reader ----
  RecordWords words;              // the pairs read, two words each, as in the stream
  std::vector<PageGlyph> glyphs;  // one for every character record, in order
  std::string noteText;
  std::vector<PageNote> notes;    // in order of place
  PageColours colours;            // the page's colours (its extension records are not among the words)
  std::vector<PageFigure> figures;  // the page's figures, in the order they were placed
  int64_t figureBytes = 0;          // the bytes of their rasters (some perhaps shared with other pages)
  bool ended = false;             // the last pair read ends the page
  int failStatus = 0;             // not 0: the run ends at the last note, with this status

  // ---- from the painter ----
  std::string log;             // the page's standard-error text, in order
  std::vector<uint8_t> image;  // the page's image, encoded
  bool imageEnded = false;     // the image was ended (it is to be written)
  bool painted = false;        // the painter is done with it
  bool outOfMemory = false;    // painting ran out of memory: the run ends at this page (failStatus 1)

  // ---- the pipeline's ----
  size_t chargedBytes = 0;     // what the pages in flight were last charged for this task

  // Empties the task for another page, keeping its memory.
  void Clear() {
    words.clear();
    glyphs.clear();
    noteText.clear();
    notes.clear();
    colours.Clear();
    figures.clear();
    figureBytes = 0;
    warned = false;
    ended = false;
    failStatus = 0;
    log.clear();
    image.clear();
    imageEnded = false;
    painted = false;
    outOfMemory = false;
  }

  // The memory the task holds, its buffers' room included.
  size_t HeldBytes() const {
    return words.capacity() * sizeof(uint32_t) + glyphs.capacity() * sizeof(PageGlyph) + noteText.capacity() +
           notes.capacity() * sizeof(PageNote) + log.capacity() + image.capacity() + colours.HeldBytes() +
           static_cast<size_t>(figureBytes);
  }
};

}  // namespace pass2
