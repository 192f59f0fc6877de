// Buffered writing of the big-endian page stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pass1 {

// Directs the stream to out (standard output unless a test says
// otherwise), flushing what was buffered for the previous target.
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

}  // namespace pass1
