// DVI opcode tables, the big-endian readers and skipping a font definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvi/opcodes.h"
#include "base/report.h"
#include "base/bigendian_input.h"
#include "dvi/skip_font_def.h"
#include "support/testutil.h"

using testutil::Exactly;
using ::testing::ExitedWithCode;

namespace {

// A stream positioned at the first of the bytes.
FILE* MemoryStream(const std::string& bytes) {
  // The rewind also matters as the C rule for switching a stream from writing to reading: without
  // a reposition in between, the first read would be undefined. tmpfile opens in binary mode, so
  // bytes such as 0x0a and 0x00 come back unchanged, and the file goes away when it is closed.
  FILE* f = tmpfile();
  if (f == nullptr) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// Every opcode range with its class and the kinds of its opcodes in order
// (one kind for the whole range when only one is given).
struct OpcodeRange {
  int first, last;
  // Compared with the entry in DVI_DT, while kinds is compared with DVI_OpLen. The kinds are plain
  // numbers: 0 is ParamNone, 4 is ParamSigned4 and 5 is ParamUnsigned1, as NamedExamples confirms
  // for opcodes 132, 131 and 243.
  int cls;
  std::vector<int> kinds;
};

// Entries must stay in ascending order without gaps or overlaps, because the test below walks them
// once and expects each to begin where the one before ended.
const OpcodeRange kOpcodeRanges[] = {
    {0, 127, ClassChar, {0}},         {128, 131, ClassSet, {5, 6, 7, 4}},
    {132, 132, ClassSetRule, {0}},    {133, 136, ClassPut, {5, 6, 7, 4}},
    {137, 137, ClassPutRule, {0}},    {138, 138, ClassNop, {0}},
    {139, 139, ClassBop, {0}},        {140, 140, ClassEop, {0}},
    {141, 141, ClassPush, {0}},       {142, 142, ClassPop, {0}},
    {143, 146, ClassRight, {1, 2, 3, 4}}, {147, 147, ClassW0, {0}},
    {148, 151, ClassW, {1, 2, 3, 4}},     {152, 152, ClassX0, {0}},
    {153, 156, ClassX, {1, 2, 3, 4}},     {157, 160, ClassDown, {1, 2, 3, 4}},
    {161, 161, ClassY0, {0}},         {162, 165, ClassY, {1, 2, 3, 4}},
    {166, 166, ClassZ0, {0}},         {167, 170, ClassZ, {1, 2, 3, 4}},
    {171, 234, ClassFontNum, {0}},    {235, 238, ClassFont, {5, 6, 7, 4}},
    {239, 242, ClassSpecial, {5, 6, 7, 4}}, {243, 246, ClassFontDef, {5, 6, 7, 4}},
    {247, 247, ClassPre, {0}},        {248, 248, ClassPost, {0}},
    {249, 249, ClassPostPost, {0}},   {250, 255, ClassUndefined, {0}},
};

// covered is the next opcode not yet checked. It moves to last + 1 after each range and has to
// finish at 256, so an opcode left out of the list fails the test instead of going unnoticed.
TEST(DviTables, EveryOpcodeHasItsClassAndKind) {
  int covered = 0;
  for (const OpcodeRange& r : kOpcodeRanges) {
    ASSERT_EQ(r.first, covered) << "ranges must tile 0..255";
    for (int op = r.first; op <= r.last; ++op) {
      // With several kinds the offset into the range picks one: opcode 130 in 128..131 has offset
      // 2 and so kind 7. A range longer than its list would index past the end, so the list needs
      // either one entry or one for each opcode.
      int kind = r.kinds.size() == 1 ? r.kinds[0] : r.kinds[static_cast<size_t>(op - r.first)];
      EXPECT_EQ(DVI_DT[op], r.cls) << "class of opcode " << op;
      EXPECT_EQ(DVI_OpLen[op], kind) << "kind of opcode " << op;
    }
    covered = r.last + 1;
  }
  EXPECT_EQ(covered, 256);
}

// Ties the bare numbers of the range list to the named enumerators, so renumbering the enumeration
// without the tables is noticed here.
TEST(DviTables, NamedExamples) {
  EXPECT_EQ(DVI_DT[132], ClassSetRule);
  EXPECT_EQ(DVI_OpLen[132], ParamNone);
  EXPECT_EQ(DVI_DT[243], ClassFontDef);
  EXPECT_EQ(DVI_OpLen[243], ParamUnsigned1);
  EXPECT_EQ(DVI_DT[250], ClassUndefined);
  EXPECT_EQ(DVI_OpLen[250], ParamNone);
  EXPECT_EQ(DVI_OpLen[131], ParamSigned4);  // set4: no unsigned four-byte kind
}

using Reader = int32_t (*)(FILE*);

TEST(ByteReaders, BigEndianWithSignExtension) {
  struct Case {
    const char* name;
    Reader read;
    std::string bytes;
    int32_t expected;
  };
  // Values containing a zero byte are built with an explicit length, since a string made from a
  // plain literal would end at the first NUL. The values sit on both sides of each sign boundary:
  // 0x7fffff stays 8388607 as a signed three-byte value, while 0x800000 becomes -8388608 signed
  // and 8388608 unsigned.
  const Case cases[] = {
      {"S1 ff", ReadSigned1, "\xff", -1},
      {"S1 7f", ReadSigned1, "\x7f", 127},
      {"S1 80", ReadSigned1, "\x80", -128},
      {"S1 00", ReadSigned1, std::string(1, '\0'), 0},
      {"S2 8000", ReadSigned2, std::string("\x80\x00", 2), -32768},
      {"S2 7fff", ReadSigned2, "\x7f\xff", 32767},
      {"S2 fffe", ReadSigned2, "\xff\xfe", -2},
      {"S2 0102", ReadSigned2, "\x01\x02", 0x0102},
      {"S3 fffffe", ReadSigned3, "\xff\xff\xfe", -2},
      {"S3 800000", ReadSigned3, std::string("\x80\x00\x00", 3), -8388608},
      {"S3 7fffff", ReadSigned3, "\x7f\xff\xff", 8388607},
      {"S3 010203", ReadSigned3, "\x01\x02\x03", 0x010203},
      {"S4 ffffffff", ReadSigned4, "\xff\xff\xff\xff", -1},
      {"S4 80000000", ReadSigned4, std::string("\x80\x00\x00\x00", 4), INT32_MIN},
      {"S4 7fffffff", ReadSigned4, "\x7f\xff\xff\xff", INT32_MAX},
      {"S4 01020304", ReadSigned4, "\x01\x02\x03\x04", 0x01020304},
      {"U1 ff", ReadUnsigned1, "\xff", 255},
      {"U2 ffff", ReadUnsigned2, "\xff\xff", 65535},
      {"U2 8001", ReadUnsigned2, std::string("\x80\x01", 2), 32769},
      {"U3 ffffff", ReadUnsigned3, "\xff\xff\xff", 16777215},
      {"U3 800000", ReadUnsigned3, std::string("\x80\x00\x00", 3), 8388608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reader that takes too few bytes leaves one of the value's own bytes to be read next, and
    // one that takes too many runs into end of file, so either mistake shows when the marker is
    // read back.
    std::string bytes = c.bytes + "Z";  // a marker after the value
    FILE* f = MemoryStream(bytes);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c.read(f), c.expected);
    EXPECT_EQ(fgetc(f), 'Z') << "reader consumed the wrong number of bytes";
    fclose(f);
  }
}

// The last byte of a file is still good data. Only an attempt to read beyond it counts as end of
// file, so 00 00 01 00 gives 256 here and does not exit.
TEST(ByteReaders, ValueEndingExactlyAtEndOfFileIsFine) {
  std::string bytes("\x00\x00\x01\x00", 4);
  FILE* f = MemoryStream(bytes);
  EXPECT_EQ(ReadSigned4(f), 256);
  fclose(f);
}

TEST(ByteReaders, EndOfFileInsideOrAtAValueIsFatal) {
  struct Case {
    const char* name;
    Reader read;
    std::string bytes;
  };
  const Case cases[] = {
      {"S4 on three bytes", ReadSigned4, "\x01\x02\x03"},
      {"S4 on nothing", ReadSigned4, ""},
      {"S2 on one byte", ReadSigned2, "\x01"},
      {"S1 on nothing", ReadSigned1, ""},
      {"S3 on two bytes", ReadSigned3, "\xff\xff"},
      {"U1 on nothing", ReadUnsigned1, ""},
      {"U3 on two bytes", ReadUnsigned3, "\x00\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    // The statement runs in a child process, so setting ProgramName there does not touch the
    // parent. A reader that returned instead of exiting would let the statement finish, which
    // fails the test.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          FILE* f = MemoryStream(bytes);
          c.read(f);
        },
        ExitedWithCode(1), Exactly("prog: unexpected EOF, help\n"));
  }
}

// The first two of the three bytes make a good value, leaving one for a reader that wants two.
// Exit code 2 marks a wrong first value, so it cannot pass for the expected code 1.
TEST(ByteReaders, EndOfFileAfterEarlierValues) {
  std::string bytes("\x12\x34\x56", 3);
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        FILE* f = MemoryStream(bytes);
        if (ReadSigned2(f) != 0x1234) exit(2);
        ReadSigned2(f);  // one byte left
      },
      ExitedWithCode(1), Exactly("prog: unexpected EOF, help\n"));
}

// A fnt_def after its opcode and font number: checksum, sizes, a, l, bytes.
std::string FontDefBody(int area, int name) {
  // The fixed part is three four-byte numbers and two length bytes, 14 bytes in all. The text
  // after it is lower-case letters only, so it can never contain the 0x8c that the next test puts
  // behind the definition.
  std::string def;
  testutil::PutBE(def, 0x12345678u, 4);
  testutil::PutBE(def, 655360, 4);
  testutil::PutBE(def, 655360, 4);
  def += static_cast<char>(area);
  def += static_cast<char>(name);
  for (int i = 0; i < area + name; ++i) def += static_cast<char>('a' + i % 26);
  return def;
}

TEST(SkipFontDef, ConsumesExactlyTheDefinition) {
  struct Case {
    int area, name;
  };
  // Lengths above 127 must be taken as unsigned.
  const Case cases[] = {{0, 5}, {0, 0}, {3, 4}, {2, 200}, {255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.area << " l=" << c.name);
    std::string bytes = FontDefBody(c.area, c.name) + "\x8c";  // then an eop
    FILE* f = MemoryStream(bytes);
    SkipFontDef(f);
    // For a=2 and l=200 this is 12 + 2 + 2 + 200 = 216. Read as a signed byte, 200 would be -56
    // and the stream would stop at the wrong place.
    EXPECT_EQ(ftell(f), 12 + 2 + c.area + c.name);
    EXPECT_EQ(fgetc(f), 0x8c);
    fclose(f);
  }
}

TEST(SkipFontDef, TruncatedDefinitionIsFatal) {
  // The whole body is 19 bytes. A cut at 5 leaves one byte of the second number, 13 leaves the
  // area length without the name length, and 18 leaves four of the five name bytes. The last case
  // means that the skip has to notice a short name too, which merely seeking forward would not do.
  for (size_t cut : {size_t{5}, size_t{13}, size_t{18}}) {  // in the sizes, the lengths, the name
    SCOPED_TRACE(cut);
    std::string bytes = FontDefBody(0, 5).substr(0, cut);
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          SkipFontDef(MemoryStream(bytes));
        },
        ExitedWithCode(1), Exactly("prog: unexpected EOF, help\n"));
  }
}

}  // namespace
