// Finding the trailer that ends DVI and GF files: a 4-byte big-endian
// pointer, an identification byte, and fill bytes of value 223 up to the
// end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to n bytes at offset into buffer and returns how many it read:
// 0 at the end of the file or on any error.
using TrailerRead = size_t (*)(void* source, int64_t offset, uint8_t* buffer, size_t n);

struct Trailer {
  int64_t idOffset;  // the identification byte's offset
  uint32_t pointer;  // the four bytes before it
};

// Walks back from the end of a file of length bytes, 512 bytes at a time,
// past the fill bytes (any number of them, none included) to the last byte
// that is not 223, which must be id, and takes the pointer in front of it,
// which may lie in an earlier block. False when nothing can be read, the
// file holds only fill bytes, the byte found is not id, or the pointer
// would start before the file. The pointer's value is not checked.
bool FindTrailer(int64_t length, uint8_t id, TrailerRead read, void* source, Trailer* found);

// The same over a file held in memory.
bool FindTrailer(const uint8_t* data, size_t size, uint8_t id, Trailer* found);
