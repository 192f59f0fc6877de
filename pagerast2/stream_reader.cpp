// Reading of the page stream: its head and the buffered page records.
#include "pagerast2/stream_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/bigendian_input.h"
#include "base/budgets.h"
#include "base/complaints.h"
#include "base/device.h"
#include "base/report.h"
#include "drivers/outline_drawing.h"
#include "dvi/units.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "fonts/texlive_search.h"
#include "pagerast2/pass_two.h"

namespace pass2 {

namespace detail {
uint8_t recordBuffer[kRecordBuffer];
size_t recordAt, recordEnd;
}  // namespace detail

namespace {

// The last two pairs read (16 bytes, oldest first), how many record bytes
// were read in all, and how the reading stopped: enough to tell at the end
// whether the stream stopped just after an end-of-page pair.
uint8_t lastPairs[16];
uint64_t recordBytes;
bool pairCut;
int readError;

// Before a refill: the consumed buffer's last bytes move into lastPairs.
void KeepLastPairs() {
  using namespace detail;
  const size_t n = recordEnd;
  if (n >= sizeof lastPairs) {
    memcpy(lastPairs, recordBuffer + n - sizeof lastPairs, sizeof lastPairs);
  } else if (n > 0) {
    memmove(lastPairs, lastPairs + n, sizeof lastPairs - n);
    memcpy(lastPairs + sizeof lastPairs - n, recordBuffer, n);
  }
  recordBytes += n;
}

}  // namespace

namespace {

// Reads n bytes of text into out (n + 1 bytes), ending the run at end of file.
void ReadText(FILE* in, char* out, int32_t n) {
  if (n > 0 && fread(out, 1, static_cast<size_t>(n), in) != static_cast<size_t>(n))
    ReportFatal(0, "unexpected EOF, help");
  out[n] = '\0';
}

// The last non-empty component of a path.
const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' && p[1] != '\0') last = p + 1;
  return last;
}

}  // namespace

void BadStream(const char* what, long value) { ReportFatal(0, "bad page stream: %s (%ld)", what, value); }

void ReadStreamHeader(char* fontDesc) {
  FILE* in = Pass2.input;
  int header = getc(in);
  if (!pagestream::HeaderVersionMatches(header))
    ReportFatal(0, "input file is not version %d", pagestream::Version);
  Pass2.streamVersion = pagestream::HeaderVersion(header);
  Pass2.landscape = pagestream::HeaderIsLandscape(header) ? 1 : 0;
  Pass2.wantedRotation = Pass2.landscape ? 3 : 0;

  int32_t length = ReadSigned4(in);
  if (length < 0 || length > pagestream::MaxFontDescLength) BadStream("font description length", length);
  ReadText(in, fontDesc, length);
}

pagestream::ConversionBlock ReadConversionBlock() {
  FILE* in = Pass2.input;
  pagestream::ConversionBlock c;
  c.dpi = ReadSigned4(in);
  c.userMag = ReadSigned4(in);
  c.numerator = ReadSigned4(in);
  c.denominator = ReadSigned4(in);
  c.dviMag = ReadSigned4(in);
  if (c.dpi <= 0 || c.dpi > budget::MaxDeviceDpi || c.numerator <= 0 || c.denominator <= 0)
    BadStream("unit conversion", c.dpi);
  return c;
}

void ReadDeviceBlock() {
  // The mode's text outlives the reading: the device names it all run.
  static char mode[pagestream::MaxModeLength + 1];
  Pass2.device.mfMode = pagestream::NarrowMode;
  Pass2.device.modeDpi = pagestream::NarrowModeDpi;
  Pass2.columnLimit = pagestream::NarrowPageColumns;
  if (Pass2.streamVersion != pagestream::WideVersion) return;
  FILE* in = Pass2.input;
  const int32_t length = ReadSigned4(in);
  if (length < 1 || length > pagestream::MaxModeLength) BadStream("METAFONT mode length", length);
  ReadText(in, mode, length);
  for (int32_t i = 0; i < length; ++i)
    if (!pagestream::IsModeCharacter(mode[i], i == 0)) BadStream("METAFONT mode character", mode[i]);
  const int32_t modeDpi = ReadSigned4(in);
  if (modeDpi <= 0 || modeDpi > budget::MaxDeviceDpi) BadStream("METAFONT mode resolution", modeDpi);
  const int32_t limit = ReadSigned4(in);
  if (limit < 1 || limit > pagestream::MaxPageColumns) BadStream("column limit", limit);
  Pass2.device.mfMode = mode;
  Pass2.device.modeDpi = modeDpi;
  Pass2.columnLimit = limit;
}

void ReadStreamFonts() {
  const PassTwoSettings& s = Pass2.settings;
  FILE* in = Pass2.input;
  const bool listed = !s.silent && !s.noFontList;
  if (listed) fputs("[fonts:\n", stderr);
  char name[pagestream::MaxFontNameLength + 1];
  for (int tag; pagestream::IsFontRecordTag(tag = ReadSigned1(in));) {
    if (Pass2.fontCount >= pagestream::MaxFonts)
      BadStream("more font records than fonts allowed", Pass2.fontCount + 1);
    ReadSigned4(in);  // the first pass's checksum; the font file is checked there
    int32_t scaledSize = ReadSigned4(in);
    int32_t designSize = ReadSigned4(in);
    int32_t length = ReadSigned4(in);
    if (length < 0 || length > pagestream::MaxFontNameLength) BadStream("font name length", length);
    ReadText(in, name, length);
    if (scaledSize <= 0 || designSize <= 0) BadStream("font size", scaledSize <= 0 ? scaledSize : designSize);
    const char* path = nullptr;
    // A font the first pass could not have made is not made here either.
    Font* font = FindRasterFont(name, scaledSize, designSize, "RLE", &path,
                                tag != pagestream::UnmadeFontRecordTag);
    if (font == nullptr) {
      ComplainNoFont(name, scaledSize, designSize, "RLE", path);
      ExitProgram(1);
    }
    if (s.debug >= 1) {
      fprintf(stderr, "[%s -> %s]\n", FontDisplayName(font), path);
      fflush(stderr);
    }
    if (listed) fprintf(stderr, " %s\n", LastComponent(path));
    // An outline font's glyphs are drawn by the painters.
    DrawGlyphsWherePainted(font);
    Pass2.streamFonts[Pass2.fontCount++] = font;
  }
  if (listed) fputs("]\n", stderr);
}

void ReadPageSize() {
  FILE* in = Pass2.input;
  Pass2.page.rows = ReadSigned4(in);
  Pass2.page.columns = ReadSigned4(in);
  if (Pass2.page.rows < 1 || Pass2.page.rows > pagestream::MaxPageRows) BadStream("page rows", Pass2.page.rows);
  if (Pass2.page.columns < 1 || Pass2.page.columns > Pass2.columnLimit)
    BadStream("page columns", Pass2.page.columns);
}

void ReadStreamHead() {
  char fontDesc[pagestream::MaxFontDescLength + 1];
  ReadStreamHeader(fontDesc);
  // The first pass sends the header before it looks for any font, and the
  // rest of the head only as it finds them: the configuration is read, and
  // TeX Live's file search set up when every search starts with it, while
  // the first pass sets up its own. Its METAFONT mode is the device's,
  // whose resolution the conversion block gives below.
  Pass2.device = DefaultDevice;
  SetRunDevice(Pass2.device);
  FontConfigInit(fontDesc[0] != '\0' ? fontDesc : nullptr);
  if (RasterSearchStartsWithTexLive("RLE")) TexLiveSetUp();
  const pagestream::ConversionBlock c = ReadConversionBlock();
  ConversionSetup(&TheConversion, c.dpi, c.userMag, c.numerator, c.denominator, c.dviMag);
  // The pages were drawn at the stream's resolution; its fonts are found
  // and made at it, in its METAFONT mode.
  Pass2.device.dpi = c.dpi;
  ReadDeviceBlock();
  Pass2.device.reduction = Pass2.settings.xFactor;  // across; -y may differ
  // Previews hint outline glyphs on the output pixels' grid, as the first
  // pass did for their boxes.
  if (Pass2.settings.hintOnPixels && Pass2.settings.xFactor == Pass2.settings.yFactor)
    Pass2.device.outlineGrid = Pass2.settings.xFactor;
  SetRunDevice(Pass2.device);
  ReadStreamFonts();
  ReadPageSize();
}

void StartPageRecords() {
  detail::recordAt = detail::recordEnd = 0;
  memset(lastPairs, 0, sizeof lastPairs);
  recordBytes = 0;
  pairCut = false;
  readError = 0;
}

RecordsEnd HowRecordsEnded() {
  if (readError != 0) {
    errno = readError;
    return RecordsEnd::kReadError;
  }
  if (pairCut || recordBytes % 8 != 0) return RecordsEnd::kInsidePage;
  if (recordBytes == 0) return RecordsEnd::kAfterPage;  // a stream without pages
  // An escape pair with a negative second word always starts an advance or
  // the end of a page, so it is never the second pair of either; the pair
  // after it closes the page when its second word is 0.
  const uint32_t escapeWord = detail::BigEndian4(lastPairs + 4);
  const bool pageEnded = recordBytes >= 16 && detail::BigEndian4(lastPairs) == pagestream::Escape &&
                         pagestream::StartsAdvanceOrEnd(escapeWord) && escapeWord != pagestream::ExtensionWord &&
                         detail::BigEndian4(lastPairs + 12) == pagestream::EndOfPageWord;
  return pageEnded ? RecordsEnd::kAfterPage : RecordsEnd::kInsidePage;
}

void CheckRecordsEnd() {
  switch (HowRecordsEnded()) {
    case RecordsEnd::kAfterPage: return;
    case RecordsEnd::kReadError: ReportFatal(-1, "error reading the page stream");
    case RecordsEnd::kInsidePage:
      ReportFatal(0, "page stream cut short: it ends inside a page (did the first pass stop early?)");
  }
}

namespace detail {

// Reads one record pair across a refill of the buffer.
[[gnu::noinline]] bool ReadPairRefilling(uint32_t* yx, uint32_t* fcp) {
  uint8_t b[8];
  size_t n = 0;
  while (n < 8) {
    if (recordAt == recordEnd) {
      KeepLastPairs();
      recordAt = 0;
      recordEnd = fread(recordBuffer, 1, sizeof recordBuffer, Pass2.input);
      if (recordEnd == 0) {
        if (ferror(Pass2.input)) readError = errno != 0 ? errno : EIO;
        break;
      }
    }
    size_t take = recordEnd - recordAt < 8 - n ? recordEnd - recordAt : 8 - n;
    memcpy(b + n, recordBuffer + recordAt, take);
    recordAt += take;
    n += take;
  }
  *yx = BigEndian4(b);
  *fcp = BigEndian4(b + 4);
  if (n > 0 && n < 8) pairCut = true;
  if (n < 8) *yx = *fcp = 0;
  return n == 8;
}

}  // namespace detail

}  // namespace pass2
