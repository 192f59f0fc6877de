// Tests of the strict RLE reader the other tests use to check our images.
// Every stream here is built by hand, byte by byte, from the format.
#include "support/rledecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rledecode::DecodeAll;
using rledecode::kAlpha;
using rledecode::kClearFirst;
using rledecode::kComments;
using rledecode::kNoBackground;
using rledecode::Result;

// Builds a byte stream; multi-byte numbers little-endian.
struct Bytes {
  // Holds the stream built so far. The building methods append to it and return the object, so a
  // whole image can be written as one chain in byte order.
  std::string s;
  Bytes& B(int v) {
    // Keeps the low eight bits, so callers may pass wider or negative values; W relies on this
    // when it hands over the whole number for its low byte.
    s += static_cast<char>(v & 0xFF);
    return *this;
  }
  // Low byte first. An xpos of -5 becomes 0xFB 0xFF, its 16-bit two's complement form, and 300
  // becomes 0x2C 0x01.
  Bytes& W(int v) { return B(v).B(v >> 8); }
  Bytes& Raw(const std::string& text) {
    s += text;
    return *this;
  }
  // The 15 fixed header bytes.
  Bytes& Header(int xlen, int ylen, int flags, int ncolors = 1, int xpos = 0, int ypos = 0,
                int pixelbits = 8, int ncmap = 0, int cmaplen = 0) {
    // Field offsets matter because the error tests name them: magic at 0, xpos at 2, ypos at 4,
    // xlen at 6, ylen at 8, flags at 10, ncolors at 11, pixelbits at 12, ncmap at 13 and cmaplen
    // at 14. Fifteen bytes is an odd length, so the caller must add the background values or a
    // filler to reach an even offset.
    return B(0x52).B(0xCC).W(xpos).W(ypos).W(xlen).W(ylen).B(flags).B(ncolors).B(pixelbits)
        .B(ncmap).B(cmaplen);
  }
  // A short-form instruction.
  Bytes& Op(int op, int operand) { return B(op).B(operand); }
  // A long-form instruction: opcode with 0x40, ignored byte 0, then the word.
  Bytes& Long(int op, int operand) { return B(op | 0x40).B(0).W(operand); }
  Bytes& End() { return Op(7, 0); }
  // Lets a finished chain be passed straight to DecodeAll or stored in a test case's string field.
  operator std::string() const { return s; }
};

// Operands count differently by opcode. Skips move by the operand itself, while byte data and run
// data cover one pixel more than the operand, so an operand of 0 still writes one pixel. Value 4
// is absent from the list, and the violation tests use it as an unknown opcode.
constexpr int kSkipLines = 1, kSetColour = 2, kSkipPixels = 3, kByteData = 5, kRunData = 6,
              kEnd = 7;

// Our writer's usual start: alpha, comments, no background.
Bytes Usual(int xlen, int ylen) {
  Bytes b;
  b.Header(xlen, ylen, kAlpha | kComments | kNoBackground).B(0);  // filler
  // The length is passed explicitly because a string built from the bare literal would stop at the
  // NUL and lose it. Nine characters and the NUL make 10, an even count, so no filler follows and
  // the operations begin at byte 28.
  b.W(10).Raw(std::string("Creator=T\0", 10));
  return b;
}

// One pixel to check, with its expected grey and alpha. Row 0 is the bottom row of the image.
struct Probe {
  int x, y, grey, alpha;
};

// A stream that must decode to exactly one image. Pixels are checked just at the probes, so a case
// has to list the positions on both sides of an edge it cares about.
struct ValidCase {
  const char* name;
  std::string bytes;
  std::vector<Probe> probes;
};

// A short-form row of every data kind: alpha by a run, grey by bytes with
// and without filler, a skipped stretch left blank.
std::string ShortForms() {
  // Set colour goes back to the left edge but stays on the row, which is how alpha and then grey
  // are written to the same pixels. In row 0 alpha covers columns 0 to 2, then grey skips column 0
  // and puts 0x10 and 0x20 in columns 1 and 2. Skipping 2 lines leaves row 1 blank.
  return Usual(3, 3)
      .Op(kSetColour, 255).Op(kRunData, 2).W(0xFF)
      .Op(kSetColour, 0).Op(kSkipPixels, 1).Op(kByteData, 1).B(0x10).B(0x20)
      .Op(kSkipLines, 2)
      .Op(kSetColour, 255).Op(kByteData, 0).B(0x80).B(0)  // one value, then filler
      .Op(kSetColour, 0).Op(kRunData, 2).W(0x37)
      .End();
}

// The same operations in long form, with operands above a byte.
std::string LongForms() {
  Bytes b = Usual(300, 260);
  b.Long(kSetColour, 0).Long(kSkipPixels, 10).Long(kRunData, 259).W(7);  // columns 10..269
  // Moves from row 0 to row 258, a distance that does not fit in a one-byte operand.
  b.Long(kSkipLines, 258);
  b.Long(kSetColour, 255).Long(kByteData, 288);  // 289 values, then filler
  // B keeps the low byte, so the values wrap after 255: column 256 holds 0 and column 288 holds
  // 32. The probes around column 256 depend on this.
  for (int i = 0; i < 289; ++i) b.B(i);
  b.B(0);
  b.Long(kEnd, 0);
  return b;
}

TEST(RleDecode, ValidStreams) {
  // Several cases pin down rules that are easy to lose. Skip lines returns to the left edge and
  // keeps the channel, so byte data may follow it directly. The background fills grey but leaves
  // alpha 0, and a written 0 replaces the background. Skips may stop exactly at the right edge or
  // just above the top row, as long as no data is written there.
  const std::vector<ValidCase> cases = {
      {"minimal", Bytes().Header(1, 1, kNoBackground).B(0).End(), {{0, 0, 0, 0}}},
      {"short forms",
       ShortForms(),
       {{0, 0, 0, 255}, {1, 0, 0x10, 255}, {2, 0, 0x20, 255},
        {0, 1, 0, 0}, {2, 1, 0, 0},
        {0, 2, 0x37, 0x80}, {1, 2, 0x37, 0}, {2, 2, 0x37, 0}}},
      {"long forms",
       LongForms(),
       {{9, 0, 0, 0}, {10, 0, 7, 0}, {269, 0, 7, 0}, {270, 0, 0, 0},
        {0, 1, 0, 0}, {150, 257, 0, 0},
        {0, 258, 0, 0}, {1, 258, 0, 1}, {255, 258, 0, 255}, {256, 258, 0, 0},
        {288, 258, 0, 288 & 0xFF}, {289, 258, 0, 0}, {0, 259, 0, 0}}},
      {"long forms with small operands",
       Bytes().Header(4, 2, kNoBackground).B(0)
           .Long(kSetColour, 0).Long(kSkipPixels, 1).Long(kRunData, 1).W(9)
           .Long(kSkipLines, 1).Long(kByteData, 0).B(5).B(0).Long(kEnd, 0),
       {{0, 0, 0, 0}, {1, 0, 9, 0}, {2, 0, 9, 0}, {3, 0, 0, 0}, {0, 1, 5, 0}, {1, 1, 0, 0}}},
      {"background fills unwritten pixels",
       Bytes().Header(3, 2, kAlpha).B(0x55)  // one channel: no filler
           .Op(kSetColour, 0).Op(kSkipPixels, 1).Op(kRunData, 0).W(0).End(),
       {{0, 0, 0x55, 0}, {1, 0, 0, 0}, {2, 0, 0x55, 0}, {0, 1, 0x55, 0}}},
      {"alpha after grey",
       Bytes().Header(2, 1, kAlpha | kNoBackground).B(0)
           .Op(kSetColour, 0).Op(kByteData, 1).B(1).B(2)
           .Op(kSetColour, 255).Op(kRunData, 1).W(200).End(),
       {{0, 0, 1, 200}, {1, 0, 2, 200}}},
      {"data filling a row exactly, skips to the edge and to the top",
       Bytes().Header(3, 2, kNoBackground).B(0)
           .Op(kSetColour, 0).Op(kRunData, 2).W(4).Op(kSkipPixels, 0)
           .Op(kSkipLines, 1).Op(kSkipPixels, 3).Op(kSkipLines, 1).End(),
       {{0, 0, 4, 0}, {2, 0, 4, 0}, {0, 1, 0, 0}}},
      {"clear-first flag",
       Bytes().Header(1, 1, kClearFirst | kNoBackground).B(0).Op(kSetColour, 0)
           .Op(kRunData, 0).W(3).End(),
       {{0, 0, 3, 0}}},
      {"empty image", Bytes().Header(0, 0, kNoBackground).B(0).End(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = DecodeAll(c.bytes);
    // These checks must stop the test when they fail, since the code below reads the first image.
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.images.size(), 1u);
    const auto& img = r.images[0];
    // Both planes must hold one value per pixel before single pixels are looked up. For the empty
    // image this means two empty planes and no probes.
    ASSERT_EQ(img.grey.size(), static_cast<size_t>(img.xlen * img.ylen));
    ASSERT_EQ(img.alpha.size(), img.grey.size());
    for (const auto& p : c.probes) {
      // On a mismatch the message adds a picture of up to 8 columns and 4 rows from the bottom
      // left corner, which keeps the output short for the 300 by 260 image.
      EXPECT_EQ(img.Grey(p.x, p.y), p.grey) << "grey at " << p.x << "," << p.y << "\n"
                                            << rledecode::Describe(img, 0, 0, 8, 4);
      EXPECT_EQ(img.Alpha(p.x, p.y), p.alpha) << "alpha at " << p.x << "," << p.y << "\n"
                                              << rledecode::Describe(img, 0, 0, 8, 4, true);
    }
  }
}

TEST(RleDecode, WholeImageMatchesArt) {
  // Checks the whole picture, including pixels the probes above leave out. Rows are printed from
  // the top down, so row 2 comes first. In this image 0 prints as a dot, 0x10 as 1, 0x37 as 3,
  // 0x80 as 8 and 255 as '#'.
  Result r = DecodeAll(ShortForms());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(rledecode::Describe(r.images[0]),
            "3x3 image at (0,0), grey of columns 0..2, rows 2 down to 0:\n"
            "333\n"
            "...\n"
            ".12\n");
  EXPECT_EQ(rledecode::Describe(r.images[0], 0, 0, -1, -1, true),
            "3x3 image at (0,0), alpha of columns 0..2, rows 2 down to 0:\n"
            "8..\n"
            "...\n"
            "###\n");
}

// Header forms: background with and without filler, the colour map,
// comments with and without filler. Each ends in a single end-of-image,
// so a wrong header length shows up as a failure.
TEST(RleDecode, HeaderFields) {
  // Expected header contents after decoding. The background list stays empty when the flags say
  // there is none, and the comments are listed without their NULs.
  struct Case {
    const char* name;
    std::string bytes;
    int flags, ncolors;
    std::vector<uint8_t> background;
    std::vector<uint16_t> cmap;
    std::vector<std::string> comments;
  };
  // Fillers depend on parity: 15 header bytes plus one or three background values are even, while
  // two values need one more byte. The stored comment length leaves out its filler, as with 3 for
  // "ab" and its NUL. The fillers 0x99 and 0xEE are nonzero to show that their value is ignored. A
  // cmaplen of 1 means 2^1 = 2 map entries of 16 bits each.
  const std::vector<Case> cases = {
      {"no background, filler", Bytes().Header(1, 1, kNoBackground).B(0x99).End(),
       kNoBackground, 1, {}, {}, {}},
      {"one colour", Bytes().Header(1, 1, 0).B(7).End(), 0, 1, {7}, {}, {}},
      {"two colours and filler", Bytes().Header(1, 1, 0, 2).B(7).B(8).B(0).End(), 0, 2, {7, 8},
       {}, {}},
      {"three colours", Bytes().Header(1, 1, 0, 3).B(7).B(8).B(9).End(), 0, 3, {7, 8, 9}, {},
       {}},
      {"colour map", Bytes().Header(1, 1, kNoBackground, 1, 0, 0, 8, 1, 1).B(0)
           .W(0x1234).W(0xFFFF).End(),
       kNoBackground, 1, {}, {0x1234, 0xFFFF}, {}},
      {"comments, even length",
       Bytes().Header(1, 1, kComments | kNoBackground).B(0)
           .W(24).Raw(std::string("Creator=PAGERAST\0Note=x\0", 24)).End(),
       kComments | kNoBackground, 1, {}, {}, {"Creator=PAGERAST", "Note=x"}},
      {"comments, odd length and filler",
       Bytes().Header(1, 1, kComments | kNoBackground).B(0)
           .W(3).Raw(std::string("ab\0", 3)).B(0xEE).End(),
       kComments | kNoBackground, 1, {}, {}, {"ab"}},
      {"comments, empty", Bytes().Header(1, 1, kComments | kNoBackground).B(0).W(0).End(),
       kComments | kNoBackground, 1, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = DecodeAll(c.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.images.size(), 1u);
    const auto& img = r.images[0];
    EXPECT_EQ(img.flags, c.flags);
    EXPECT_EQ(img.ncolors, c.ncolors);
    EXPECT_EQ(img.background, c.background);
    EXPECT_EQ(img.cmap, c.cmap);
    EXPECT_EQ(img.comments, c.comments);
    // Channel 0 is kept as grey, so the extra planes are those of channels 1 and up.
    EXPECT_EQ(img.extra.size(), static_cast<size_t>(c.ncolors - 1));
  }
}

TEST(RleDecode, PositionAndColourChannels) {
  // Channels are written in the order 2, 1, 0 to show that order does not matter. Each is written
  // on the same row, because set colour returns to column 0. Pixels left out keep their own
  // channel's background, so channel 1 ends as 20, 0xB1 and channel 2 as 0xC2, 30.
  Result r = DecodeAll(Bytes().Header(2, 1, 0, 3, -5, 300).B(10).B(20).B(30)
                           .Op(kSetColour, 2).Op(kRunData, 0).W(0xC2)
                           .Op(kSetColour, 1).Op(kSkipPixels, 1).Op(kRunData, 0).W(0xB1)
                           .Op(kSetColour, 0).Op(kByteData, 1).B(1).B(2)
                           .End());
  ASSERT_TRUE(r.ok) << r.error;
  const auto& img = r.images[0];
  EXPECT_EQ(img.xpos, -5);
  EXPECT_EQ(img.ypos, 300);
  EXPECT_EQ(img.grey, (std::vector<uint8_t>{1, 2}));
  ASSERT_EQ(img.extra.size(), 2u);
  EXPECT_EQ(img.extra[0], (std::vector<uint8_t>{20, 0xB1}));
  EXPECT_EQ(img.extra[1], (std::vector<uint8_t>{0xC2, 30}));
  // Outside the image: the background, no alpha.
  EXPECT_EQ(img.Grey(-1, 0), 10);
  // Row 1 lies above this one-row image. The lookup takes positions relative to the image, not
  // shifted by xpos and ypos.
  EXPECT_EQ(img.Grey(0, 1), 10);
  EXPECT_EQ(img.Alpha(2, 0), 0);
}

TEST(RleDecode, ImagesBackToBack) {
  std::string first = Usual(2, 1).Op(kSetColour, 0).Op(kRunData, 1).W(0x11).End();
  // The second image differs from its neighbours in size, flags and comments, so anything carried
  // over between images would show. Its set colour comes before the skip, and the channel must
  // still be selected on row 1, giving 0 and then 0x22.
  std::string second = Bytes().Header(1, 2, kNoBackground).B(0)
                           .Op(kSetColour, 0).Op(kSkipLines, 1).Op(kRunData, 0).W(0x22).End();
  Result r = DecodeAll(first + second + first);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.images.size(), 3u);
  EXPECT_EQ(r.images[0].grey, (std::vector<uint8_t>{0x11, 0x11}));
  EXPECT_EQ(r.images[0].comments, (std::vector<std::string>{"Creator=T"}));
  EXPECT_EQ(r.images[1].grey, (std::vector<uint8_t>{0, 0x22}));
  EXPECT_TRUE(r.images[1].comments.empty());
  EXPECT_EQ(r.images[2].grey, r.images[0].grey);
}

// The start of a small grey image without background, for the cases below to continue.
Bytes Start(int xlen = 2, int ylen = 2, int flags = kNoBackground) {
  // Header and filler take 16 bytes, so the first operation of these streams is at byte 16, the
  // base for most offsets expected below.
  return Bytes().Header(xlen, ylen, flags).B(0);
}

TEST(RleDecode, Violations) {
  struct Case {
    const char* name;
    std::string bytes;
    // Compared as a prefix, so a case may leave out the end of a long message. The offset and the
    // image number, which counts from 1, are part of the comparison.
    std::string error;  // expected start of the message
  };
  // A complete image of 18 bytes: 16 of header and filler, then the end operation. Anything
  // appended to it therefore belongs to image 2 and starts at byte 18.
  const std::string good = Start(1, 1).End();
  // Offsets point at the offending field, not just at the operation. A bad flag byte in image 2 is
  // at 18 + 10 = 28, and a run value after set colour is at 16 + 2 + 2 = 20. The size limit counts
  // the images of a file together: 65535 by 1100 passes once and fails the second time, at the
  // second xlen, 18 + 6 = 24. Channel 256 must be refused rather than cut to a byte, which would
  // select channel 0.
  const std::vector<Case> cases = {
      {"empty file", "", "byte 0 (image 1): empty file"},
      {"magic byte-swapped", Bytes().B(0xCC).B(0x52).W(1).W(1).W(1).W(1).B(2).B(1).B(8).B(0)
           .B(0).B(0).End(), "byte 0 (image 1): bad magic 0x52CC"},
      {"unknown flag bit", Bytes().Header(1, 1, 0x10 | kNoBackground).B(0).End(),
       "byte 10 (image 1): unknown flag bits in 0x12"},
      {"no colour channels", Bytes().Header(1, 1, kNoBackground, 0).B(0).End(),
       "byte 11 (image 1): ncolors 0"},
      {"four colour channels", Bytes().Header(1, 1, kNoBackground, 4).B(0).End(),
       "byte 11 (image 1): ncolors 4"},
      {"16-bit pixels", Bytes().Header(1, 1, kNoBackground, 1, 0, 0, 16).B(0).End(),
       "byte 12 (image 1): pixelbits 16"},
      {"colour map too long", Bytes().Header(1, 1, kNoBackground, 1, 0, 0, 8, 1, 17).B(0).End(),
       "byte 14 (image 1): colour map length 2^17"},
      {"image too large", Bytes().Header(65535, 65535, kNoBackground).B(0).End(),
       "byte 6 (image 1): images too large"},
      {"images together too large",
       Bytes().Header(65535, 1100, kNoBackground).B(0).End()
           .Header(65535, 1100, kNoBackground).B(0).End(),
       "byte 24 (image 2): images too large"},
      {"comments without final NUL",
       Bytes().Header(1, 1, kComments | kNoBackground).B(0).W(4).Raw(std::string("ab\0c", 4)).End(),
       "byte 21 (image 1): comments do not end with a NUL"},
      {"unknown opcode 0", Start().Op(0, 0).End(), "byte 16 (image 1): unknown opcode 0x00"},
      {"unknown opcode 4", Start().Op(4, 0).End(), "byte 16 (image 1): unknown opcode 0x04"},
      {"unknown opcode 8", Start().Op(8, 0).End(), "byte 16 (image 1): unknown opcode 0x08"},
      {"unknown long opcode 4", Start().Long(4, 0).End(),
       "byte 16 (image 1): unknown opcode 0x44"},
      {"opcode with bit 0x80", Start().Op(0x87, 0), "byte 16 (image 1): unknown opcode 0x87"},
      {"long form with ignored byte set", Start().B(0x40 | kSkipPixels).B(1).W(1).End(),
       "byte 17 (image 1): long-form skip pixels has 0x01 in its ignored operand byte"},
      {"set colour to a missing channel", Start().Op(kSetColour, 1).End(),
       "byte 16 (image 1): set colour to channel 1, which the image lacks (ncolors 1)"},
      {"set colour to alpha without the flag", Start().Op(kSetColour, 255).End(),
       "byte 16 (image 1): set colour to channel 255, which the image lacks (no alpha flag)"},
      {"set colour past three channels",
       Bytes().Header(1, 1, 0, 3).B(0).B(0).B(0).Op(kSetColour, 3).End(),
       "byte 18 (image 1): set colour to channel 3"},
      {"long set colour to 256 with alpha", Start(2, 2, kAlpha | kNoBackground)
           .Long(kSetColour, 256).End(), "byte 16 (image 1): set colour to channel 256"},
      {"data before set colour", Start().Op(kRunData, 0).W(1).End(),
       "byte 16 (image 1): run data before any set colour"},
      {"byte data past the right edge",
       Start().Op(kSetColour, 0).Op(kSkipPixels, 1).Op(kByteData, 1).B(1).B(2).End(),
       "byte 20 (image 1): byte data of 2 pixels at column 1 runs past the 2 columns"},
      {"run data past the right edge", Start().Op(kSetColour, 0).Op(kRunData, 2).W(1).End(),
       "byte 18 (image 1): run data of 3 pixels at column 0 runs past the 2 columns"},
      {"long run data past the right edge",
       Start().Op(kSetColour, 0).Long(kRunData, 0xFFFF).W(1).End(),
       "byte 18 (image 1): run data of 65536 pixels"},
      {"skip pixels past the right edge", Start().Op(kSkipPixels, 1).Op(kSkipPixels, 2).End(),
       "byte 18 (image 1): skip pixels by 2 from column 1 passes the 2 columns"},
      {"skip lines past the top", Start().Op(kSkipLines, 1).Long(kSkipLines, 2).End(),
       "byte 18 (image 1): skip lines by 2 from row 1 passes the top of the 2 rows"},
      {"data above the top row",
       Start().Op(kSetColour, 0).Op(kSkipLines, 2).Op(kRunData, 0).W(1).End(),
       "byte 20 (image 1): run data on row 2, above the 2 rows"},
      {"set colour keeps the row",
       Start().Op(kSkipLines, 2).Op(kSetColour, 0).Op(kByteData, 0).B(1).B(0).End(),
       "byte 20 (image 1): byte data on row 2"},
      {"run value beyond a byte", Start().Op(kSetColour, 0).Op(kRunData, 0).W(0x0100).End(),
       "byte 20 (image 1): run data value 0x0100 does not fit in 8 bits"},
      {"end of image with an operand", Start().Op(kEnd, 1),
       "byte 16 (image 1): end of image with operand 1"},
      {"no end of image", Start().Op(kSetColour, 0),
       "byte 18 (image 1): file ends inside operation"},
      {"one stray byte after the image", good + "\x52",
       "byte 18 (image 2): file ends inside header"},
      {"zero bytes after the image", good + std::string(15, '\0'),
       "byte 18 (image 2): bad magic 0x0000"},
      {"fault in a later image", good + good.substr(0, 10) + "\x20" + good.substr(11),
       "byte 28 (image 2): unknown flag bits in 0x20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = DecodeAll(c.bytes);
    EXPECT_FALSE(r.ok);
    // Comparing the start of the message shows both strings on failure, and the streamed text adds
    // the full message.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << r.error;
  }
}

TEST(RleDecode, KeepsImagesBeforeTheFault) {
  // The stray byte begins a third header that is cut short. The result is then marked as failed,
  // yet the two images finished before it must still be there with their pixels.
  const std::string good = Start(1, 1).Op(kSetColour, 0).Op(kRunData, 0).W(5).End();
  Result r = DecodeAll(good + good + "\x01");
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(r.images[1].grey, (std::vector<uint8_t>{5}));
}

// Two images holding every header part and every op in both forms.
std::string RichStream() {
  Bytes b;
  // Two background values bring the header to 17 bytes, hence the filler. The position 1, 2 is
  // nonzero, and cmaplen 1 gives the two map entries that follow.
  b.Header(4, 3, kAlpha | kComments, 2, 1, 2, 8, 1, 1).B(9).B(8).B(0);  // background, filler
  b.W(0x0102).W(0x0304);                                                // colour map
  // Five bytes hold two comments, the second of them empty, and the odd length needs a filler.
  b.W(5).Raw(std::string("a=1\0\0", 5)).B(0);                           // comments, filler
  b.Op(kSetColour, 255).Op(kRunData, 3).W(0xFF);
  // Channel 1 gets a single value at column 1. Its other pixels keep the background value 8.
  b.Op(kSetColour, 1).Op(kSkipPixels, 1).Op(kByteData, 0).B(4).B(0);
  b.Op(kSetColour, 0).Op(kByteData, 3).B(1).B(2).B(3).B(4);
  // Row 1 receives alpha in columns 1 and 2 but no grey, so its grey stays at the background value
  // 9.
  b.Op(kSkipLines, 1).Long(kSetColour, 255).Long(kSkipPixels, 1).Long(kRunData, 1).W(0x80);
  // Three values in a row of four leave column 3 as background.
  b.Long(kSkipLines, 1).Long(kSetColour, 0).Long(kByteData, 2).B(1).B(2).B(3).B(0);
  b.Long(kEnd, 0);
  b.Raw(Usual(2, 1).Op(kSetColour, 0).Op(kRunData, 1).W(3).End());
  return b;
}

TEST(RleDecode, RichStreamDecodes) {
  Result r = DecodeAll(RichStream());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.images.size(), 2u);
  const auto& img = r.images[0];
  EXPECT_EQ(img.comments, (std::vector<std::string>{"a=1", ""}));
  // Rows follow one another from the bottom up: 1 to 4 in row 0, background in row 1, then 1, 2, 3
  // and the background 9 in row 2.
  EXPECT_EQ(img.grey, (std::vector<uint8_t>{1, 2, 3, 4, 9, 9, 9, 9, 1, 2, 3, 9}));
  EXPECT_EQ(img.alpha, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0x80, 0x80, 0, 0, 0, 0, 0}));
  ASSERT_EQ(img.extra.size(), 1u);
  EXPECT_EQ(img.extra[0][1], 4);
  EXPECT_EQ(img.extra[0][0], 8);
}

// Cutting the stream anywhere must give an error (a clean one, never a read
// past the end), except right after the first image's end, which leaves a
// complete one-image file.
TEST(RleDecode, EveryTruncationFails) {
  const std::string full = RichStream();
  // Subtracts the length of the second image to find where the first one ends. The chain repeats
  // the one at the end of RichStream and must be changed along with it, or the one length allowed
  // to succeed would be wrong.
  const size_t firstEnd = full.size() - (Usual(2, 1).Op(kSetColour, 0).Op(kRunData, 1).W(3)
                                             .End().s.size());
  // Stops one short of the full length, since the uncut stream is valid and has its own test.
  for (size_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    Result r = DecodeAll(full.substr(0, len));
    if (len == firstEnd) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.images.size(), 1u);
      continue;
    }
    ASSERT_FALSE(r.ok);
    // Nothing at all has a different message, "empty file", so the checks below do not apply.
    if (len == 0) continue;
    EXPECT_NE(r.error.find("file ends inside"), std::string::npos) << r.error;
    // Reads the number after the five characters of "byte "; the conversion stops at the following
    // space. The offset may equal the cut length, when the cut falls just before the item being
    // read, but may not exceed it.
    const size_t offset = std::stoul(r.error.substr(5));
    EXPECT_LE(offset, len) << r.error;
  }
}

// Every single-byte change either decodes or gives a message; with the
// sanitizers this shows no change makes the reader step outside a buffer.
TEST(RleDecode, ByteChangesNeverCrash) {
  const std::string full = RichStream();
  for (size_t i = 0; i < full.size(); ++i) {
    // Tries each value at each position, the original one included, so success is an acceptable
    // outcome here. Changes to lengths and operands make the rest of the stream be read at shifted
    // positions.
    for (int v = 0; v < 256; ++v) {
      std::string bytes = full;
      bytes[i] = static_cast<char>(v);
      Result r = DecodeAll(bytes);
      if (!r.ok) {
        // Searching backwards from position 0 can match just at the start, so this tests for the
        // prefix every message must have.
        ASSERT_EQ(r.error.rfind("byte ", 0), 0u) << r.error;
      }
    }
  }
}

}  // namespace
