// Captures what the first pass writes to its page stream, in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "pagerast1/stream_writer.h"

namespace testutil {

class StreamCapture {
 public:
  StreamCapture() {
    file_ = open_memstream(&buffer_, &size_);
    pass1::StreamSetOutput(file_);
  }
  ~StreamCapture() {
    pass1::StreamSetOutput(stdout);
    fclose(file_);
    free(buffer_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Everything written so far.
  std::string Bytes() {
    pass1::StreamFlushBuffer();
    fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  FILE* file_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

// The big-endian words of a byte string.
inline std::vector<uint32_t> Words(const std::string& bytes) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | static_cast<uint8_t>(bytes[i + k]);
    out.push_back(w);
  }
  return out;
}

}  // namespace testutil
