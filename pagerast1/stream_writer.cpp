// Buffered writing of the big-endian page stream.
#include "pagerast1/stream_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "base/report.h"

namespace pass1 {

namespace detail {
unsigned char streamBuffer[kStreamBuffer];
size_t streamFill = 0;
}  // namespace detail

namespace {

// Null until a target is set; Target() then falls back to standard output.
FILE* target = nullptr;
bool atExitRegistered = false;

// The head written last: its version and the device its block tells of.
int writtenVersion = pagestream::Version;
Device writtenDevice = DefaultDevice;
int32_t writtenColumnLimit = pagestream::MaxPageColumns;

// Runs at exit, so that what was written before a fatal error reaches
// the output as well; it must not report (exit is already under way).
void FlushAtExit() {
  if (target != nullptr && detail::streamFill > 0)
    fwrite(detail::streamBuffer, 1, detail::streamFill, target);
  detail::streamFill = 0;
}

void SetTarget(FILE* out) {
  // Pending bytes belong to the old target, so they go out before it is replaced. Without the null
  // test the first call would never end: StreamFlushBuffer asks Target(), which calls back here
  // while there is no target.
  if (target != nullptr) StreamFlushBuffer();
  detail::streamFill = 0;
  target = out;
  // One registration serves every later target, since FlushAtExit looks at the current one.
  if (!atExitRegistered) {
    atexit(FlushAtExit);
    atExitRegistered = true;
  }
}

FILE* Target() {
  if (target == nullptr) SetTarget(stdout);
  return target;
}

}  // namespace

// A new target starts a new stream: no header is written to it yet.
void StreamSetOutput(FILE* out) {
  SetTarget(out);
  writtenVersion = pagestream::Version;
  writtenDevice = DefaultDevice;
  writtenColumnLimit = pagestream::MaxPageColumns;
}

void StreamFlushBuffer() {
  FILE* out = Target();
  size_t n = detail::streamFill;
  // Emptied before the write, because a failed write exits through ReportFatal and FlushAtExit
  // would otherwise send the same bytes again.
  detail::streamFill = 0;
  if (n > 0 && fwrite(detail::streamBuffer, 1, n, out) != n)
    ReportFatal(-1, "error writing the page stream");
}

void StreamPush() {
  StreamFlushBuffer();
  // The flush above only hands the bytes to stdio; this one passes them on to the reader.
  if (fflush(Target()) != 0) ReportFatal(-1, "error writing the page stream");
}

void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st;
  // Only a pipe is resized, to 1 << 20 = 1048576 bytes. The result is ignored: if the system
  // refuses, the pipe keeps its size and the stream is still correct.
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

void PutBytes(const char* bytes, size_t count) {
  while (count > 0) {
    // The buffer is flushed only when another byte needs room, so one filled exactly stays full
    // until the next call. With room for 4, a run of 10 bytes copies 4, flushes, then goes on with
    // the other 6.
    if (detail::streamFill == detail::kStreamBuffer) StreamFlushBuffer();
    size_t room = detail::kStreamBuffer - detail::streamFill;
    size_t n = count < room ? count : room;
    memcpy(detail::streamBuffer + detail::streamFill, bytes, n);
    detail::streamFill += n;
    bytes += n;
    count -= n;
  }
}

int StreamVersionFor(const Device& device) {
  const bool narrowMode = device.mfMode != nullptr && strcmp(device.mfMode, pagestream::NarrowMode) == 0 &&
                          device.modeDpi == pagestream::NarrowModeDpi;
  // The narrow version needs both narrow paper and exactly the narrow mode at its resolution; a
  // device with no mode gets the wide one.
  return PaperColumns(device) <= pagestream::NarrowPageColumns && narrowMode ? pagestream::Version
                                                                              : pagestream::WideVersion;
}

int32_t StreamColumnLimit(const Device& device) {
  const int32_t paper = PaperColumns(device);
  const int32_t most = pagestream::MaxColumnsOf(StreamVersionFor(device));
  // Held between 1 and the most the version takes, so paper that comes out at zero columns or less
  // still gives a limit of 1.
  return paper < 1 ? 1 : paper < most ? paper : most;
}

int WrittenStreamVersion() { return writtenVersion; }
int32_t WrittenColumnLimit() { return writtenColumnLimit; }

void WriteStreamHeader(const Device& device, bool landscape, const char* fontDesc, size_t length,
                       int32_t sheetColumns) {
  // A given sheet width forces the wide version, the only one whose conversion block carries the
  // column limit.
  writtenVersion = sheetColumns > 0 ? pagestream::WideVersion : StreamVersionFor(device);
  // Kept for WriteConversionBlock, which takes mode and resolution from here. The mode is held by
  // pointer, so its text must outlive the blocks.
  writtenDevice = device;
  writtenColumnLimit = sheetColumns > 0 ? sheetColumns : StreamColumnLimit(device);
  PutByte(pagestream::HeaderByte(writtenVersion, landscape));
  PutWord(static_cast<int32_t>(length));
  PutBytes(fontDesc, length);
}

void WriteConversionBlock(const pagestream::ConversionBlock& block) {
  PutWord(block.dpi);
  PutWord(block.userMag);
  PutWord(block.numerator);
  PutWord(block.denominator);
  PutWord(block.dviMag);
  // The header must be written before this block, as its version decides whether the mode, its
  // resolution and the column limit follow.
  if (writtenVersion != pagestream::WideVersion) return;
  const char* mode = writtenDevice.mfMode != nullptr ? writtenDevice.mfMode : "";
  const size_t length = strlen(mode);
  if (length == 0 || length > static_cast<size_t>(pagestream::MaxModeLength))
    ReportFatal(0, "METAFONT mode \"%s\" is not 1 to %d characters long", mode,
                static_cast<int>(pagestream::MaxModeLength));
  // The first character is tested under a rule of its own, hence the i == 0.
  for (size_t i = 0; i < length; ++i)
    if (!pagestream::IsModeCharacter(mode[i], i == 0))
      ReportFatal(0, "METAFONT mode \"%s\" is not a mode name (letters, digits, _ and -)", mode);
  PutWord(static_cast<int32_t>(length));
  PutBytes(mode, length);
  PutWord(writtenDevice.modeDpi);
  PutWord(writtenColumnLimit);
}

void WriteFontRecord(uint32_t checksum, int32_t scaledSize, int32_t designSize, const char* name,
                     size_t length, bool unmade) {
  PutByte(unmade ? pagestream::UnmadeFontRecordTag : pagestream::FontRecordTag);
  PutWord(static_cast<int32_t>(checksum));
  PutWord(scaledSize);
  PutWord(designSize);
  // The length goes ahead of the name, which is written without a terminator.
  PutWord(static_cast<int32_t>(length));
  PutBytes(name, length);
}

void WriteEndOfFonts() { PutByte(pagestream::EndOfFontsTag); }

void WritePageSize(int32_t pageRows, int32_t pageColumns) {
  PutWord(pageRows);
  PutWord(pageColumns);
}

// The first pair carries the page's row count where an advance would be;
// a page of no rows has nothing to carry.
void WriteEndOfPage(int32_t pageRows) {
  // A page with rows ends in four words, Escape and the advance, then Escape and the end mark; one
  // without rows ends in the last two.
  if (pageRows != 0) {
    PutWord(static_cast<int32_t>(pagestream::Escape));
    PutWord(pagestream::AdvanceWord(pageRows));
  }
  PutWord(static_cast<int32_t>(pagestream::Escape));
  PutWord(static_cast<int32_t>(pagestream::EndOfPageWord));
}

void StreamFinish() {
  StreamFlushBuffer();
  // The flush above has made sure that target is set. ferror also catches an earlier failure that
  // this last fflush would not show.
  if (fflush(target) != 0 || ferror(target)) ReportFatal(-1, "error writing the page stream");
}

}  // namespace pass1
