// Big-endian integers from a stream; the end of the input ends the run.
#include "base/bigendian_input.h"

#include "base/report.h"

namespace {

// Reads n bytes most significant first; the end-of-file test comes once,
// after all of them, so a value cut short is reported like a missing one.
inline uint32_t ReadBytes(FILE* stream, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | static_cast<uint8_t>(getc_unlocked(stream));
  if (feof_unlocked(stream)) ReportFatal(0, "unexpected EOF, help");
  return value;
}

}  // namespace

int32_t ReadSigned1(FILE* stream) { return static_cast<int8_t>(ReadBytes(stream, 1)); }
int32_t ReadSigned2(FILE* stream) { return static_cast<int16_t>(ReadBytes(stream, 2)); }
int32_t ReadSigned3(FILE* stream) {
  uint32_t v = ReadBytes(stream, 3);
  return static_cast<int32_t>(v ^ 0x800000u) - 0x800000;
}
int32_t ReadSigned4(FILE* stream) { return static_cast<int32_t>(ReadBytes(stream, 4)); }

int32_t ReadUnsigned1(FILE* stream) { return static_cast<int32_t>(ReadBytes(stream, 1)); }
int32_t ReadUnsigned2(FILE* stream) { return static_cast<int32_t>(ReadBytes(stream, 2)); }
int32_t ReadUnsigned3(FILE* stream) { return static_cast<int32_t>(ReadBytes(stream, 3)); }
