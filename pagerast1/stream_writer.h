// Buffered writing of the big-endian page stream: every piece of it, from
// the header byte to the end of the last page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/device.h"
#include "pagestream/format.h"

namespace pass1 {

// Directs the stream to out (standard output unless a test says
// otherwise), flushing what was buffered for the previous target; what
// is written next starts a new stream (its header not yet written).
void StreamSetOutput(FILE* out);

void StreamFlushBuffer();

// Hands everything written so far to the reader now.
void StreamPush();

// Asks for a pipe of 1 MiB when fd is one; nothing happens otherwise.
void WidenPipe(int fd);

// Flushes everything to the target; a write failure is fatal.
void StreamFinish();

namespace detail {
constexpr size_t kStreamBuffer = 1 << 15;
extern unsigned char streamBuffer[kStreamBuffer];
extern size_t streamFill;
}  // namespace detail

inline void PutByte(int value) {
  if (detail::streamFill == detail::kStreamBuffer) StreamFlushBuffer();
  detail::streamBuffer[detail::streamFill++] = static_cast<unsigned char>(value);
}

inline void PutWord(int32_t value) {
  if (detail::streamFill + 4 > detail::kStreamBuffer) StreamFlushBuffer();
  uint32_t v = static_cast<uint32_t>(value);
  unsigned char* p = detail::streamBuffer + detail::streamFill;
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
  detail::streamFill += 4;
}

void PutBytes(const char* bytes, size_t count);

// ---- the stream's pieces, in the order they are written ----

// The stream version a run for the device needs: version 2 unless its
// paper is wider than version 2 holds or its METAFONT mode or base
// resolution are not cx at 300.
int StreamVersionFor(const Device& device);
// The columns every column of the device's stream lies below: its paper's
// width, cut to what the stream holds.
int32_t StreamColumnLimit(const Device& device);

// The header byte, of the device's version, and the font-description text
// with its length. The device is kept for the device block. A sheet of
// sheetColumns columns (pages cut to their previews) is version 3's with
// that column limit, whatever the paper.
void WriteStreamHeader(const Device& device, bool landscape, const char* fontDesc, size_t length,
                       int32_t sheetColumns = 0);
// The version of the header written last (2 before any).
int WrittenStreamVersion();
// The column limit of the header written last (MaxPageColumns before any).
int32_t WrittenColumnLimit();

// The conversion block, and in version 3 the device block after it.
void WriteConversionBlock(const pagestream::ConversionBlock& block);

// unmade: mktexpk could not make the font's PK file (the record's tag then
// tells the second pass not to try again).
void WriteFontRecord(uint32_t checksum, int32_t scaledSize, int32_t designSize, const char* name,
                     size_t length, bool unmade = false);

void WriteEndOfFonts();

void WritePageSize(int32_t pageRows, int32_t pageColumns);

// Page records. A character's advance is the rows from the previous
// object's row (or from pageRows) up to its own.
inline void WriteCharacterRecord(int32_t advance, int32_t column, int32_t fcp) {
  PutWord(pagestream::EncodeYx(advance, column));
  PutWord(fcp);
}

// Moves the current row up; a rule record must follow.
inline void WriteAdvanceRecord(int32_t rows) {
  PutWord(static_cast<int32_t>(pagestream::Escape));
  PutWord(pagestream::AdvanceWord(rows));
}

// A rule on the current row; word has bit 31 clear.
inline void WriteRuleRecord(int32_t word) {
  PutWord(static_cast<int32_t>(pagestream::Escape));
  PutWord(word);
}

// A rule object of the page object list, `advance` rows above the
// previous object, in the form of the stream's version.
inline void WriteRuleObject(int version, int32_t advance, int32_t column, int32_t object) {
  if (version == pagestream::WideVersion) {
    PutWord(pagestream::EncodeYx(advance, column));
    PutWord(pagestream::WideRuleWord(object));
    return;
  }
  if (advance > 0) WriteAdvanceRecord(advance);
  WriteRuleRecord(pagestream::RuleRecordOf(object));
}

void WriteEndOfPage(int32_t pageRows);

// ---- colour: page extension records ----

// An extension record of the kind, its field and its value (never between
// an advance record and its rule).
inline void WriteExtensionRecord(uint32_t kind, uint32_t field, uint32_t value) {
  PutWord(static_cast<int32_t>(pagestream::Escape));
  PutWord(static_cast<int32_t>(pagestream::ExtensionWord));
  PutWord(static_cast<int32_t>(pagestream::ExtensionHead(kind, field)));
  PutWord(static_cast<int32_t>(value));
}

}  // namespace pass1
