// The page reader: takes the page records from the stream one page at a
// time, checks them, loads the glyphs they use and counts the painting
// they ask for, in page order, so that painters can work on pages at once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/report.h"
#include "drivers/outline_drawing.h"
#include "fonts/font.h"
#include "pagerast2/figure_compositing.h"
#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"

namespace pass2 {

namespace {

// Codes of each stream font already warned about as missing, one entry a
// stream font (from StartPageReader).
std::vector<std::array<uint8_t, (pagestream::MaxCharCode + 8) / 8>> missingWarned;

// The glyphs found so far, by stream font and code, as painters take them:
// a glyph once loaded stays as it is for the run. A null raster: not yet
// found (or nothing to paint, which is looked up anew every time).
std::vector<std::array<PageGlyph, pagestream::MaxCharCode + 1>> known;

// Glyph parts. The first pass cuts a glyph taller than a band into parts
// keyed GlyphPartRows apart, part 0 at the glyph's own bottom row and part
// k that many rows times k below it, so it comes first; the painter draws
// part 0's glyph whole and has nothing to draw for the other parts. So a
// part is skipped silently when part 0 of the same character follows on
// the page, and only a part without it, whose glyph nothing draws, is
// warned about, at the page's end, at its own place. A character's place:
// rows above the page's start (far above the page all alike: a page has
// at most MaxPageRows rows, and a part 0 lies at most MaxPart parts above
// its part), column, font and code.
constexpr int64_t kFarAbove = int64_t{1} << 20;
static_assert(pagestream::MaxPageRows + int64_t{pagestream::GlyphPartRows} * pagestream::MaxPart < kFarAbove);
static_assert(pagestream::MaxPageColumns < 1 << 16 && pagestream::MaxFonts <= 1 << 19);
inline uint64_t PlaceKey(int64_t rowsUp, int column, int font, int code) {
  if (rowsUp > kFarAbove) rowsUp = kFarAbove;
  return static_cast<uint64_t>(rowsUp) << 43 | static_cast<uint64_t>(column) << 27 |
         static_cast<uint64_t>(font) << 8 | static_cast<uint64_t>(code);
}
struct PendingPart {
  uint64_t part0;  // the place its part 0 would have
  uint32_t pair;
  int32_t font, code;
};

// What the reader keeps through a run: the painting asked for, in band
// bytes (see budgets.h), against what the records and pages read allow,
// and the current page's place and glyph parts.
struct RunReading {
  int64_t bytesPainted = 0;
  // What may be painted besides the records' allowance: the base and the
  // pages' (the current page's from its start).
  int64_t pagesAllowance = budget::PaintedBytesBase;
  int64_t recordsRead = 0;
  int32_t pagesDone = 0;
  // Band bytes of the current page's solid rules: solid rules over each
  // other paint no more than the page's area (the painter keeps solid
  // runs), so no more is charged for them.
  int64_t pageSolidRuleBytes = 0;
  int64_t rowsUp = 0;                     // rows the current page has moved up so far
  int32_t columnLimit = 0;                // every column of the current page lies below it
  int64_t pageArea = 0;                   // band bytes the current page covers
  std::vector<PendingPart> pendingParts;  // of the current page, in order
  std::vector<uint64_t> partZeros;        // places of part 0s read after the first pending part
};
RunReading run;

// The task being read, and the place in it that reports are noted at.
PageTask* reading = nullptr;
uint32_t notePair = 0;
NoteAt noteAt = NoteAt::kRead;
void (*failed)(PageTask& task) = nullptr;

// While a page is read, what is reported goes into its notes.
class PageCapture final : public MessageCapture {
 public:
  // What is reported while a page is read is a warning of the page (a
  // fatal message ends the run before the page is written).
  void Add(const char* text, size_t length) override {
    reading->warned = true;
    Note(text, length);
  }

  // Text for the page's log at the current place.
  void Note(const char* text, size_t length) {
    PageTask& t = *reading;
    const auto begin = static_cast<uint32_t>(t.noteText.size());
    t.noteText.append(text, length);
    const PageNote note{notePair, noteAt, begin, static_cast<uint32_t>(t.noteText.size())};
    // Notes made later for an earlier place (a glyph part's) go in order
    // of place, after those already there.
    const auto after = [](const PageNote& a, const PageNote& b) {
      return a.pair < b.pair || (a.pair == b.pair && a.at < b.at);
    };
    if (t.notes.empty() || !after(note, t.notes.back()))
      t.notes.push_back(note);
    else
      t.notes.insert(std::upper_bound(t.notes.begin(), t.notes.end(), note, after), note);
  }

  [[noreturn]] void Fail(int status) override {
    PageTask& t = *reading;
    reading = nullptr;
    t.failStatus = status;
    if (failed != nullptr) failed(t);
    ExitProgram(status);
  }
};

PageCapture capture;

inline void NoteAtPlace(uint32_t pair, NoteAt at) {
  notePair = pair;
  noteAt = at;
}

// The band bytes a page of the geometry covers.
inline int64_t PageAreaBytes(const PageGeometry& g) { return int64_t{g.rows} * ((g.columns + 7) / 8); }

// What the run may paint once so many records and pages are read.
inline int64_t PaintingAllowed() { return run.pagesAllowance + budget::PaintedBytesPerRecord * run.recordsRead; }

// Counts the band bytes an object about to be painted touches; a run
// that paints far more than its records and pages can mean ends here.
inline void ChargePainting(int64_t bytes) {
  run.bytesPainted += bytes;
  if (run.bytesPainted > PaintingAllowed())
    ReportFatal(0, "page %ld: the page stream paints more than %lld band bytes for its %lld records (sorry)",
                static_cast<long>(run.pagesDone) + 1, static_cast<long long>(PaintingAllowed()),
                static_cast<long long>(run.recordsRead));
}

// A glyph's painting: one band byte (or less) for every raster byte, and
// as many again for a halftoned one, whose raster is masked first.
inline int64_t GlyphBytes(int32_t height, int32_t width, int shade) {
  return int64_t{height} * ((int64_t{width} + 7) / 8) * (shade != 0 ? 2 : 1);
}

// The glyph of a character record, or null (with a warning once per code)
// when the font lacks it.
Glyph* RecordGlyph(int fontNumber, Font* font, int code) {
  Glyph* glyph = nullptr;
  if (InGlyphRange(font, code)) {
    glyph = GlyphSlot(font, code);
    if (glyph == nullptr) glyph = LoadGlyph(font, code);
  }
  if (glyph != nullptr && (glyph->flags & GLYPH_VALID) != 0) return glyph;
  // Every page that lacks the character has a warning, told once a run.
  reading->warned = true;
  uint8_t bit = static_cast<uint8_t>(1u << (code & 7));
  if ((missingWarned[static_cast<size_t>(fontNumber)][code >> 3] & bit) == 0) {
    missingWarned[fontNumber][code >> 3] |= bit;
    ReportWarning("there is no character %d in %s!", code, font->path);
  }
  return nullptr;
}

// Checks character record `pair` and notes the glyph it paints.
void ReadCharacter(PageTask& task, uint32_t yx, uint32_t fcp, uint32_t pair) {
  NoteAtPlace(pair, NoteAt::kRead);
  const int32_t advance = pagestream::YxRow(yx);
  if (advance < 0) BadStream("negative advance", advance);
  const int column = pagestream::YxColumn(yx);
  const auto [fontNumber, code, part, shade] = pagestream::DecodeCharacter(fcp);
  NoteAtPlace(pair, NoteAt::kDescribed);
  if (fontNumber < 0 || fontNumber >= Pass2.fontCount) BadStream("font without a font record", fontNumber);
  if (column >= run.columnLimit) BadStream("column beyond the page", column);
  run.rowsUp += advance;
  if (part != 0) {
    const int64_t part0Row = run.rowsUp + int64_t{pagestream::GlyphPartRows} * part;
    run.pendingParts.push_back(PendingPart{PlaceKey(part0Row, column, fontNumber, code), pair, fontNumber, code});
    task.glyphs.push_back(PageGlyph{nullptr, 0, 0});
    return;
  }
  if (!run.pendingParts.empty()) run.partZeros.push_back(PlaceKey(run.rowsUp, column, fontNumber, code));
  // Ink in white is for pages painted in colour; grey pages leave it out.
  if (shade == pagestream::WhiteShade && !Pass2.paintsColour) {
    task.glyphs.push_back(PageGlyph{nullptr, 0, 0});
    return;
  }
  // Most characters are ones met before.
  auto& knownOfFont = known[static_cast<size_t>(fontNumber)];
  const PageGlyph& seen = knownOfFont[static_cast<size_t>(code)];
  if (seen.raster != nullptr) {
    task.glyphs.push_back(seen);
    NoteAtPlace(pair, NoteAt::kPainting);
    ChargePainting(GlyphBytes(seen.height, seen.width, shade));
    return;
  }
  Font* font = Pass2.streamFonts[fontNumber];
  task.glyphs.push_back(PageGlyph{nullptr, 0, 0});
  Glyph* glyph = RecordGlyph(fontNumber, font, code);
  if (glyph == nullptr || glyph->height == 0 || glyph->width == 0) return;
  const uint8_t* raster = glyph->raster;
  if (raster == nullptr || glyph->rotation != Pass2.wantedRotation)
    raster = GetRaster(glyph, font, Pass2.wantedRotation);
  if (raster == nullptr) return;
  // The painter takes the glyph before it meets a note on its painting.
  task.glyphs.back() = knownOfFont[static_cast<size_t>(code)] =
      PageGlyph{raster, glyph->height, glyph->width, PendingDrawing(font, glyph)};
  NoteAtPlace(pair, NoteAt::kPainting);
  ChargePainting(GlyphBytes(glyph->height, glyph->width, shade));
}

// Checks the rule record that is pair `pair` and counts its painting.
void ReadRule(const pagestream::Rule& rule, uint32_t pair) {
  NoteAtPlace(pair, NoteAt::kDescribed);
  const int column = rule.column;
  if (column >= run.columnLimit) BadStream("column beyond the page", column);
  NoteAtPlace(pair, NoteAt::kPainting);
  // A rule is painted a byte column at a time: a row of each byte it
  // touches is one band byte.
  const auto [first, height, width, shade] = rule;
  if (height <= 0 || width <= 0) return;
  if (shade == pagestream::WhiteShade && !Pass2.paintsColour) return;  // left out of grey pages
  const int64_t bytes = int64_t{height} * ((first + width - 1) / 8 - first / 8 + 1);
  if (shade != 0) {
    // Halftoned rules keep no solid runs: each is painted whole.
    ChargePainting(bytes);
    return;
  }
  const int64_t area = run.pageArea;
  const int64_t before = run.pageSolidRuleBytes < area ? run.pageSolidRuleBytes : area;
  run.pageSolidRuleBytes += bytes;
  ChargePainting((run.pageSolidRuleBytes < area ? run.pageSolidRuleBytes : area) - before);
}

// Warns, at their own places, of the page's glyph parts that no part 0
// follows.
void WarnOfLoneParts() {
  if (run.pendingParts.empty()) return;
  const uint32_t pair = notePair;  // what is reported next goes here again
  const NoteAt at = noteAt;
  std::sort(run.partZeros.begin(), run.partZeros.end());
  for (const PendingPart& p : run.pendingParts) {
    if (std::binary_search(run.partZeros.begin(), run.partZeros.end(), p.part0)) continue;
    reading->warned = true;
    NoteAtPlace(p.pair, NoteAt::kDescribed);
    static RepeatedWarning partSkipped{"part code not implemented; skipping char ..."};
    if (ShowRepeatedWarning(&partSkipped))
      ReportWarning("part code not implemented; skipping char %d in %s", p.code, Pass2.streamFonts[p.font]->path);
  }
  run.pendingParts.clear();
  run.partZeros.clear();
  NoteAtPlace(pair, at);
}

// The pairs of a page are traced by the painter; the read that found the
// end of the stream is traced here, as a note.
void TraceEndOfStream() {
  if (Pass2.settings.debug >= 3) {
    static const char kTrace[] = "yx:0, fcp:0\n";
    capture.Note(kTrace, sizeof kTrace - 1);
  }
}


// Takes a figure record's pairs after its head: its box, its coordinates
// and its path. False at the end of the stream.
bool ReadFigureRecord(PageTask& task, uint32_t pathLength, uint32_t kind) {
  if (pathLength < 1 || pathLength > static_cast<uint32_t>(pagestream::MaxFigurePathLength))
    BadStream("figure path length", static_cast<long>(pathLength));
  if (kind < 1 || kind > pagestream::MaxFigureKindCode) BadStream("figure kind", static_cast<long>(kind));
  uint32_t w[8];
  for (int i = 0; i < 8; i += 2)
    if (!ReadPair(&w[i], &w[i + 1])) return false;
  PageFigure f{static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
               static_cast<int32_t>(w[3]), kind, std::string(), 0, 0, 0, 0, nullptr};
  if (f.width < 1 || f.height < 1) BadStream("figure size", static_cast<long>(f.width < 1 ? f.width : f.height));
  double* coordinates[] = {&f.llx, &f.lly, &f.urx, &f.ury};
  for (int i = 0; i < 4; ++i)
    *coordinates[i] = static_cast<int32_t>(w[4 + i]) / pagestream::FigureCoordinateUnit;
  const int32_t pairs = pagestream::FigurePathPairs(static_cast<int32_t>(pathLength));
  f.path.reserve(static_cast<size_t>(pairs) * 8);
  for (int32_t i = 0; i < pairs; ++i) {
    uint32_t a, b;
    if (!ReadPair(&a, &b)) return false;
    for (const uint32_t word : {a, b})
      for (int shift = 24; shift >= 0; shift -= 8) f.path += static_cast<char>((word >> shift) & 0xFF);
  }
  f.path.resize(pathLength);
  if (f.path.find('\0') != std::string::npos) BadStream("figure path", static_cast<long>(pathLength));
  task.figures.push_back(std::move(f));
  return true;
}

// A value of a page window: from `least` to `most`, a multiple of the
// dots a pixel has that way.
int32_t WindowValue(uint32_t word, int32_t least, int64_t most, int factor, const char* what) {
  const auto v = static_cast<int32_t>(word);
  if (v < least || v > most || v % factor != 0) BadStream(what, v);
  return v;
}

// Takes a page window record's pairs after its head, the first record of
// its page: the page is painted at its size, and its image is its box.
// False at the end of the stream.
bool ReadPageWindow(PageTask& task, uint32_t head, uint32_t value, bool first) {
  if (head != pagestream::ExtensionHead(pagestream::PageWindowKind, 0) || value != 0)
    BadStream("page window record", static_cast<long>(head));
  if (!first) BadStream("page window record after the page's first", static_cast<long>(head));
  uint32_t w[2 * pagestream::PageWindowPairs];
  for (int i = 0; i < 2 * pagestream::PageWindowPairs; i += 2)
    if (!ReadPair(&w[i], &w[i + 1])) return false;
  const int xf = Pass2.settings.xFactor, yf = Pass2.settings.yFactor;
  const PageGeometry& most = Pass2.page;  // the head's page is the largest window
  PageGeometry g = most;
  g.windowed = true;
  g.rows = WindowValue(w[0], 1, most.rows, yf, "page window rows");
  g.columns = WindowValue(w[1], 1, most.columns, xf, "page window columns");
  g.imageLeft = WindowValue(w[2], 0, g.columns - 1, xf, "page window image left");
  g.imageTop = WindowValue(w[3], 0, g.rows - 1, yf, "page window image top");
  g.imageWidth = WindowValue(w[4], 1, g.columns - g.imageLeft, xf, "page window image width");
  g.imageHeight = WindowValue(w[5], 1, g.rows - g.imageTop, yf, "page window image height");
  g.outputWidth = (g.imageLeft + g.imageWidth) / xf;
  g.imageShape.columns = g.imageWidth / xf;
  g.imageShape.rows = g.imageHeight / yf;
  task.geometry = g;
  run.columnLimit = g.columns;
  // The page's allowance is its own area's, not the head's.
  run.pagesAllowance += budget::PaintedPagesPerPage * (PageAreaBytes(g) - run.pageArea);
  run.pageArea = PageAreaBytes(g);
  return true;
}

// Takes the extension record whose first pair was just read and dropped
// from the words (`first`: the page's first record): its content pair
// goes into the page's colours, or its figure or window into the task.
// The records after an ink record start at pair `pair`. False at the end
// of the stream.
bool ReadExtension(PageTask& task, uint32_t pair, bool first) {
  uint32_t head, value;
  if (!ReadPair(&head, &value)) return false;
  if (pagestream::ExtensionKind(head) == pagestream::FigureKind)
    return ReadFigureRecord(task, pagestream::ExtensionField(head), value);
  if (pagestream::ExtensionKind(head) == pagestream::PageWindowKind) return ReadPageWindow(task, head, value, first);
  PageColours& c = task.colours;
  c.any = true;
  const uint32_t field = pagestream::ExtensionField(head);
  switch (pagestream::ExtensionKind(head)) {
    case pagestream::ColourDefinitionKind:
      // Colours are defined in order, before any record uses them.
      if (field != c.table.size() + 1 || field > static_cast<uint32_t>(pagestream::MaxPageColours))
        BadStream("colour definition", static_cast<long>(field));
      c.table.push_back(value & pagestream::RgbMask);
      break;
    case pagestream::InkKind:
      if (field > c.table.size()) BadStream("ink of a colour not defined", static_cast<long>(field));
      if (value > static_cast<uint32_t>(pagestream::MaxLayer)) BadStream("layer", static_cast<long>(value));
      if (!c.inks.empty() && c.inks.back().pair == pair)
        c.inks.back() = InkChange{pair, field, value};
      else
        c.inks.push_back(InkChange{pair, field, value});
      break;
    case pagestream::BackgroundKind:
      c.hasBackground = true;
      c.background = value & pagestream::RgbMask;
      break;
    default: BadStream("extension record", static_cast<long>(head));
  }
  return true;
}

// Appends one pair to the task; false at the end of the stream.
inline bool TakePair(RecordWords& words, uint32_t* yx, uint32_t* fcp) {
  if (!ReadPair(yx, fcp)) return false;
  words.AddPair(*yx, *fcp);
  return true;
}

// Checks a version 3 rule record (yx word and rule word) that is pair
// `pair`, moves up by its advance and counts its painting.
void ReadWideRule(uint32_t yx, uint32_t word, uint32_t pair) {
  NoteAtPlace(pair, NoteAt::kRead);
  const int32_t advance = pagestream::YxRow(yx);
  if (advance < 0) BadStream("negative advance", advance);
  if (!pagestream::IsWideRuleWordClean(word)) BadStream("rule record", static_cast<int32_t>(word));
  run.rowsUp += advance;
  ReadRule(pagestream::DecodeWideRule(yx, word), pair);
}

ReadResult ReadRecords(PageTask& task) {
  using pagestream::MaxPageRows;
  const bool wide = Pass2.streamVersion == pagestream::WideVersion;
  uint32_t yx, fcp;
  uint32_t extensionPairs = 0;
  task.geometry = Pass2.page;
  run.columnLimit = Pass2.columnLimit;
  run.pageArea = PageAreaBytes(Pass2.page);
  run.pagesAllowance += budget::PaintedPagesPerPage * run.pageArea;
  for (;;) {
    task.words.Reserve(4);  // the two pairs of a record
    const auto pair = static_cast<uint32_t>(task.words.size() / 2);
    if (pair >= budget::MaxPagePairs)
      ReportFatal(0, "page %ld: more than %ld record pairs in one page", static_cast<long>(run.pagesDone) + 1,
                  static_cast<long>(budget::MaxPagePairs));
    NoteAtPlace(pair, NoteAt::kRead);
    if (!TakePair(task.words, &yx, &fcp)) break;
    ++run.recordsRead;
    if (pagestream::StartsExtension(yx, fcp)) {
      // Extension records stay out of the words, each counted as two pairs.
      task.words.DropPair();
      const bool first = pair == 0 && extensionPairs == 0;
      extensionPairs += 2;
      if (extensionPairs >= budget::MaxPagePairs)
        ReportFatal(0, "page %ld: more than %ld record pairs in one page", static_cast<long>(run.pagesDone) + 1,
                    static_cast<long>(budget::MaxPagePairs));
      if (!ReadExtension(task, pair, first)) break;
      continue;
    }
    if (yx != pagestream::Escape) {
      if (pagestream::IsWideRuleWord(fcp) && wide)
        ReadWideRule(yx, fcp, pair);
      else
        ReadCharacter(task, yx, fcp, pair);
    } else if (!pagestream::StartsAdvanceOrEnd(fcp)) {
      ReadRule(pagestream::DecodeRule(fcp), pair);
    } else {
      const int64_t n = pagestream::AdvanceRows(fcp);
      uint32_t ignored, word;
      NoteAtPlace(pair + 1, NoteAt::kRead);
      if (!TakePair(task.words, &ignored, &word)) break;
      if (word == pagestream::EndOfPageWord) {
        WarnOfLoneParts();
        if (!task.figures.empty()) {
          NoteAtPlace(pair + 1, NoteAt::kRead);
          DrawPageFigures(task);
        }
        task.ended = true;
        ++run.pagesDone;
        ++Pass2.pagesRead;
        run.pageSolidRuleBytes = 0;
        run.rowsUp = 0;
        return ReadResult::kPage;
      }
      if (n > MaxPageRows) BadStream("advance beyond the page", static_cast<long>(n));
      run.rowsUp += n;
      NoteAtPlace(pair + 1, NoteAt::kDescribed);
      if (pagestream::StartsAdvanceOrEnd(word)) BadStream("rule record", static_cast<int32_t>(word));
      ReadRule(pagestream::DecodeRule(word), pair + 1);
    }
  }
  // The end of the stream: the read that found it is traced, and a stream
  // that stops anywhere but after a page ends the run.
  WarnOfLoneParts();
  TraceEndOfStream();
  CheckRecordsEnd();
  return ReadResult::kEnd;
}

}  // namespace

void StartPageReader(void (*onFail)(PageTask& task)) {
  failed = onFail;
  missingWarned.assign(static_cast<size_t>(Pass2.fontCount), {});
  known.assign(static_cast<size_t>(Pass2.fontCount), {});
  StartPageRecords();
}

ReadResult ReadPage(PageTask& task) {
  reading = &task;
  SetMessageCapture(&capture);
  // Memory that runs out while the page is read leaves the thread printing.
  struct Uncapture {
    ~Uncapture() {
      SetMessageCapture(nullptr);
      reading = nullptr;
    }
  } uncapture;
  return ReadRecords(task);
}

void ResetPageReader() {
  missingWarned.clear();
  known.clear();
  run = RunReading{};
  reading = nullptr;
  failed = nullptr;
  SetMessageCapture(nullptr);
}

}  // namespace pass2
