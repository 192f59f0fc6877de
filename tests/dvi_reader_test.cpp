// Reading a DVI file's trailer, postamble, font definitions and preamble,
// and the reader's small services (fonts, rules, bop).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvi/units.h"
#include "support/build/dvi_builder.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "dvi/find_postamble.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "dvi/postamble.h"
#include "support/testutil.h"

using testutil::DviBuilder;
using testutil::Exactly;

namespace {

// The stream is rewound after writing, so readers start at offset 0. tmpfile() gives a real,
// seekable file that disappears once closed; the caller owns the stream.
FILE* StreamOf(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// A file whose postamble pointer is `pointer`, followed by the trailer.
std::string Trailer(size_t before, uint32_t pointer, int fill) {
  // The identification byte lands at index before + 4, so Trailer(10, ...) has it at 14. Tests
  // below overwrite that index to forge other identifications.
  std::string s(before, 'x');
  testutil::PutBE(s, pointer, 4);
  s += '\2';
  s.append(static_cast<size_t>(fill), static_cast<char>(223));
  return s;
}

TEST(FindPostamble, FindsThePointerBeforeTheTrailer) {
  struct Case {
    const char* what;
    size_t before;  // bytes ahead of the pointer
    int fill;       // 223 bytes after the identification byte
  };
  // The boundary cases count 512-byte blocks back from the end of the file. With 998 bytes ahead
  // and 509 fill bytes the file is 1512 long, so its last block starts at 1000 and splits the
  // pointer at 998 to 1001. With 1000 ahead and 511 fill bytes the last block starts at 1004, just
  // after the pointer.
  const Case cases[] = {
      {"no fill bytes", 20, 0},
      {"four fill bytes", 20, 4},
      {"600 fill bytes, trailer spans blocks", 20, 600},
      {"pointer straddles a block boundary", 1000 - 2, 512 - 3},
      {"pointer ends right at a block boundary", 1000, 512 - 1},
      {"identification byte first in its block", 1000, 512 - 1 + 512},
      {"pointer at the very start of the file", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 13 is only a seek target and nothing is read there. In the last case the file is just 12
    // bytes long, and ftell must still give 13.
    std::string bytes = Trailer(c.before, 13, c.fill);
    FILE* f = StreamOf(bytes);
    ASSERT_EQ(FindPostamble(f), 0);
    EXPECT_EQ(ftell(f), 13);
    fclose(f);
  }
}

// The DVI variants of pTeX and XeTeX give their identification byte, so
// that they can be named; their pointer is not followed.
TEST(FindPostamble, ForeignVariantsGiveTheirIdentification) {
  for (int id : {3, 5, 6, 7}) {
    std::string bytes = Trailer(10, 3, 4);
    // Index 14 is the identification byte: 10 leading bytes plus the 4-byte pointer.
    bytes[14] = static_cast<char>(id);
    FILE* f = StreamOf(bytes);
    EXPECT_EQ(FindPostamble(f), id);
    fclose(f);
  }
}

TEST(FindPostamble, FailsWithoutATrailer) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string wrongId = Trailer(10, 3, 4);
  wrongId[14] = '\4';
  // 700 fill bytes exceed one 512-byte block, so the backward search must also stop at the start
  // of the file. The three-byte case leaves two bytes where the pointer needs four; its explicit
  // length keeps the leading NULs in the string. 0xFFFFFFF0 is -16 when read as a signed 32-bit
  // number.
  const Case cases[] = {
      {"empty file", ""},
      {"only fill bytes", std::string(700, static_cast<char>(223))},
      {"last byte before the fill is not 2", wrongId},
      {"pointer would start before the file", std::string("\0\0\2", 3)},
      {"negative pointer", Trailer(0, 0xFFFFFFF0u, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* f = StreamOf(c.bytes);
    EXPECT_EQ(FindPostamble(f), -1);
    fclose(f);
  }
}

// The callbacks get no context argument, so they collect into these globals. A test has to clear
// all three before scanning, or it counts entries left by an earlier one.
std::vector<PostambleInfo> posts;
std::vector<FontDef> defs;
std::vector<std::string> defNames;

void RecordPost(const PostambleInfo* info) { posts.push_back(*info); }
// Both vectors grow together, so defNames[i] belongs to defs[i]. The string holds its own copy of
// the name, which keeps the later checks independent of the lifetime of def->name.
void RecordDef(const FontDef* def) {
  defs.push_back(*def);
  defNames.emplace_back(def->name);
}

TEST(ScanPostamble, HandsOverParametersAndEveryFontDefinition) {
  DviBuilder b;
  b.maxHeight = 1234567;
  b.maxWidth = 7654321;
  b.maxStack = 33;
  b.Bop(1);
  b.Eop();
  std::string bytes = b.Finish(0);
  // Rebuild the postamble's font definitions by hand: every fnt_def size,
  // an area, and nops in between.
  size_t postPost = bytes.size() - 6;
  // Without fill bytes the file ends in the post_post opcode, a 4-byte pointer and the
  // identification byte, six bytes in all. The definitions go in ahead of these, behind the post
  // command, so the pointer to post stays right.
  std::string tail = bytes.substr(postPost);
  bytes.resize(postPost);
  DviBuilder defsOnly;
  // A new builder already holds a preamble, which must not end up in the middle of the postamble.
  defsOnly.Bytes().clear();
  // The last argument is the width of the font number in bytes, matching opcodes 243 to 246. The
  // numbers need their widths: 300 takes two bytes, 70000 three, and -5 shows that the four-byte
  // form is signed. A name of 255 characters is the longest its one-byte length can give.
  defsOnly.FontDefBytes(243, {7, 11, 655360, 655360, "", "cmr10"}, 1);
  defsOnly.Op(138);
  defsOnly.Op(138);
  defsOnly.FontDefBytes(244, {300, 12, 786432, 655360, "area/", "cmbx10"}, 2);
  defsOnly.FontDefBytes(245, {70000, 13, 1, 2, "", "x"}, 3);
  defsOnly.FontDefBytes(246, {-5, -1, 3, 4, "", std::string(255, 'n')}, 4);
  defsOnly.Op(138);
  bytes += defsOnly.Bytes() + tail;

  posts.clear();
  defs.clear();
  defNames.clear();
  FILE* f = StreamOf(bytes);
  ScanPostamble(f, RecordPost, RecordDef);
  fclose(f);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].pagePointer, 20);  // the bop right after the preamble
  EXPECT_EQ(posts[0].numerator, 25400000);
  EXPECT_EQ(posts[0].denominator, 473628672);
  EXPECT_EQ(posts[0].dviMag, 1000);
  EXPECT_EQ(posts[0].maxHeight, 1234567);
  EXPECT_EQ(posts[0].maxWidth, 7654321);
  EXPECT_EQ(posts[0].maxStack, 33);
  EXPECT_EQ(posts[0].pageCount, 1);
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defNames[0], "cmr10");
  EXPECT_EQ(defs[0].number, 7);
  EXPECT_EQ(defs[0].checksum, 11);
  EXPECT_EQ(defNames[1], "area/cmbx10");
  EXPECT_EQ(defs[1].number, 300);
  // The area length counts the slash, and the name length covers only cmbx10; the recorded name is
  // the two joined, 11 characters.
  EXPECT_EQ(defs[1].areaLength, 5);
  EXPECT_EQ(defs[1].nameLength, 6);
  EXPECT_EQ(defs[1].scaledSize, 786432);
  EXPECT_EQ(defs[2].number, 70000);
  EXPECT_EQ(defs[2].designSize, 2);
  EXPECT_EQ(defs[3].number, -5);
  EXPECT_EQ(defs[3].checksum, -1);
  EXPECT_EQ(defNames[3], std::string(255, 'n'));
}

TEST(ScanPostamble, MalformedPostamblesAreFatal) {
  DviBuilder b;
  b.Bop(1);
  b.Eop();
  const std::string good = b.Finish();
  // Counted back from the end: 4 fill bytes, identification, 4-byte pointer, post_post opcode, 28
  // bytes of postamble parameters, then post itself. The assertion below catches a change in the
  // builder's layout before the edits hit wrong bytes.
  const size_t post = good.size() - 4 - 1 - 4 - 1 - 28 - 1;  // post opcode (no fonts)
  ASSERT_EQ(static_cast<uint8_t>(good[post]), 248);

  std::string noPost = good;
  noPost[post] = static_cast<char>(138);
  std::string badByte = good;
  // post and its 28 parameter bytes take 29 bytes, so with no fonts defined post + 29 is the
  // post_post opcode.
  badByte[post + 29] = static_cast<char>(139);  // a bop where post_post belongs
  std::string cutInDef = good.substr(0, post + 29);
  // The two zeros are half of the checksum. The nine trailer bytes appended in the loop then serve
  // as the rest of it, the scaled size and three of the four design size bytes, where the file
  // ends.
  cutInDef += std::string("\xF3\x01\0\0", 4);  // fnt_def1 1, then the end
  // A definition whose name swallows the trailer: the file then ends
  // where the next opcode should be.
  std::string cutAfterPost = good.substr(0, post + 29);
  // Twelve zeros stand for checksum, scaled size and design size, followed by an area length of 0
  // and a name length of 9. That is exactly the size of the trailer appended in the loop: 4
  // pointer bytes, the identification and 4 fill bytes.
  cutAfterPost += std::string("\xF3\x01", 2) + std::string(12, '\0') + std::string("\0\x09", 2);
  std::string noTrailer = good;
  noTrailer[good.size() - 5] = '\4';
  // The DVI variants of pTeX (3) and XeTeX (5 to 7) are named as such.
  std::string vertical = good;
  vertical[good.size() - 5] = '\3';
  std::string xdv = good;
  xdv[good.size() - 5] = '\7';

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const std::string follow = "prog: (are you sure x.dvi is a DVI file?)\n";
  const Case cases[] = {
      {"no post at the pointer", noPost, "prog: missing POST in DVI file\n" + follow},
      {"stray byte among the definitions", badByte, "prog: missing POSTPOST in DVI file\n" + follow},
      {"end inside a definition", cutInDef, "prog: unexpected EOF, help\n"},
      {"end among the definitions", cutAfterPost,
       "prog: unexpected end of file in DVI file\n" + follow},
      {"no trailer", noTrailer, "prog: cannot find postamble\n" + follow},
      {"pTeX's vertical DVI", vertical,
       "prog: x.dvi is pTeX's DVI for vertical typesetting (identification 3), which pagerast does not read\n"},
      {"XeTeX's xdv", xdv,
       "prog: x.dvi is XeTeX's extended DVI (an .xdv file, identification 7), which pagerast does not read; make a "
       "DVI file with tex, latex or pdflatex -output-format=dvi\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer in the cut files points at post still; only the tail is
    // gone, so append a trailer that points there.
    std::string bytes = c.bytes;
    // The two cut files are recognised by their place in the table, so reordering the cases means
    // changing these indices. The loop variable must stay a reference for the addresses to compare
    // equal.
    if (&c == &cases[2] || &c == &cases[3]) {
      testutil::PutBE(bytes, static_cast<uint32_t>(post), 4);
      bytes += "\2\xDF\xDF\xDF\xDF";
    }
    // The scan runs in a child process, since a fatal error ends the program. Reaching exit(0)
    // means that nothing was fatal, which fails the check for status 1.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          InputName = "x.dvi";
          ScanPostamble(StreamOf(bytes), RecordPost, RecordDef);
          exit(0);
        },
        ::testing::ExitedWithCode(1), Exactly(c.message));
  }
}

// A loader that hands out two fonts by name and counts calls.
std::vector<std::string> loaded;
Font* fontA = nullptr;
Font* fontB = nullptr;

// Makes the loader's two fonts afresh.
void FreshFonts() {
  // Frees the earlier pair, so pointers handed out by TestLoader before this call are dead
  // afterwards. Call it before reading a DVI file, not between reading and FindDviFont.
  for (Font* f : {fontA, fontB})
    if (f != nullptr) FreeFont(f);
  fontA = NewFont(nullptr, "/f/fa.tfm", "fa", 655360, 655360, 0);
  fontB = NewFont(nullptr, "/f/fb.tfm", "fb", 655360, 655360, 0);
}

// Ignores the requested sizes and picks by name alone. A null result reports a missing font, and
// the line on stderr becomes the first part of the messages expected below.
Font* TestLoader(const char* name, int32_t, int32_t) {
  loaded.emplace_back(name);
  if (fontA == nullptr) FreshFonts();
  if (strcmp(name, "fa") == 0) return fontA;
  if (strcmp(name, "fb") == 0) return fontB;
  fprintf(stderr, "no %s\n", name);
  return nullptr;
}

void ReadBytes(const std::string& bytes) {
  loaded.clear();
  // The magnification and drift limit are set before the call because ReadDviInfo takes neither as
  // an argument. The stream stays open as Dvi.input, which lets tests check where reading stopped.
  Dvi.userMag = 1000;
  Dvi.maxDrift = 2;
  ReadDviInfo(StreamOf(bytes), TestLoader, 300, 0, 0);
}

TEST(ReadDviInfo, SetsUpConversionStartAndFonts) {
  FreshFonts();
  DviBuilder b;
  b.maxHeight = 1000;
  b.maxWidth = 2000;
  b.maxStack = 0;
  // Numbers out of order show that fonts are loaded in the order of their definitions, 3 before 1,
  // and are still found by number.
  b.Define(3, "fa");
  b.Define(1, "fb");
  b.Bop(1);
  b.Eop();
  std::string bytes = b.Finish();
  ReadBytes(bytes);
  EXPECT_EQ(Dvi.numerator, 25400000);
  EXPECT_EQ(Dvi.denominator, 473628672);
  EXPECT_EQ(Dvi.dviMag, 1000);
  EXPECT_EQ(Dvi.maxHeight, 1000);
  EXPECT_EQ(Dvi.maxWidth, 2000);
  EXPECT_EQ(Dvi.stackSize, 0);
  // Even a stack depth of 0 must give a non-null stack.
  EXPECT_NE(Dvi.stack, nullptr);
  EXPECT_EQ(Dvi.startPos.hh, 300);
  EXPECT_EQ(Dvi.startPos.vv, 300);
  // One inch in DVI units: 254000 * 473628672 / 25400000 = 4736286.72, rounded to 4736287. At 300
  // dots per inch that is the 300 dots of hh and vv.
  EXPECT_EQ(Dvi.startPos.h, 4736287);
  EXPECT_EQ(Dvi.startPos.v, 4736287);
  EXPECT_EQ(Dvi.startPos.w, 0);
  EXPECT_EQ(ToPixels(4736287), 300);
  EXPECT_EQ(loaded, (std::vector<std::string>{"fa", "fb"}));
  EXPECT_EQ(FindDviFont(3), fontA);
  EXPECT_EQ(FindDviFont(1), fontB);
  // The input is left at the first bop.
  EXPECT_EQ(getc(Dvi.input), 139);
}

TEST(ReadDviInfo, OffsetsMoveTheStartPosition) {
  DviBuilder b;
  b.Bop(1);
  b.Eop();
  loaded.clear();
  ReadDviInfo(StreamOf(b.Finish()), TestLoader, 300, 500, -250);
  // Offsets are in thousandths of an inch: 500 adds 150 dots to the 300 of the one-inch origin,
  // and -250 takes off 75, leaving 225.
  EXPECT_EQ(Dvi.startPos.hh, 450);
  EXPECT_EQ(Dvi.startPos.vv, 225);
  EXPECT_EQ(Dvi.startPos.h, ToUnits(450));
}

TEST(ReadDviInfo, PipedInputReadsLikeAFile) {
  DviBuilder b;
  b.maxHeight = 777;
  b.Define(0, "fa");
  b.Bop(1);
  b.Eop();
  // A pipe cannot seek, yet the postamble has to be found from the end and the pages read from the
  // start. The 600 fill bytes make the trailer longer than one 512-byte block.
  std::string bytes = b.Finish(600);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A DVI file small enough for the pipe's buffer.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The reader sees end of file only when the write end is closed; left open, reading would wait
  // forever.
  close(fds[1]);
  loaded.clear();
  ReadDviInfo(fdopen(fds[0], "rb"), TestLoader, 300, 0, 0);
  EXPECT_EQ(Dvi.maxHeight, 777);
  EXPECT_EQ(loaded, (std::vector<std::string>{"fa"}));
  EXPECT_EQ(getc(Dvi.input), 139);
}

TEST(ReadDviInfo, FailuresAreFatalWithTheirComplaint) {
  const std::string follow = "prog: (are you sure x.dvi is a DVI file?)\n";
  struct Case {
    const char* what;
    void (*edit)(DviBuilder&);
    std::string message;
  };
  // The stack case gives the depth 0x8000, which is -32768 as a signed 16-bit number; times the 32
  // bytes of a stack entry this is the -1048576 in the message.
  const Case cases[] = {
      {"two missing fonts",
       [](DviBuilder& b) {
         // A font that loads sits between two that don't, so the expected text shows that loading
         // goes on after a failure and the total is reported once at the end.
         b.Define(1, "nope1");
         b.Define(2, "fa");
         b.Define(3, "nope2");
       },
       "no nope1\nno nope2\nprog: 2 missing fonts prevent output (sorry)\n"},
      {"one missing font", [](DviBuilder& b) { b.Define(1, "gone"); },
       "no gone\nprog: 1 missing font prevents output (sorry)\n"},
      {"font defined twice",
       [](DviBuilder& b) {
         b.Define(4, "fa");
         b.Define(4, "fb");
       },
       "prog: DVI file redefines font 4\n" + follow},
      {"stack depth of 32768 or more",
       [](DviBuilder& b) { b.maxStack = 0x8000; },
       "prog: ran out of memory allocating -1048576 bytes for DVI stack: " +
           std::string(strerror(ENOMEM)) + "\n"},
      {"magnification differs", [](DviBuilder& b) { b.mag = 2000; },
       "prog: mismatched \\magnification in DVI file\n" + follow},
      {"numerator differs", [](DviBuilder& b) { b.num = 25400001; },
       "prog: mismatched numerator in DVI file\n" + follow},
      {"denominator differs", [](DviBuilder& b) { b.den = 7; },
       "prog: mismatched denominator in DVI file\n" + follow},
      {"preamble version", [](DviBuilder& b) { b.Bytes()[1] = 3; },
       "prog: mismatched version number in DVI file\n" + follow},
      {"no preamble", [](DviBuilder& b) { b.Bytes()[0] = static_cast<char>(138); },
       "prog: missing PRE in DVI file\n" + follow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DviBuilder b;
    // The preamble is already written when the edit runs. Changing mag, num or den therefore
    // reaches only the postamble written by Finish, which makes the two disagree, while edits
    // through Bytes() damage the preamble itself.
    c.edit(b);
    b.Bop(1);
    b.Eop();
    std::string bytes = b.Finish();
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          InputName = "x.dvi";
          setvbuf(stderr, nullptr, _IONBF, 0);
          ReadBytes(bytes);
          exit(0);
        },
        ::testing::ExitedWithCode(1), Exactly(c.message));
  }
}

TEST(ReadDviInfo, ChecksumsDisagreeingIsOnlyAWarning) {
  struct Case {
    uint32_t dviSum, fontSum;
    bool warns;
  };
  // A checksum of 0 on either side means there is nothing to compare, so only two different
  // nonzero values warn.
  const Case cases[] = {{5, 6, true}, {0, 6, false}, {5, 0, false}, {5, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dviSum << " vs " << c.fontSum);
    std::string expected =
        c.warns ? "prog: WARNING: TeX and I have different checksums for font\n\t\"/f/fa.tfm\"\n"
                  "\tPlease notify your TeX maintainer\n\t(TFM checksum = 05, my checksum = 06)\n"
                : "";
    // The font's checksum is set after FreshFonts and before ReadBytes, because the comparison
    // happens during reading. It all takes place in the child, so the parent's fonts stay
    // unchanged. Status 0 shows that reading carried on after the warning.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          FreshFonts();
          fontA->checksum = c.fontSum;
          DviBuilder b;
          b.Define(1, "fa", 655360, 655360, static_cast<int32_t>(c.dviSum));
          b.Bop(1);
          b.Eop();
          ReadBytes(b.Finish());
          exit(0);
        },
        ::testing::ExitedWithCode(0), Exactly(expected));
  }
}

TEST(FindDviFont, AnUndefinedNumberIsFatal) {
  DviBuilder b;
  b.Define(1, "fa");
  b.Bop(1);
  b.Eop();
  ReadBytes(b.Finish());
  // The child starts with the fonts read above. No exit(0) is needed here: if FindDviFont
  // returned, EXPECT_EXIT would fail by itself.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        InputName = "x.dvi";
        FindDviFont(2);
      },
      ::testing::ExitedWithCode(1),
      Exactly("prog: DVI file wants font 2, which it never defined\n"
              "prog: (are you sure x.dvi is a DVI file?)\n"));
}

int32_t ruleHeight, ruleWidth;
void RecordRule(int32_t h, int32_t w) {
  ruleHeight = h;
  ruleWidth = w;
}
int32_t pageCounts[10];
// The array parameter is really a pointer, so the size has to come from pageCounts, 40 bytes.
void RecordPage(const int32_t counts[10]) { memcpy(pageCounts, counts, sizeof pageCounts); }

TEST(DviRule, RoundsSizesUpAndAdvancesOnlyForSetRule) {
  // This gives 4736286.72 / 300 = 15787.62 units per dot. Ten dots are 157876.2 units, so 157876
  // rounds up to 10 and 157877 to 11. Rounding is towards positive infinity: -100000 is -6.33 dots
  // and becomes -6.
  ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
  Dvi.maxDrift = 2;
  struct Case {
    int32_t a, b;
    bool advance;
    int32_t hDots, wDots, dh, dhh;
  };
  const Case cases[] = {
      {1, 0, true, 1, 0, 0, 0},           // any positive height covers a dot
      {157876, 31575, true, 10, 2, 31575, 2},
      {157877, 31575, false, 11, 2, 0, 0},  // just over ten dots
      {-100000, 4718592, true, -6, 299, 4718592, 299},  // 72pt: 298.9 dots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "x" << c.b);
    std::string bytes;
    // Height comes first, then width, the order of a rule's parameters in a DVI file.
    testutil::PutBE(bytes, static_cast<uint32_t>(c.a), 4);
    testutil::PutBE(bytes, static_cast<uint32_t>(c.b), 4);
    Dvi.input = StreamOf(bytes);
    Dvi.pos = DviPosition{};
    // h starts off zero, so the checks tell an advance by the width from a plain assignment.
    Dvi.pos.h = 1000;
    Dvi.pos.hh = 0;
    DviRule(RecordRule, c.advance);
    EXPECT_EQ(ruleHeight, c.hDots);
    EXPECT_EQ(ruleWidth, c.wDots);
    EXPECT_EQ(Dvi.pos.h, 1000 + c.dh);
    EXPECT_EQ(Dvi.pos.hh, c.dhh);
    fclose(Dvi.input);
  }
}

TEST(DviBeginPage, ReadsCountsAndResetsPositionAndStack) {
  std::string bytes;
  // The counts run from -3 to 96, all different, so a lost sign or a swapped order shows. The bop
  // opcode is left out, as DviBeginPage expects it to have been read.
  for (int i = 0; i < 10; ++i) testutil::PutBE(bytes, static_cast<uint32_t>(i * 11 - 3), 4);
  testutil::PutBE(bytes, 0xFFFFFFFF, 4);
  // A marker behind the ten counts and the back pointer: reading it next proves that exactly 44
  // bytes were used.
  bytes += '\x8a';
  Dvi.input = StreamOf(bytes);
  // Eight different values, so that a field copied to the wrong place is noticed.
  Dvi.startPos = DviPosition{1, 2, 3, 4, 5, 6, 7, 8};
  Dvi.pos = DviPosition{};
  Dvi.stackTop = 5;
  DviBeginPage(RecordPage);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pageCounts[i], i * 11 - 3);
  EXPECT_EQ(Dvi.pos.hh, 3);
  EXPECT_EQ(Dvi.pos.z, 8);
  EXPECT_EQ(Dvi.stackTop, 0);
  EXPECT_EQ(getc(Dvi.input), 0x8a);
  fclose(Dvi.input);
}

}  // namespace
