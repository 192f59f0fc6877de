// Reading of the page stream: its head, then its page records through a
// buffer of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pagestream/format.h"

namespace pass2 {

// Ends the run over a value the stream may not carry.
[[noreturn]] void BadStream(const char* what, long value);

// Reads everything before the pages, in stream order: the header byte,
// the font description, the conversion block (set up at once), the font
// configuration it names, the font records and the page size.
void ReadStreamHead();

// ---- the stream head's pieces, in the order they are read ----

// The header byte (landscape or not) and the font-description text, at
// most MaxFontDescLength bytes, into fontDesc (one byte more for the end).
void ReadStreamHeader(char* fontDesc);

pagestream::ConversionBlock ReadConversionBlock();

// Version 3's device block: sets the device's METAFONT mode and base
// resolution and the stream's column limit. Version 2 has none and gets
// mode cx at 300 and NarrowPageColumns.
void ReadDeviceBlock();

// Opens the font of every font record, listing them unless silent, until
// the end-of-fonts byte.
void ReadStreamFonts();

void ReadPageSize();

// ---- page records ----

// Starts reading records where the head ended.
void StartPageRecords();

// How the page records ended, once ReadPair has returned false.
enum class RecordsEnd {
  kAfterPage,   // after a page's end-of-page records, or with no records at all
  kInsidePage,  // anywhere else: inside a record or a page
  kReadError,   // the input failed (errno kept)
};
RecordsEnd HowRecordsEnded();

// Ends the run, before the last image is ended, unless the records ended
// after a complete page: a stream cut short must not pass for a whole one.
void CheckRecordsEnd();

namespace detail {
constexpr size_t kRecordBuffer = 1 << 16;
extern uint8_t recordBuffer[kRecordBuffer];
extern size_t recordAt, recordEnd;

inline uint32_t BigEndian4(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool ReadPairRefilling(uint32_t* yx, uint32_t* fcp);
}  // namespace detail

// Reads one record pair; false at end of file (a pair cut short included),
// with both words 0. stdio's locking per 8-byte read would cost more than
// painting a small glyph, so pairs come from the buffer.
inline bool ReadPair(uint32_t* yx, uint32_t* fcp) {
  using namespace detail;
  if (recordEnd - recordAt < 8) return ReadPairRefilling(yx, fcp);
  *yx = BigEndian4(recordBuffer + recordAt);
  *fcp = BigEndian4(recordBuffer + recordAt + 4);
  recordAt += 8;
  return true;
}

}  // namespace pass2
