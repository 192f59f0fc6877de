// Builds small DVI files byte by byte for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// Assembles a DVI file in memory by appending opcodes and big-endian operands to one string. The
// constructor writes the preamble, the caller adds pages between Bop and Eop, and Finish writes
// the postamble from the fields, the collected font definitions and the page count. Back pointers
// are offsets into that string, so bytes inserted earlier through Bytes() would make them wrong.
class DviBuilder {
 public:
  // The DVI standard's units: 1/65536 of a TeX point.
  int32_t num = 25400000, den = 473628672, mag = 1000;
  int32_t maxHeight = 0, maxWidth = 0;  // l and u of the postamble
  int32_t maxStack = 10;
  std::string comment = " test";

  struct Def {
    int32_t number, checksum, scaled, design;
    std::string area, name;
  };
  std::vector<Def> defs;  // written in the postamble

  // The preamble is written here from the default field values. Setting num, den or mag afterwards
  // changes only the postamble, and setting comment afterwards changes nothing.
  DviBuilder() { Preamble(); }

  std::string& Bytes() { return bytes_; }

  void Op(int opcode) { bytes_ += static_cast<char>(opcode); }
  // Keeps only the low n bytes of value: Be(0x1234, 1) writes 0x34.
  void Be(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  void OpArg(int opcode, int32_t value, int n) {
    Op(opcode);
    Be(static_cast<uint32_t>(value), n);
  }

  // Each page points back to the one before it; the first gets -1. Only count0 is given, the other
  // nine counters are zero.
  void Bop(int32_t count0) {
    int32_t previous = lastBop_;
    lastBop_ = static_cast<int32_t>(bytes_.size());
    ++pages_;
    Op(139);
    Be(static_cast<uint32_t>(count0), 4);
    for (int i = 1; i < 10; ++i) Be(0, 4);
    Be(static_cast<uint32_t>(previous), 4);
  }
  void Eop() { Op(140); }
  void Push() { Op(141); }
  void Pop() { Op(142); }
  void Right(int32_t a) { OpArg(146, a, 4); }
  void Down(int32_t a) { OpArg(160, a, 4); }
  void SetRule(int32_t a, int32_t b) { Rule(132, a, b); }
  void PutRule(int32_t a, int32_t b) { Rule(137, a, b); }
  void Rule(int opcode, int32_t a, int32_t b) {
    Op(opcode);
    Be(static_cast<uint32_t>(a), 4);
    Be(static_cast<uint32_t>(b), 4);
  }
  // The opcode is the character itself, which holds for codes 0 to 127 only; higher ones need
  // Set1.
  void SetChar(int code) { Op(code); }
  void Set1(int code) { OpArg(128, code, 1); }
  void Put1(int code) { OpArg(133, code, 1); }
  // Numbers 0 to 63 have one-byte opcodes, so font 5 is 176; others take opcode 238 and four
  // bytes.
  void Font(int number) { number < 64 ? Op(171 + number) : OpArg(238, number, 4); }
  void Special(const std::string& text) {
    OpArg(239, static_cast<int32_t>(text.size()), 1);
    bytes_ += text;
  }
  void FontDefBytes(int opcode, const Def& d, int numberBytes) {
    OpArg(opcode, d.number, numberBytes);
    Be(static_cast<uint32_t>(d.checksum), 4);
    Be(static_cast<uint32_t>(d.scaled), 4);
    Be(static_cast<uint32_t>(d.design), 4);
    Op(static_cast<int>(d.area.size()));
    Op(static_cast<int>(d.name.size()));
    bytes_ += d.area + d.name;
  }
  void Define(int32_t number, const std::string& name, int32_t scaled = 655360,
              int32_t design = 655360, int32_t checksum = 0) {
    defs.push_back({number, checksum, scaled, design, "", name});
  }

  // Appends the postamble, its font definitions and a trailer of
  // `fill` bytes of 223.
  std::string Finish(int fill = 4) {
    // Taken before opcode 248 is appended, since the trailer has to point at that byte. Finish
    // adds to the same string, so call it once.
    int32_t post = static_cast<int32_t>(bytes_.size());
    Op(248);
    Be(static_cast<uint32_t>(lastBop_), 4);
    Be(static_cast<uint32_t>(num), 4);
    Be(static_cast<uint32_t>(den), 4);
    Be(static_cast<uint32_t>(mag), 4);
    Be(static_cast<uint32_t>(maxHeight), 4);
    Be(static_cast<uint32_t>(maxWidth), 4);
    Be(static_cast<uint32_t>(maxStack), 2);
    Be(static_cast<uint32_t>(pages_), 2);
    // fnt_def1 for the numbers it holds, fnt_def4 for the others.
    for (const Def& d : defs) {
      const bool small = d.number >= 0 && d.number <= 255;
      FontDefBytes(small ? 243 : 246, d, small ? 1 : 4);
    }
    Op(249);
    Be(static_cast<uint32_t>(post), 4);
    Op(2);
    for (int i = 0; i < fill; ++i) Op(223);
    return bytes_;
  }

 private:
  void Preamble() {
    Op(247);
    Op(2);
    Be(static_cast<uint32_t>(num), 4);
    Be(static_cast<uint32_t>(den), 4);
    Be(static_cast<uint32_t>(mag), 4);
    Op(static_cast<int>(comment.size()));
    bytes_ += comment;
  }

  std::string bytes_;
  int32_t lastBop_ = -1;
  int pages_ = 0;
};

}  // namespace testutil
