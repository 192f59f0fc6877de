// The backward search for the trailer of a DVI or GF file.
#include "base/trailer.h"

#include <cstring>

namespace {

constexpr int64_t kBlock = 512;
constexpr uint8_t kFill = 223;

struct Memory {
  const uint8_t* data;
  size_t size;
};

size_t ReadMemory(void* source, int64_t offset, uint8_t* buffer, size_t n) {
  const auto* memory = static_cast<const Memory*>(source);
  // The cast runs before the sign test, but the value is not used until a negative offset has been
  // refused.
  auto at = static_cast<size_t>(offset);
  if (offset < 0 || at >= memory->size) return 0;
  if (n > memory->size - at) n = memory->size - at;
  memcpy(buffer, memory->data + at, n);
  return n;
}

}  // namespace

bool FindTrailer(int64_t length, uint8_t id, TrailerRead read, void* source, Trailer* found) {
  uint8_t block[kBlock];
  int64_t blockEnd = length;
  for (;;) {
    // The block nearest the start of the file may be short. A length of 700 is read as offsets 188
    // to 699, then 0 to 187.
    int64_t blockStart = blockEnd > kBlock ? blockEnd - kBlock : 0;
    size_t n = blockEnd > blockStart
                   ? read(source, blockStart, block, static_cast<size_t>(blockEnd - blockStart))
                   : 0;
    // An empty file ends here too, since no read is made for an empty range.
    if (n == 0) return false;
    auto i = static_cast<int64_t>(n) - 1;
    while (i >= 0 && block[i] == kFill) --i;
    // The whole block was fill, so the search moves to the block before it, unless this one
    // already began at offset 0.
    if (i < 0) {
      if (blockStart == 0) return false;
      blockEnd = blockStart;
      continue;
    }
    if (block[i] != id) return false;
    int64_t idOffset = blockStart + i;
    uint8_t word[4];
    // With fewer than four bytes before the identification byte in this block, the pointer is read
    // separately. In a file of 700 bytes with the byte at 190, i is 2 and offsets 186 to 189 are
    // fetched.
    if (i >= 4)
      memcpy(word, block + i - 4, 4);
    else if (idOffset < 4 || read(source, idOffset - 4, word, 4) != 4)
      return false;
    found->idOffset = idOffset;
    // The first byte is the most significant: 0, 0, 1, 44 gives 300.
    found->pointer = (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) |
                     (uint32_t{word[2]} << 8) | uint32_t{word[3]};
    return true;
  }
}

bool FindTrailer(const uint8_t* data, size_t size, uint8_t id, Trailer* found) {
  Memory memory{data, size};
  return FindTrailer(static_cast<int64_t>(size), id, ReadMemory, &memory, found);
}
