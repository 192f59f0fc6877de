// The PK driver on small PK files built byte by byte: opening and its
// failures, the commands between packets, the three header forms, bitmap
// and run-count rasters, and the release of the file image.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/report.h"
#include "support/build/pk_builder.h"
#include "support/testutil.h"

namespace {

using namespace pkhand;
using testutil::Exactly;

// Builds small PK files in a temporary directory, hands them to the driver through OpenPk or the
// PkOps table, and compares metrics, pictures, messages and exits with what was written. Data goes
// one way: packet bytes to a file, the file to a Font, metrics loaded by group, then rasters read
// back as rows of text. That order matters, since rasterising needs the metrics first. Fonts that
// open are kept in fonts_ and freed after the test, while a font whose open failed is discarded on
// the spot. A non-null details pointer means the file image is still held, and many checks turn on
// it.
class PkDriver : public ::testing::Test {
 protected:
  void SetUp() override { ProgramName = "prog"; }
  void TearDown() override {
    for (Font* f : fonts_) FreeFont(f);
  }

  // Calls with the same name reuse one path, which suits loops that try one file after another.
  // Tests that keep two fonts open at once pass different names.
  std::string Write(const std::string& bytes, const std::string& name = "font.300pk") {
    std::string path = dir_.File(name);
    testutil::WriteFile(path, bytes);
    return path;
  }

  // Opens bytes as a PK font that must succeed, with every glyph's metrics.
  Font* Open(const std::string& bytes, const std::string& name = "font.300pk") {
    std::string path = Write(bytes, name);
    Font* font = NewPkFont(path);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    // The font is recorded in fonts_ even if this check fails.
    EXPECT_EQ(OpenPk(font, path), 0);
    fonts_.push_back(font);
    LoadAllMetrics(font);
    return font;
  }

  // Opens and rasterises everything; glyph c is then GlyphSlot(font, c).
  Font* OpenAndRasterise(const std::string& bytes) {
    Font* font = Open(bytes);
    EXPECT_EQ(RasteriseAll(font), 0);
    return font;
  }

  // What a failed open leaves behind: its return code, errno straight after it, whether the
  // descriptor was closed, whether details stayed null, and the text of its warnings.
  struct Failure {
    int rc;
    int err;
    bool fdClosed;
    bool detailsNone;
    std::string stderrText;
  };

  // Opens bytes as a PK font that is expected to fail.
  Failure OpenFailing(const std::string& path) {
    Font* font = NewPkFont(path);
    int fd = open(path.c_str(), O_RDONLY);
    testing::internal::CaptureStderr();
    errno = EIO;  // the driver itself must clear it
    // The driver is called directly, not through OpenPk, so that the test owns the descriptor
    // number and can ask afterwards whether it was closed.
    int rc = PkOps.open(font, fd);
    // Saved before the fcntl probe, which sets errno to EBADF itself when the descriptor is closed
    // as hoped.
    int err = errno;
    bool closed = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    Failure f{rc, err, closed, font->details == nullptr, testing::internal::GetCapturedStderr()};
    // A font that opens against expectation goes to fonts_ like the others; details has already
    // been read into f, so discarding the font here loses nothing.
    if (rc == 0) fonts_.push_back(font);
    else DiscardFont(font);
    return f;
  }

  std::string Expected(const std::string& reason, const std::string& path) {
    return "prog: " + reason + "\nprog: (are you sure " + path + " is a PK file?)\n";
  }

  testutil::TempDir dir_;
  std::vector<Font*> fonts_;
};

// The two pictures differ in size, 5 by 5 against 3 by 3, so a glyph decoded from the wrong packet
// cannot match by chance.
const Art kA = {
    "..*..",
    ".*.*.",
    "*...*",
    "*****",
    "*...*",
};

const Art kBar = {
    "***",
    "*.*",
    "***",
};

// ----- opening -----

TEST_F(PkDriver, OpenFailsWithTheReasonAndTheQuestion) {
  Packet tooLong = ArtPacket(65, kA);
  tooLong.lengthOverride = 200;
  Packet longLength = ArtPacket(65, kA, 14, kLong);
  longLength.lengthOverride = 0xFFFFFFFF;
  Packet shortHeader = ArtPacket(65, kA);
  shortHeader.lengthOverride = 4;  // the header alone needs 8 bytes
  Packet wide = ArtPacket(65, {"*"}, 14, kLong);
  // One more than 16384, the largest size accepted further down. Only the header field is changed;
  // the raster still holds a single pixel, so the refusal has to come from the header while
  // opening.
  wide.width = 16385;
  Packet tall = ArtPacket(66, {"*"}, 14, kLong);
  tall.height = 20000;
  Packet negative = ArtPacket(67, {"*"}, 14, kLong);
  negative.height = -1;
  std::string pre = Preamble();
  std::string badId = pre;
  badId[1] = 88;
  // The cases run roughly in file order. Three bytes that begin correctly still give "too small",
  // so the size is tested before the contents. In "code field cut" the flag byte 0xE0 is followed
  // by a length but no code; in "long code cut" 0xE7 selects the long form, whose length 9 takes
  // four bytes and leaves one byte of a four-byte code. Lengths of 2^32-1 must be refused without
  // wrapping round to a small position.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "file is too small"},
      {"three bytes", Bytes({247, 89, 0}), "file is too small"},
      {"no PK_PRE", Bytes({248, 89, 0, 0, 0, 0}), "file does not begin with PK_PRE"},
      {"PK_ID 88", badId + Post(), "bad PK_ID"},
      {"comment past end", Bytes({247, 89, 10, 'a', 'b'}), "PK file ends inside the preamble"},
      {"preamble words cut", pre.substr(0, pre.size() - 1), "PK file ends inside the preamble"},
      {"nothing after preamble", pre, "PK file ends before PK_POST"},
      {"no post", pre + ArtPacket(65, kA).Bytes(), "PK file ends before PK_POST"},
      {"xxx1 past end", pre + Bytes({240, 5, 'a'}), "PK file ends inside a special"},
      {"xxx4 length cut", pre + Bytes({243, 0, 0}), "PK file ends inside a special"},
      {"xxx4 huge", pre + Bytes({243, 255, 255, 255, 255}) + Post(), "PK file ends inside a special"},
      {"yyy cut", pre + Bytes({244, 1, 2}), "PK file ends inside a special"},
      {"packet length past end", pre + tooLong.Bytes() + Post(), "PK file ends inside a packet"},
      {"long length 2^32-1", pre + longLength.Bytes() + Post(), "PK file ends inside a packet"},
      {"code field cut", pre + Bytes({0xE0, 5}), "PK file ends inside a packet"},
      {"long code cut", pre + Bytes({0xE7, 0, 0, 0, 9, 0}), "PK file ends inside a packet"},
      {"header beyond packet", pre + shortHeader.Bytes() + Post(),
       "PK character 65 has a header longer than its packet"},
      {"too wide", pre + wide.Bytes() + Post(), "PK character 65 is too large (16385 by 1 pixels)"},
      {"too tall", pre + tall.Bytes() + Post(), "PK character 66 is too large (1 by 20000 pixels)"},
      {"negative height", pre + negative.Bytes() + Post(),
       "PK character 67 is of negative size (1 by -1 pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.bytes);
    Failure f = OpenFailing(path);
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.err, 0);
    EXPECT_TRUE(f.fdClosed);
    EXPECT_TRUE(f.detailsNone);
    EXPECT_EQ(f.stderrText, Expected(c.reason, path));
  }
}

TEST_F(PkDriver, OpenKeepsThePreambleWords) {
  // Four different values, so that two words read in the wrong order would show. The checksum has
  // its top bit set and is compared as unsigned.
  Font* font = Open(Preamble("a comment", 0x00A00000, 0xDEADBEEF, 0x12345, 0x23456) +
                    ArtPacket(65, kA).Bytes() + Post());
  EXPECT_EQ(font->fileDesignSize, 0x00A00000);
  EXPECT_EQ(font->checksum, 0xDEADBEEFu);
  EXPECT_EQ(font->hppp, 0x12345);
  EXPECT_EQ(font->vppp, 0x23456);
  // No glyph has been rasterised yet, so the file image must still be there.
  EXPECT_NE(font->details, nullptr);
}

TEST_F(PkDriver, GlyphRangeSpansTheCodesSeen) {
  std::string bytes = Preamble();
  // Codes descend, so the lower bound has to move with each packet after the first. The upper
  // bound is exclusive: 90 is the last code and endCode is 91.
  for (int c = 90; c >= 65; --c) bytes += ArtPacket(c, kBar).Bytes();
  Font* font = Open(bytes + Post());
  EXPECT_EQ(font->minCode, 65);
  EXPECT_EQ(font->endCode, 91);

  // A file with a no_op but no packet is valid and gives an empty range, with no glyph table
  // allocated.
  Font* none = Open(Preamble() + Bytes({246}) + Post(), "none.300pk");
  EXPECT_GE(none->minCode, none->endCode);
  EXPECT_EQ(none->glyphs, nullptr);
}

// Codes beyond the directory are passed over with two warnings; the rest
// of the font loads.
TEST_F(PkDriver, CodesOutsideTheDirectoryAreIgnored) {
  Packet big = ArtPacket(300, kA, 14, kLong);
  Packet negative = ArtPacket(-2, kA, 14, kLong);
  std::string path = Write(Preamble() + ArtPacket(65, kA).Bytes() + big.Bytes() +
                           negative.Bytes() + ArtPacket(66, kBar, 7).Bytes() + Post());
  // Opened by hand instead of with Open, because the warnings appear during OpenPk and must be
  // captured around that call alone. The font joins fonts_ before the ASSERT, so an early return
  // still frees it.
  Font* font = NewPkFont(path);
  fonts_.push_back(font);
  testing::internal::CaptureStderr();
  ASSERT_EQ(OpenPk(font, path), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: ignoring character 300 in \"" + path + "\"\n"
            "prog: because some darn programmer was lazy!\n"
            "prog: ignoring character -2 in \"" + path + "\"\n"
            "prog: because some darn programmer was lazy!\n");
  EXPECT_EQ(font->minCode, 65);
  // One past code 66: the ignored 300 has not widened the range, nor has -2 lowered it.
  EXPECT_EQ(font->endCode, 67);
  LoadAllMetrics(font);
  ASSERT_EQ(RasteriseAll(font), 0);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 65)), kA);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 66)), kBar);
  EXPECT_EQ(font->details, nullptr);  // the ignored packets are not counted
}

// Every command that may stand between packets is passed over.
TEST_F(PkDriver, SpecialsBetweenPacketsArePassedOver) {
  const std::string a = ArtPacket(65, kA).Bytes();
  const std::string b = ArtPacket(66, kBar, 5).Bytes();
  const std::string c = ArtPacket(68, kA, 10, kExtended).Bytes();
  // Lengths are big-endian, so {1, 44} is 256 + 44 = 300. The filler 'x' is 120, below the command
  // bytes; if it were not skipped it would be taken for the flag byte of a packet.
  const std::string specials = Bytes({240, 0}) +                               // xxx1, empty
                               Bytes({241, 1, 44}) + std::string(300, 'x') +  // xxx2, 300 bytes
                               Bytes({242, 0, 0, 2, 'h', 'i'}) +               // xxx3
                               Bytes({243, 0, 0, 0, 5}) + "abcde" +            // xxx4
                               Bytes({244, 1, 2, 3, 4}) +                      // yyy
                               Bytes({246});                                    // no_op
  Font* plain = Open(Preamble() + a + b + c + Post(), "plain.300pk");
  // The specials stand before the first packet, between packets and after the last, and no_op
  // bytes also follow the post, where reading has already stopped.
  Font* busy = Open(Preamble() + specials + a + specials + b + Bytes({246, 246}) + c + specials +
                        Post() + Bytes({246, 246, 246}),
                    "busy.300pk");
  ASSERT_EQ(busy->minCode, plain->minCode);
  ASSERT_EQ(busy->endCode, plain->endCode);
  ASSERT_EQ(RasteriseAll(plain), 0);
  ASSERT_EQ(RasteriseAll(busy), 0);
  for (int code = plain->minCode; code < plain->endCode; ++code) {
    SCOPED_TRACE(code);
    const Glyph* p = GlyphSlot(plain, code);
    const Glyph* q = GlyphSlot(busy, code);
    EXPECT_EQ(p->flags, q->flags);
    EXPECT_EQ(p->tfmWidth, q->tfmWidth);
    EXPECT_EQ(p->width, q->width);
    EXPECT_EQ(p->height, q->height);
    EXPECT_EQ(RasterArt(p), RasterArt(q));
  }
  // Code 67 lies inside the range but has no packet, so its slot exists with no flags set.
  EXPECT_EQ(GlyphSlot(busy, 67)->flags, 0);
  EXPECT_EQ(RasterArt(GlyphSlot(busy, 68)), kA);
}

TEST_F(PkDriver, PreambleOrUndefinedOpcodeBetweenPacketsIsFatal) {
  for (int op = 247; op <= 255; ++op) {
    SCOPED_TRACE(op);
    // The no_op before the tested byte makes sure it is met as a command between packets. Unlike a
    // truncated file, such a byte ends the program with status 1, so each open runs in a child
    // process.
    std::string path = Write(Preamble() + ArtPacket(65, kA).Bytes() + Bytes({246, op}) +
                             ArtPacket(66, kA).Bytes() + Post());
    std::string message = op == 247 ? "unexpected PK_PRE in \"" + path + "\""
                                    : "invalid opcode " + std::to_string(op) + " in \"" + path + "\"";
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          Font* font = NewPkFont(path);
          OpenPk(font, path);
        },
        ::testing::ExitedWithCode(1), Exactly("prog: " + message + "\n"));
  }
}

// A file cut at any length fails to open with the two warnings and errno 0;
// once the post byte is in, it opens and decodes like the whole file.
TEST_F(PkDriver, EveryTruncationFailsCleanly) {
  // With this packet the file holds all three header forms, a special with a length and one
  // without, so the cuts fall inside each kind of field.
  Packet longForm = ArtPacket(70, kA, 9, kLong);
  const std::string whole = Preamble("cut") + Bytes({240, 2, 'x', 'y'}) + ArtPacket(65, kA).Bytes() +
                            ArtPacket(66, kBar, 3).Bytes() + Bytes({244, 0, 0, 0, 1}) +
                            ArtPacket(67, kA, 8, kExtended).Bytes() + longForm.Bytes() + Post();
  // The longest prefix lacks just the post byte.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::string path = Write(whole.substr(0, n));
    Failure f = OpenFailing(path);
    ASSERT_EQ(f.rc, -1);
    EXPECT_EQ(f.err, 0);
    EXPECT_TRUE(f.fdClosed);
    std::string question = "prog: (are you sure " + path + " is a PK file?)\n";
    // Checked first because the subtraction below is unsigned: shorter text would wrap to a huge
    // position and make substr throw.
    ASSERT_GE(f.stderrText.size(), question.size());
    // The first warning depends on where the cut falls, so only the closing question is compared,
    // and the count of newlines shows that exactly one line came before it.
    EXPECT_EQ(f.stderrText.substr(f.stderrText.size() - question.size()), question);
    EXPECT_EQ(std::count(f.stderrText.begin(), f.stderrText.end(), '\n'), 2);
  }
  Font* font = OpenAndRasterise(whole + Bytes({246, 246}));
  EXPECT_EQ(RasterArt(GlyphSlot(font, 65)), kA);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 66)), kBar);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 67)), kA);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 70)), kA);
}

// ----- metrics -----

TEST_F(PkDriver, ThreeHeaderFormsGiveTheSameMetrics) {
  const Art art = {"**.", ".**"};
  std::string bytes = Preamble();
  int form = kShort;
  for (int code : {10, 11, 12}) {
    // form++ relies on the short, extended and long constants being consecutive. The values below
    // are chosen to fit the narrowest form: a width in three bytes, offsets in one signed byte,
    // and an escapement of whole pixels with no vertical part.
    Packet p = ArtPacket(code, art, 14, form++);
    p.tfmWidth = 0x0ABCDE;
    p.dx = 17 << 16;
    p.width = 3;
    p.height = 2;
    p.xOffset = -3;
    p.yOffset = -1;  // 0xFF in the short form
    bytes += p.Bytes();
  }
  Font* font = OpenAndRasterise(bytes + Post());
  for (int code : {10, 11, 12}) {
    SCOPED_TRACE(code);
    const Glyph* g = GlyphSlot(font, code);
    EXPECT_EQ(g->flags, GLYPH_VALID);
    EXPECT_EQ(g->tfmWidth, 0x0ABCDE);
    EXPECT_EQ(g->dx, 17 << 16);
    EXPECT_EQ(g->dy, 0);
    EXPECT_EQ(g->width, 3);
    EXPECT_EQ(g->height, 2);
    EXPECT_EQ(g->xOrigin, -3);
    EXPECT_EQ(g->yOrigin, -1);
    EXPECT_EQ(RasterArt(g), art);
  }
}

TEST_F(PkDriver, HeaderFieldsAtTheirLimits) {
  Packet s = ArtPacket(1, {"*"});
  // Must come back as 16777215, not sign-extended to -1.
  s.tfmWidth = 0xFFFFFF;  // unsigned in three bytes
  s.dx = 255 << 16;
  s.xOffset = 127;
  s.yOffset = -128;
  Packet e = ArtPacket(2, {"*"}, 14, kExtended);
  // 65535 shifted left by 16 does not fit a signed 32-bit number; the expected value is the same
  // bit pattern, which reads as -65536.
  e.dx = static_cast<int32_t>(0xFFFF0000u);  // escapement 65535
  e.xOffset = -32768;
  e.yOffset = 32767;
  Packet l = ArtPacket(3, {"*"}, 14, kLong);
  l.tfmWidth = 0xFFF80000;  // a negative width
  // In 16.16 fixed point this is 18 pixels and 0x3456/65536, about 18.2. The long form carries the
  // fraction, so it must not be rounded away.
  l.dx = 0x00123456;        // not a whole number of pixels
  l.dy = -65536;
  l.xOffset = -100000;
  l.yOffset = 100000;
  Font* font = Open(Preamble() + s.Bytes() + e.Bytes() + l.Bytes() + Post());
  const Glyph* g1 = GlyphSlot(font, 1);
  const Glyph* g2 = GlyphSlot(font, 2);
  const Glyph* g3 = GlyphSlot(font, 3);
  EXPECT_EQ(g1->tfmWidth, 0xFFFFFF);
  EXPECT_EQ(g1->dx, 255 << 16);
  EXPECT_EQ(g1->xOrigin, 127);
  EXPECT_EQ(g1->yOrigin, -128);
  EXPECT_EQ(g2->dx, static_cast<int32_t>(0xFFFF0000u));
  EXPECT_EQ(g2->xOrigin, -32768);
  EXPECT_EQ(g2->yOrigin, 32767);
  EXPECT_EQ(g3->tfmWidth, static_cast<int32_t>(0xFFF80000u));
  EXPECT_EQ(g3->dx, 0x00123456);
  EXPECT_EQ(g3->dy, -65536);
  EXPECT_EQ(g3->xOrigin, -100000);
  EXPECT_EQ(g3->yOrigin, 100000);
}

// The two low bits of the flag byte are the top bits of the packet length.
TEST_F(PkDriver, PacketLengthsUseTheFlagBits) {
  // With the 8-byte short header the packet length is 271 = 1 * 256 + 15, so the flag bits hold 1
  // and the length byte 15. The larger glyph needs 70013 = 1 * 65536 + 4477 with its 13-byte
  // extended header.
  Art wide(30, std::string(70, '.'));  // 2100 bits: a 263-byte bitmap
  Art big(700, std::string(800, '.'));  // 70000 bytes: over 65535
  // The ink moves from row to row, so a decoder that slips by some bits or loses a row gives a
  // different picture.
  for (size_t i = 0; i < 30; ++i) wide[i][(i * 7) % 70] = '*';
  for (size_t i = 0; i < 700; ++i) big[i][(i * 13) % 800] = big[i][799 - i] = '*';
  Packet p1 = ArtPacket(1, wide);
  Packet p2 = ArtPacket(2, big, 14, kExtended);
  ASSERT_GE(p1.data.size(), 256u);
  ASSERT_GE(p2.data.size(), 65536u);
  // The small glyph comes last because it is found only if both long lengths were followed
  // exactly.
  Font* font = OpenAndRasterise(Preamble() + p1.Bytes() + p2.Bytes() + ArtPacket(3, kA).Bytes() +
                                Post());
  EXPECT_EQ(RasterArt(GlyphSlot(font, 1)), wide);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 2)), big);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 3)), kA);
}

TEST_F(PkDriver, GlyphOfHeightZeroHasNoRasterButIsCounted) {
  // One glyph is 5 wide with no rows, the other 4 high with no columns; neither has raster data.
  Packet empty = ArtPacket(65, {});
  empty.width = 5;
  Packet blank = ArtPacket(66, {});
  blank.height = 4;
  Font* font = Open(Preamble() + empty.Bytes() + blank.Bytes() + ArtPacket(67, kBar).Bytes() +
                    Post());
  // The range is half open and takes 65 and 66 only. Code 67 is still outstanding, so the image
  // stays.
  ASSERT_EQ(PkOps.rasterise(font, 65, 67), 0);
  EXPECT_NE(font->details, nullptr);
  for (int code : {65, 66}) {
    const Glyph* g = GlyphSlot(font, code);
    EXPECT_EQ(g->flags, GLYPH_VALID);
    EXPECT_EQ(g->raster, nullptr);
  }
  ASSERT_EQ(PkOps.rasterise(font, 67, 68), 0);
  // The release shows that the two empty glyphs were counted off too; otherwise the count would
  // not reach zero here.
  EXPECT_EQ(font->details, nullptr);
}

TEST_F(PkDriver, GlyphsAtTheSizeBoundAreAccepted) {
  Art row(1, std::string(16384, '.'));
  // Ink in the first and last pixel shows that the whole row is decoded at the largest size
  // accepted.
  row[0][0] = row[0][16383] = '*';
  Art column(16384, ".*.");
  Packet wide = ArtPacket(1, row, 14, kLong);
  Packet tall = ArtPacket(2, column, 13, kExtended);
  Font* font = OpenAndRasterise(Preamble() + wide.Bytes() + tall.Bytes() + Post());
  EXPECT_EQ(RasterArt(GlyphSlot(font, 1)), row);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 2)), column);
}

// ----- rasters -----

// Bitmaps of every width modulo 8 and run counts at several dyn_f values
// must give the same picture.
TEST_F(PkDriver, BitmapsAndRunCountsOfManyWidths) {
  const std::vector<Art> arts = {
      {"*", "."},
      {"*.*", ".*.", "*.*"},
      {"*...*", ".*.*.", "..*.."},  // 15 consecutive bits in three rows
      {"**..**.", "*.*.*.*"},
      {"*......*", ".******.", "*......*"},
      {"*.......*", ".*.....*.", "..*...*..", "...*.*...", "....*...."},
      {"*************", "*...........*", "*************"},
      {"****************", "................", "*..............*"},
      {"*****************", ".................", "****************.", "*................"},
      {std::string(45, '*') + "..", std::string(".").append(46, '*'), std::string(47, '.')},
  };
  std::string bytes = Preamble();
  int code = 0;
  for (const Art& art : arts) {
    // Each picture takes five consecutive codes: the bitmap, then dyn_f 0, 1, 7 and 13. Code 7,
    // for instance, is the second picture with dyn_f 1. The reading loop below depends on this
    // order.
    bytes += ArtPacket(code++, art).Bytes();
    for (int dynF : {0, 1, 7, 13}) bytes += ArtPacket(code++, art, dynF).Bytes();
  }
  Font* font = OpenAndRasterise(bytes + Post());
  code = 0;
  for (const Art& art : arts)
    for (int k = 0; k < 5; ++k, ++code) {
      SCOPED_TRACE(testing::Message() << "code " << code);
      const Glyph* g = GlyphSlot(font, code);
      EXPECT_EQ(g->rotation, 0);
      EXPECT_EQ(RasterArt(g), art);
    }
}

// Run counts given nybble by nybble, with repeat counts.
TEST_F(PkDriver, RunCountsWithRepeatCounts) {
  // In the nybble lists 15 means repeat the row once, and 14 is followed by a packed repeat count;
  // the other values are runs of alternating colour, starting with black if the flag is set. In
  // the first case 15 sets one repeat, white 1, black 2, white 1 fill ".**." and it is stored
  // twice, then black 1, white 2, black 1 give "*..*".
  struct Case {
    const char* name;
    int dynF;
    bool black;
    int width;
    std::vector<int> nybbles;
    Art art;
  } cases[] = {
      {"15 repeats the first row once", 8, false, 4, {15, 1, 2, 1, 1, 2, 1},
       {".**.", ".**.", "*..*"}},
      {"14 then 2 repeats it twice", 8, true, 3, {1, 14, 2, 1, 1, 3},
       {"*.*", "*.*", "*.*", "..."}},
      // Black 3 ends row 0 and begins row 1; white 4 wraps into row 3.
      {"runs cross row ends", 8, true, 2, {3, 4, 1},
       {"**", "*.", "..", ".*"}},
      {"a repeat read inside a row applies to that row", 8, false, 4, {1, 15, 2, 1, 4},
       {".**.", ".**.", "****"}},
      {"a later repeat count replaces a pending one", 8, true, 2, {15, 14, 2, 2, 2},
       {"**", "**", "**", ".."}},
      {"15 replaces a pending count too", 8, true, 2, {14, 3, 15, 2, 2},
       {"**", "**", ".."}},
      {"a repeat past the last row drops the surplus", 8, true, 3, {14, 7, 3},
       {"***", "***", "***"}},
      {"two-nybble and long packed numbers", 2, true, 20, {}, {}},
  };
  // The last case comes from the packer: black 3, white 300, black 17.
  {
    // With dyn_f 2 a single nybble reaches 2 and a two-nybble number 178, so 3 becomes 3, 0 and 17
    // becomes 3, 14, while 300 needs the long form 0, 8, 9. The runs total 320 pixels, 16 rows of
    // 20: the white run ends at pixel 303, which is row 15, column 3, where the last black run
    // begins.
    std::vector<int> n;
    PackNumber(n, 3, 2);
    PackNumber(n, 300, 2);
    PackNumber(n, 17, 2);
    // Filled in by position, so this case must remain the last in the table.
    cases[std::size(cases) - 1].nybbles = n;
    Art art(16, std::string(20, '.'));
    art[0].replace(0, 3, "***");
    art[15].replace(3, 17, std::string(17, '*'));
    cases[std::size(cases) - 1].art = art;
  }
  std::string bytes = Preamble();
  for (size_t i = 0; i < std::size(cases); ++i) {
    Packet p;
    // The index serves as the character code, which is how the loop at the end finds each picture
    // again.
    p.code = static_cast<int32_t>(i);
    p.dynF = cases[i].dynF;
    p.black = cases[i].black;
    p.width = cases[i].width;
    p.height = static_cast<int32_t>(cases[i].art.size());
    p.data = Nybbles(cases[i].nybbles);
    bytes += p.Bytes();
  }
  Font* font = OpenAndRasterise(bytes + Post());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(RasterArt(GlyphSlot(font, static_cast<int32_t>(i))), cases[i].art);
  }
}

TEST_F(PkDriver, RunsBeyondTheLastRowPanic) {
  Packet exact;  // 2 x 2: black 3, white 1
  exact.code = 1;
  exact.dynF = 8;
  exact.black = true;
  exact.width = exact.height = 2;
  exact.data = Nybbles({3, 1});
  Packet over = exact;  // black 3, white 2: one pixel too many
  over.code = 2;
  over.data = Nybbles({3, 2});
  // The exact glyph is decoded first to show that a run ending on the very last pixel is accepted;
  // the panic needs a pixel beyond it.
  Font* font = OpenAndRasterise(Preamble() + exact.Bytes() + Post());
  EXPECT_EQ(RasterArt(GlyphSlot(font, 1)), (Art{"**", "*."}));

  std::string path = Write(Preamble() + over.Bytes() + Post(), "over.300pk");
  EXPECT_DEATH(
      {
        ProgramName = "prog";
        Font* f = NewPkFont(path);
        OpenPk(f, path);
        LoadAllMetrics(f);
        RasteriseAll(f);
      },
      Exactly("prog: panic: pk_rasterise leftover bits\n"));
}

// Raster data that stops short of the glyph ends the run, whatever the
// length it is cut to.
TEST_F(PkDriver, RasterDataEndingEarlyIsFatal) {
  const Art art = {"*..*.*", ".****.", "*....*", "******"};
  // 14 stores a bitmap, here 24 bits or 3 bytes, and 4 stores run counts, so both decoders meet
  // the end of their data.
  for (int dynF : {14, 4}) {
    Packet whole = ArtPacket(65, art, dynF);
    for (size_t keep = 0; keep < whole.data.size(); ++keep) {
      SCOPED_TRACE("dyn_f " + std::to_string(dynF) + ", " + std::to_string(keep) + " bytes");
      Packet cut = whole;
      // No length override is set, so the packet length agrees with the shortened data. The file
      // opens normally and the shortage appears only when rasterising.
      cut.data.resize(keep);
      std::string path = Write(Preamble() + cut.Bytes() + Post());
      EXPECT_EXIT(
          {
            ProgramName = "prog";
            Font* f = NewPkFont(path);
            OpenPk(f, path);
            LoadAllMetrics(f);
            RasteriseAll(f);
          },
          ::testing::ExitedWithCode(1),
          Exactly("prog: raster data of character 65 in \"" + path + "\" ends early\n"));
    }
  }
}

// ----- lifecycle -----

TEST_F(PkDriver, FileImageGoesWhenTheLastCountedGlyphIsRasterised) {
  Font* font = Open(Preamble() + ArtPacket(1, kA).Bytes() + ArtPacket(6, kBar, 3).Bytes() + Post());
  // Code 1 is the only glyph in this group; code 6 is still to come, so the image is kept. Codes
  // without a packet do not count.
  ASSERT_EQ(PkOps.rasterise(font, 1, 4), 0);
  EXPECT_NE(font->details, nullptr);
  ASSERT_EQ(PkOps.rasterise(font, 4, 7), 0);
  EXPECT_EQ(font->details, nullptr);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 6)), kBar);
  PkOps.free(font);  // nothing left to release
  const std::string path = font->path;
  // Every packet has its glyph: a group asked for later has no characters.
  EXPECT_EQ(PkOps.getgly(font, 0, 4), 0);
  EXPECT_DEATH(
      {
        ProgramName = "prog";
        PkOps.rasterise(font, 0, 4);
      },
      Exactly("prog: panic: pk_rasterise(" + path + ")\n"));
}

// Codes 1 and 9 drawn give the file image back; code 5 of the range, in a
// group never loaded, is then simply absent.
TEST_F(PkDriver, CodeWithoutPacketAfterTheReleaseIsAbsent) {
  const std::string path = Write(Preamble() + ArtPacket(1, kA).Bytes() + ArtPacket(9, kBar).Bytes() + Post(),
                                 "sparse.300pk");
  // Open is avoided because it loads the metrics of all groups, and this test needs the group of
  // code 5 to be untouched when the image goes.
  Font* font = NewPkFont(path);
  ASSERT_EQ(OpenPk(font, path), 0);
  fonts_.push_back(font);
  for (int code : {1, 9}) ASSERT_NE(GetRaster(LoadGlyph(font, code), font, 0), nullptr);
  EXPECT_EQ(font->details, nullptr);
  Glyph* g = LoadGlyph(font, 5);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->flags & GLYPH_VALID, 0);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 9)), kBar);
}

TEST_F(PkDriver, SecondPacketForACodeWinsAndKeepsTheImage) {
  Font* font = OpenAndRasterise(Preamble() + ArtPacket(65, kA).Bytes() +
                                ArtPacket(65, kBar, 5).Bytes() + Post());
  EXPECT_EQ(font->minCode, 65);
  EXPECT_EQ(font->endCode, 66);
  EXPECT_EQ(RasterArt(GlyphSlot(font, 65)), kBar);
  // The count starts at 2, one for each packet, but the code has one slot and is rasterised once.
  // The count stops at 1, so the image stays until the font is freed.
  EXPECT_NE(font->details, nullptr);  // counted twice, rasterised once
  PkOps.free(font);
  EXPECT_EQ(font->details, nullptr);
}

TEST_F(PkDriver, InternalMisusePanics) {
  Font* font = Open(Preamble() + ArtPacket(1, kA).Bytes() + ArtPacket(5, kBar).Bytes() +
                    ArtPacket(6, kBar).Bytes() + Post());
  const std::string path = font->path;
  EXPECT_DEATH(
      {
        ProgramName = "prog";
        PkOps.getgly(font, 256, 257);
      },
      Exactly("prog: panic: pk_getgly(" + path + ", 256)\n"));
  // The same group rasterised twice counts its glyph twice.
  EXPECT_DEATH(
      {
        ProgramName = "prog";
        PkOps.rasterise(font, 1, 4);
        PkOps.rasterise(font, 1, 4);
        PkOps.rasterise(font, 4, 7);
      },
      Exactly("prog: panic: " + path + ": gleft==-1\n"));
}

// ----- through the glyph cache -----

// The cache asks for groups of four as the programs touch codes; a real
// font read that way gives back its file once every glyph is painted.
TEST_F(PkDriver, RealFontThroughTheGlyphCache) {
  const std::string path = testutil::Fixture("pk/cmr10.300pk");
  Font* font = NewPkFont(path);
  font->scaledSize = font->designSize = 10 << 16;
  ASSERT_EQ(OpenPk(font, path), 0);
  fonts_.push_back(font);
  ASSERT_EQ(font->minCode, 0);
  ASSERT_EQ(font->endCode, 128);
  // Touch the codes out of order, every other one turned a quarter turn.
  std::set<int32_t> groupsPainted;
  for (int32_t i = 0; i < 128; ++i) {
    // 37 is odd and so has no common factor with 128: the loop visits each code exactly once, in
    // the order 0, 37, 74, 111, 20 and so on.
    int32_t c = (i * 37) % 128;
    // A slot is null until its group has been loaded. Loading one code fills its neighbours as
    // well, so later codes of that group are found in place.
    Glyph* g = GlyphSlot(font, c) != nullptr ? GlyphSlot(font, c) : LoadGlyph(font, c);
    ASSERT_EQ(g->flags, GLYPH_VALID) << c;
    // Kept from before GetRaster, because a quarter turn exchanges the glyph's width and height.
    int32_t w = g->width, h = g->height;
    int rotation = (c & 1) ? 3 : 0;
    uint8_t* raster = GetRaster(g, font, rotation);
    EXPECT_EQ(raster != nullptr, w > 0 && h > 0) << c;
    if (raster != nullptr) {
      EXPECT_EQ(g->width, rotation == 0 ? w : h) << c;
      groupsPainted.insert(c / 4);
    }
    // 128 codes make 32 groups of four, and painting one glyph rasterises its whole group. The
    // image must therefore go at the moment the last group is first painted, neither sooner nor
    // later.
    EXPECT_EQ(font->details == nullptr, groupsPainted.size() == 32) << c;
    EXPECT_GT(g->dviWidth, 0) << c;
  }
}

}  // namespace
