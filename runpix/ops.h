// Byte-level pieces of the image format shared by the header and row
// writers: opcodes and the instruction emitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace runpix {

enum Opcode : uint8_t {
  kSkipLines = 1,
  kSetColour = 2,
  kSkipPixels = 3,
  kByteData = 5,
  kRunData = 6,
  kEndOfImage = 7,
};

constexpr uint8_t kLongForm = 0x40;
constexpr unsigned kMaxOperand = 0xFFFF;
constexpr int kFileAlphaChannel = 255;

// Writes one instruction at o and returns the byte after it: the short form
// when the operand fits a byte, else the long form with a 16-bit operand.
// The operand must be at most kMaxOperand.
inline uint8_t* PutOp(uint8_t* o, uint8_t opcode, unsigned operand) {
  if (operand <= 0xFF) {
    o[0] = opcode;
    o[1] = static_cast<uint8_t>(operand);
    return o + 2;
  }
  o[0] = static_cast<uint8_t>(opcode | kLongForm);
  o[1] = 0;
  o[2] = static_cast<uint8_t>(operand & 0xFF);
  o[3] = static_cast<uint8_t>(operand >> 8);
  return o + 4;
}

inline uint8_t* PutWord(uint8_t* o, unsigned value) {
  o[0] = static_cast<uint8_t>(value & 0xFF);
  o[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  return o + 2;
}

// Writes n bytes to the stream (short writes show up in ferror).
inline void WriteBytes(FILE* f, const uint8_t* bytes, size_t n) {
  if (n > 0) fwrite(bytes, 1, n, f);
}

}  // namespace runpix
