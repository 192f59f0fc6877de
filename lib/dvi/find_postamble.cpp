#include "dvi/find_postamble.h"

#include <sys/types.h>

#include <cstdint>

namespace {

constexpr long kBlock = 512;
constexpr unsigned char kFill = 223;  // the bytes that pad the trailer
constexpr unsigned char kIdentification = 2;

}  // namespace

// Walks back from the end of the file, a block of 512 bytes at a time,
// past the 223 bytes of the trailer to the identification byte and the
// postamble pointer in front of it, which may lie in an earlier block.
int FindPostamble(FILE* stream) {
  if (fseeko(stream, 0, SEEK_END) != 0) return -1;
  off_t blockEnd = ftello(stream);
  if (blockEnd < 0) return -1;
  unsigned char block[kBlock];
  for (;;) {
    off_t blockPos = blockEnd > kBlock ? blockEnd - kBlock : 0;
    if (fseeko(stream, blockPos, SEEK_SET) != 0) return -1;
    size_t n = fread(block, 1, static_cast<size_t>(blockEnd - blockPos), stream);
    if (n == 0) return -1;
    long i = static_cast<long>(n) - 1;
    while (i >= 0 && block[i] == kFill) --i;
    if (i < 0) {
      if (blockPos == 0) return -1;
      blockEnd = blockPos;
      continue;
    }
    if (block[i] != kIdentification) return -1;
    unsigned char q[4];
    if (i >= 4) {
      for (int k = 0; k < 4; ++k) q[k] = block[i - 4 + k];
    } else {
      off_t at = blockPos + i - 4;
      if (at < 0) return -1;
      if (fseeko(stream, at, SEEK_SET) != 0 || fread(q, 1, 4, stream) != 4) return -1;
    }
    int32_t pointer = static_cast<int32_t>((uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) |
                                           (uint32_t{q[2]} << 8) | uint32_t{q[3]});
    if (pointer < 0 || fseeko(stream, pointer, SEEK_SET) != 0) return -1;
    return 0;
  }
}
