// A page on its way through the second pass: what the page reader found
// in the stream, and what a painter made of it for the page writer.
//
// The reader takes every decision that depends on pages before (warnings
// given once a run, the painting budget, glyph loading), so that painters
// can work on several pages at once and still produce exactly what one
// painter working page after page would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pass2 {

// The glyph a character record paints, resolved by the reader: its raster
// in the run's rotation, or a null raster when nothing is to be painted.
struct PageGlyph {
  const uint8_t* raster;
  int32_t height;
  int32_t width;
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

struct PageTask {
  // ---- from the reader ----
  std::vector<uint32_t> words;    // the pairs read, two words each, as in the stream
  std::vector<PageGlyph> glyphs;  // one for every character record, in order
  std::string noteText;
  std::vector<PageNote> notes;    // in order of place
  bool ended = false;             // the last pair read ends the page
  int failStatus = 0;             // not 0: the run ends at the last note, with this status

  // ---- from the painter ----
  std::string log;             // the page's standard-error text, in order
  std::vector<uint8_t> image;  // the page's image, encoded
  bool imageEnded = false;     // the image was ended (it is to be written)
  bool painted = false;        // the painter is done with it

  // Empties the task for another page, keeping its memory.
  void Clear() {
    words.clear();
    glyphs.clear();
    noteText.clear();
    notes.clear();
    ended = false;
    failStatus = 0;
    log.clear();
    image.clear();
    imageEnded = false;
    painted = false;
  }
};

}  // namespace pass2
