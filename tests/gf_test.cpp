// The GF driver on small hand-built files: opening, finding characters,
// drawing their programs, and every complaint about a malformed file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>

#include "base/report.h"
#include "drivers/gf.h"
#include "drivers/registry.h"
#include "support/build/pxl_writer.h"
#include "support/testutil.h"

namespace {

using testutil::Exactly;
using testutil::PutBE;

// The font-wide bounds of a postamble.
struct Bounds {
  // Wide enough to hold the boxes that the drawing tests use, so the font-wide bounds cut a
  // character only where a test passes narrower ones.
  int32_t minM = -1000, maxM = 1000, minN = -1000, maxN = 1000;
};

// Writes a GF file byte by byte. Offsets of interest are kept so that tests
// can damage the result in one place.
class GfBuilder {
 public:
  // Writes the preamble: opcode 247, the id, the comment's length in one byte, then the comment.
  // With the default "hand" that is 3 + 4 = 7 bytes, so the first character starts at offset 7, a
  // number the back pointer test expects in its message.
  explicit GfBuilder(int id = 131, const std::string& comment = "hand") {
    Byte(247).Byte(id).Byte(static_cast<int>(comment.size()));
    bytes += comment;
  }

  // The offset the next byte will get. Take it before writing a BOC or special to have the value
  // for a locator or back pointer.
  int32_t Here() const { return static_cast<int32_t>(bytes.size()); }
  GfBuilder& Byte(int b) {
    bytes += static_cast<char>(b);
    return *this;
  }
  // Takes 64 bits so that negative int32 values and unsigned constants both fit, and keeps the low
  // 32 bits: -1 is written as four bytes 0xFF.
  GfBuilder& Word(int64_t v) {
    PutBE(bytes, static_cast<uint32_t>(v), 4);
    return *this;
  }

  // Long form of the BOC, 25 bytes. A back pointer of -1 says that no earlier character shares the
  // code modulo 256. Returns the offset of the opcode, which is what locators and back pointers
  // hold.
  int32_t Boc(int32_t code, int32_t back, int32_t minM, int32_t maxM, int32_t minN, int32_t maxN) {
    int32_t at = Here();
    Byte(67).Word(code).Word(back).Word(minM).Word(maxM).Word(minN).Word(maxN);
    return at;
  }
  // Short form of the BOC, without a back pointer. The minima follow by subtraction: delM 4 with
  // maxM 7 gives columns 3 to 7.
  int32_t Boc1(int code, int delM, int maxM, int delN, int maxN) {
    int32_t at = Here();
    Byte(68).Byte(code).Byte(delM).Byte(maxM).Byte(delN).Byte(maxN);
    return at;
  }
  // Uses the shortest command that holds the run: up to 63 the opcode is the length itself, then
  // one, two or three length bytes follow. A run of 103 becomes 64, 103 and a run of 300 becomes
  // 65, 1, 44. Runs of 2^24 and more do not fit.
  GfBuilder& Paint(uint32_t d) {
    if (d < 64) return Byte(static_cast<int>(d));
    if (d < 256) return Byte(64).Byte(static_cast<int>(d));
    if (d < 65536) {
      Byte(65);
      PutBE(bytes, d, 2);
      return *this;
    }
    Byte(66);
    PutBE(bytes, d, 3);
    return *this;
  }
  // Rows of '*' and '.' from the BOC's max_n down, columns from its min_m,
  // as paint commands with a skip0 between rows.
  GfBuilder& Picture(const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
      // skip0 goes down one row and returns to the left edge with white paint. It comes before
      // every row but the first, so an empty row still counts as one.
      if (r > 0) Byte(70);
      const std::string& row = rows[r];
      size_t end = row.find_last_of('*');
      // White after the last ink is not written, and a row without ink adds no paint at all.
      if (end == std::string::npos) continue;
      bool black = false;
      size_t i = 0;
      while (i <= end) {
        size_t j = i;
        while (j <= end && (row[j] == '*') == black) ++j;
        // Each row starts white, so one beginning with '*' needs an empty white run to switch the
        // colour: "*..*" becomes runs of 0, 1, 2 and 1.
        Paint(static_cast<uint32_t>(j - i));
        black = !black;
        i = j;
      }
    }
    return *this;
  }
  GfBuilder& Eoc() { return Byte(69); }

  // In the long form dx and dy are pixels scaled by 65536. In the short form dx is one byte of
  // whole pixels, and dy is not written.
  struct Locator {
    int code;
    int32_t dx, dy, tfmWidth, boc;
    bool shortForm = false;  // char_loc0 with dm = dx
  };

  // Ends the file: the postamble with its locators and a trailer of
  // `trailer` bytes 223. p defaults to the post byte itself.
  std::string Finish(const std::vector<Locator>& locators, Bounds b = {}, int trailer = 4,
                     int64_t p = -1) {
    // Both offsets are noted as the bytes go out, so a test can damage an exact spot afterwards.
    // An insertion into the bytes later on does not move them.
    postOffset = Here();
    Byte(248).Word(p < 0 ? postOffset : p).Word(10 << 20).Word(0x12345678).Word(0x40000).Word(0x50000);
    // With these four words the fixed part is complete: one opcode and nine words, 37 bytes, after
    // which the locators begin.
    Word(b.minM).Word(b.maxM).Word(b.minN).Word(b.maxN);
    for (const Locator& l : locators) {
      if (l.shortForm)
        Byte(246).Byte(l.code).Byte(l.dx).Word(l.tfmWidth).Word(l.boc);
      else
        Byte(245).Byte(l.code).Word(l.dx).Word(l.dy).Word(l.tfmWidth).Word(l.boc);
    }
    postPostOffset = Here();
    // Points at the real post byte even when the caller gave another p, so a test with a bad p
    // still gets past the search for the postamble.
    Byte(249).Word(postOffset).Byte(131);
    bytes.append(static_cast<size_t>(trailer), static_cast<char>(223));
    return bytes;
  }

  std::string bytes;
  int32_t postOffset = -1;
  int32_t postPostOffset = -1;
};

// One character, code 65, drawn by `program` after a BOC of the given box.
std::string OneChar(const std::function<void(GfBuilder&)>& program, Bounds b = {}) {
  // The offset is taken before the program runs, so the program has to write its BOC first. The
  // locator's dx of 10 pixels and its width of 1 << 19 are what the drawing test compares with.
  GfBuilder gf;
  int32_t at = gf.Here();
  program(gf);
  return gf.Finish({{65, 10 << 16, 0, 1 << 19, at}}, b);
}

class GfHandTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramName = "prog"; }
  void TearDown() override {
    // Fonts are released here and not in the tests, so a test that calls OpenFont itself must add
    // its font to fonts_.
    for (Font* f : fonts_) FreeFont(f);
  }

  std::string Write(const std::string& bytes) {
    // The running number gives each file of a test its own name, so a loop over cases does not
    // overwrite the file of a font still open.
    std::string path = dir_.File("hand" + std::to_string(files_++) + ".300gf");
    testutil::WriteFile(path, bytes);
    return path;
  }
  // Opens the bytes as a GF font with rasters; null when the open fails.
  Font* Open(const std::string& bytes, std::string* path = nullptr) {
    std::string p = Write(bytes);
    if (path != nullptr) *path = p;
    Font* font = pxlwrite::OpenFont(GfOps, p, true);
    if (font != nullptr) fonts_.push_back(font);
    return font;
  }
  // Loading one code also fills the slots of its group of four, such as 64 to 67 for code 65.
  // Several tests rely on this and read a neighbour with GlyphSlot without loading it.
  Glyph* Load(Font* font, int code) {
    EXPECT_TRUE(InGlyphRange(font, code));
    return LoadGlyph(font, code);
  }

  testutil::TempDir dir_;
  int files_ = 0;
  std::vector<Font*> fonts_;
};

// Puts a newline after each row, the form in which Art gives a raster.
std::string Lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// ---- opening -------------------------------------------------------------

TEST_F(GfHandTest, OpenFillsTheFontFromThePostamble) {
  GfBuilder gf;
  int32_t a = gf.Boc(65, -1, 0, 3, 0, 0);
  gf.Picture({"***"}).Eoc();
  int32_t c = gf.Boc(67, -1, 0, 3, 0, 0);
  gf.Picture({"*"}).Eoc();
  // The locators come with 67 before 65, so the range must be taken from the smallest and largest
  // code and not from their order. The end is exclusive: 67 gives 68.
  Font* font = Open(gf.Finish({{67, 1, 2, 3, c}, {65, 4, 5, 6, a}}));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fileDesignSize, 10 << 20);
  EXPECT_EQ(font->checksum, 0x12345678u);
  EXPECT_EQ(font->hppp, 0x40000);
  EXPECT_EQ(font->vppp, 0x50000);
  EXPECT_EQ(font->minCode, 65);
  EXPECT_EQ(font->endCode, 68);
  EXPECT_NE(font->details, nullptr);
}

TEST_F(GfHandTest, FontWithoutLocatorsHasAnEmptyRange) {
  GfBuilder gf;
  Font* font = Open(gf.Finish({}));
  ASSERT_NE(font, nullptr);
  // Tests only that the half-open range is empty; the two values themselves are left open.
  EXPECT_GE(font->minCode, font->endCode);
}

// The trailer is searched from the end in blocks of 512 bytes; the pointer
// before the id byte may lie in the block before the one holding the id.
TEST_F(GfHandTest, PostambleIsFoundBehindTrailersOfAnyLength) {
  // With a trailer of T bytes the id is byte T + 1 from the end and the pointer takes bytes T + 2
  // to T + 5. At 508 the pointer is bytes 510 to 513 and straddles the first block boundary; at
  // 511 the id is the first byte of the last block and the whole pointer lies before it; at 512
  // the id itself moves to the block before.
  for (int trailer : {4, 7, 508, 509, 510, 511, 512, 600, 1030, 1500}) {
    SCOPED_TRACE(trailer);
    GfBuilder gf;
    int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
    gf.Picture({"**"}).Eoc();
    std::string bytes = gf.Finish({{65, 0, 0, 0, at}}, {}, trailer);
    int64_t post = -1, postPost = -1;
    // The search is tested on the bytes in memory first, so a wrong offset shows up apart from any
    // trouble in opening the file.
    ASSERT_EQ(FindGfPostamble(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &post,
                              &postPost),
              0);
    EXPECT_EQ(post, gf.postOffset);
    EXPECT_EQ(postPost, gf.postPostOffset);
    EXPECT_EQ(static_cast<uint8_t>(bytes[static_cast<size_t>(post)]), 248) << "the post byte";

    Font* font = Open(bytes);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(pxlwrite::Art(Load(font, 65)), "**.\n");
  }
}

TEST_F(GfHandTest, StrangeIdIsOnlyAWarning) {
  // Only the preamble gets 130. Finish still writes 131 before the trailer, and without that the
  // postamble would not be found.
  GfBuilder gf(130);
  int32_t at = gf.Boc(65, -1, 0, 1, 0, 0);
  gf.Picture({"*"}).Eoc();
  std::string bytes = gf.Finish({{65, 0, 0, 0, at}});
  std::string path = Write(bytes);
  testing::internal::CaptureStderr();
  Font* font = pxlwrite::OpenFont(GfOps, path, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(font, nullptr);
  fonts_.push_back(font);
  EXPECT_EQ(err, "prog: Warning: strange GF id (130) in \"" + path + "\"\n");
}

// Files the open refuses softly: warnings, then -1 with errno 0 so that the
// caller's own complaint adds no system text.
TEST_F(GfHandTest, OpenRefusesMalformedFiles) {
  // Returns the finished builder and not just its bytes, because the cases need its offsets. The
  // file has 100 bytes: preamble 7, character 28, post byte at 35, post_post at 90.
  auto good = [] {
    GfBuilder gf;
    int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
    gf.Picture({"**"}).Eoc();
    gf.Finish({{65, 0, 0, 0, at}});
    return gf;
  };
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::vector<std::string> messages;  // before the follow-up line
  };
  const std::vector<Case> cases = {
      {"49 bytes", [&] { return good().bytes.substr(0, 49); }, {"file is too short"}},
      {"not PRE first",
       [&] {
         std::string b = good().bytes;
         b[0] = static_cast<char>(248);
         return b;
       },
       {"file does not begin with PRE"}},
      {"id byte before the trailer not 131",
       [&] {
         GfBuilder gf = good();
         // The id follows the opcode and the four pointer bytes, hence + 5. An odd id in the
         // preamble only draws a warning, but the search from the end accepts no other value than
         // 131.
         gf.bytes[static_cast<size_t>(gf.postPostOffset) + 5] = static_cast<char>(130);
         return gf.bytes;
       },
       {"cannot find postamble"}},
      {"nothing but 223 after the preamble",
       [] { return GfBuilder().bytes + std::string(2000, static_cast<char>(223)); },
       {"cannot find postamble"}},
      {"postamble pointer not before post_post",
       [&] {
         GfBuilder gf = good();
         std::string b = gf.bytes;
         std::string w;
         // The pointer is set to post_post's own offset, the smallest value that no longer lies
         // before it.
         PutBE(w, static_cast<uint32_t>(gf.postPostOffset), 4);
         b.replace(static_cast<size_t>(gf.postPostOffset) + 1, 4, w);
         return b;
       },
       {"cannot find postamble"}},
      {"postamble pointer at the PRE byte",
       [&] {
         GfBuilder gf = good();
         std::string b = gf.bytes;
         // Offset 0 is before post_post, so the search accepts it; the byte found there is 247 and
         // not 248, which is the next check.
         b.replace(static_cast<size_t>(gf.postPostOffset) + 1, 4, std::string(4, '\0'));
         return b;
       },
       {"no GF_POST at postamble"}},
      {"no post_post before the pointer",
       [&] {
         GfBuilder gf = good();
         // Pointer and id stay intact, so the search succeeds and only the check of the opcode in
         // front of them can fail.
         gf.bytes[static_cast<size_t>(gf.postPostOffset)] = static_cast<char>(244);
         return gf.bytes;
       },
       {"no GF_POSTPOST after postamble"}},
      {"no_op among the locators",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Picture({"**"}).Eoc();
         std::string b = gf.Finish({{65, 0, 0, 0, at}});
         // The locator list starts 37 bytes after the post byte.
         b.insert(static_cast<size_t>(gf.postOffset) + 37, 1, static_cast<char>(244));
         return b;
       },
       {"I do not understand 244 here", "unexpected opcode in postamble"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.bytes());
    testing::internal::CaptureStderr();
    // Cleared first, since a value left by an earlier call would look like one set by the open.
    errno = 0;
    Font* font = pxlwrite::OpenFont(GfOps, path, true);
    // Copied at once, because fetching the captured output may change errno.
    int err = errno;
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(font, nullptr);
    if (font != nullptr) fonts_.push_back(font);
    EXPECT_EQ(err, 0);
    // The whole output is compared, so an extra or missing line fails the case as well.
    std::string want;
    for (const std::string& m : c.messages) want += "prog: " + m + "\n";
    want += "prog: (are you sure \"" + path + "\" is a GF file?)\n";
    EXPECT_EQ(out, want);
  }
}

// ---- drawing ---------------------------------------------------------------

struct DrawCase {
  const char* name;
  std::function<void(GfBuilder&)> program;
  std::vector<std::string> art;  // expected raster; empty for no raster
  // xOrigin is minus the column of the leftmost ink and yOrigin is the row number of the topmost
  // ink, both in the character's own coordinates.
  int32_t xOrigin, yOrigin;
  Bounds bounds = {};
};

TEST_F(GfHandTest, CharacterProgramsDrawTheirInk) {
  const std::vector<DrawCase> cases = {
      {"tight box",
       [](GfBuilder& gf) {
         // The box is already one column wider than the ink, and that is the blank column on the
         // right, so nothing is cropped.
         gf.Boc(65, -1, 0, 5, 0, 2);
         gf.Picture({"*****", "*...*", "*****"}).Eoc();
       },
       {"*****.", "*...*.", "*****."},
       0,
       2},
      {"two blank rows on top, three blank columns on the left",
       [](GfBuilder& gf) {
         // Picture column 0 is m = 2 and the first row is n = 6. The leftmost ink, in picture
         // column 3, is at m = 5, which gives xOrigin -5; two blank rows bring the top down to n =
         // 4.
         gf.Boc(65, -1, 2, 12, -1, 6);
         gf.Picture({"", "", "...*......", "...*******", "...*.....*", "...***....",
                     "........**", "...*....**"})
             .Eoc();
       },
       {"*.......", "*******.", "*.....*.", "***.....", ".....**.", "*....**."},
       -5,
       4},
      {"one row filling columns 0 to 7 of a box 0 to 8",
       [](GfBuilder& gf) {
         gf.Boc(65, -1, 0, 8, 0, 0);
         gf.Picture({"********"}).Eoc();
       },
       {"********."},
       0,
       0},
      {"ink shifted across byte boundaries",
       [](GfBuilder& gf) {
         // The ink starts at column 5, so cropping shifts each row by five bits and carries bits
         // from one byte into the one before.
         gf.Boc(65, -1, 0, 23, 0, 1);
         gf.Picture({".....**************", "......*...........*"}).Eoc();
       },
       {"**************.", ".*...........*."},
       -5,
       1},
      {"ink in the last column of a box eight columns wide",
       [](GfBuilder& gf) {
         // The ink fills all eight columns of the box. The blank column on the right therefore
         // lies outside the box and takes each row to a second byte.
         gf.Boc(65, -1, 0, 7, 0, 1);
         gf.Picture({"********", "*......*"}).Eoc();
       },
       {"********.", "*......*."},
       0,
       1},
      {"ink in the last byte's columns only, up to the box's edge",
       [](GfBuilder& gf) {
         // Here the crop on the left is exactly one byte, a shift of zero bits, and the blank
         // column again falls outside the box.
         gf.Boc(65, -1, 0, 15, 0, 0);
         gf.Picture({"........********"}).Eoc();
       },
       {"********."},
       -8,
       0},
      {"new_row and skip1",
       [](GfBuilder& gf) {
         // The skipped row n = 2 stays as a blank row because ink follows below it, while the
         // empty row n = 0 at the bottom is cropped.
         gf.Boc(65, -1, 0, 9, 0, 4);
         gf.Paint(2).Paint(3);     // n=4: columns 2-4
         // Opcode 74 + d goes down one row and starts black after d white columns, so no empty
         // white run is needed.
         gf.Byte(74 + 1).Paint(2);  // new_row_1, n=3: columns 1-2
         gf.Byte(71).Byte(1);       // skip1 1: n=1, white
         gf.Paint(4).Paint(1);      // column 4
         gf.Eoc();
       },
       {".***.", "**...", ".....", "...*."},
       -1,
       4},
      {"boc1 box",
       [](GfBuilder& gf) {
         gf.Boc1(65, 4, 7, 1, 3);  // m 3..7, n 2..3
         gf.Picture({"*..*", ".**"}).Eoc();
       },
       {"*..*.", ".**.."},
       -3,
       3},
      {"specials and no_op inside the program",
       [](GfBuilder& gf) {
         // The column and the colour must survive the special, the yyy and the no_op: black at
         // column 0, then white at 1 and black at 2 and 3.
         gf.Boc(65, -1, 0, 4, 0, 0);
         gf.Paint(0).Paint(1);
         gf.Byte(239).Byte(3).Byte('a').Byte('b').Byte('c');  // xxx1
         gf.Byte(243).Word(42);                                // yyy
         gf.Byte(244);                                         // no_op
         gf.Paint(1).Paint(2).Eoc();
       },
       {"*.**."},
       0,
       0},
      {"paint past the box's right edge is cut",
       [](GfBuilder& gf) {
         // The run covers columns 0 to 9 but the box ends at 3, so four are kept and the blank
         // column is added after them.
         gf.Boc(65, -1, 0, 3, 0, 0);
         gf.Paint(0).Paint(10).Eoc();
       },
       {"****."},
       0,
       0},
      {"rows below the box are dropped",
       [](GfBuilder& gf) {
         // The box has room for n = 1 and n = 0. The last two rows would be n = -1 and -2.
         gf.Boc(65, -1, 0, 3, 0, 1);
         gf.Picture({"*..*", ".**.", "****", "****"}).Eoc();
       },
       {"*..*.", ".**.."},
       0,
       1},
      {"box reaching outside the font-wide bounds is clipped",
       [](GfBuilder& gf) {
         // The bounds given below start at 2 in both directions, which leaves columns 2 to 9 and
         // rows 2 and 3. The last ink there is at column 6, so the raster has five columns and the
         // blank one.
         gf.Boc(65, -1, 0, 9, 0, 3);
         gf.Picture({"******", "*.*.*.*.", "******", "******"}).Eoc();
       },
       {"****..", "*.*.*."},
       -2,
       3,
       {2, 100, 2, 100}},
      {"program that paints nothing black",
       [](GfBuilder& gf) {
         // A glyph without ink, like a space, is still valid and keeps its escapement and width.
         // Only the raster is missing, and its size and origins are zero.
         gf.Boc(65, -1, 0, 5, 0, 2);
         gf.Paint(5).Byte(70).Paint(3).Eoc();
       },
       {},
       0,
       0},
      {"box outside the font-wide bounds altogether",
       [](GfBuilder& gf) {
         // Box and bounds do not meet, so the ink is lost, yet the result is a valid empty glyph
         // and not an error.
         gf.Boc(65, -1, 0, 5, 0, 2);
         gf.Picture({"***"}).Eoc();
       },
       {},
       0,
       0,
       {10, 20, 10, 20}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Font* font = Open(OneChar(c.program, c.bounds));
    ASSERT_NE(font, nullptr);
    Glyph* g = Load(font, 65);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, GLYPH_VALID);
    EXPECT_EQ(g->rotation, 0);
    EXPECT_EQ(g->dx, 10 << 16);
    EXPECT_EQ(g->dy, 0);
    EXPECT_EQ(g->tfmWidth, 1 << 19);
    // Checked after the flags and the locator's values, which must hold for glyphs without ink
    // too.
    if (c.art.empty()) {
      EXPECT_EQ(g->raster, nullptr);
      EXPECT_EQ(g->height, 0);
      EXPECT_EQ(g->width, 0);
      EXPECT_EQ(g->xOrigin, 0);
      EXPECT_EQ(g->yOrigin, 0);
      continue;
    }
    EXPECT_EQ(pxlwrite::Art(g), Lines(c.art));
    EXPECT_EQ(g->height, static_cast<int32_t>(c.art.size()));
    EXPECT_EQ(g->width, static_cast<int32_t>(c.art[0].size()));
    EXPECT_EQ(g->xOrigin, c.xOrigin);
    EXPECT_EQ(g->yOrigin, c.yOrigin);
    // The bytes themselves, bits beyond the width included.
    EXPECT_EQ(std::vector<uint8_t>(g->raster, g->raster + g->height * ((g->width + 7) / 8)),
              pxlwrite::Bits(c.art));
  }
}

// paint1 and paint2 runs; the second black run is cut at the box's max_m.
TEST_F(GfHandTest, LongRunsArePaintedAndCut) {
  Font* font = Open(OneChar([](GfBuilder& gf) {
    gf.Boc(65, -1, 0, 400, 0, 0);
    // White to column 102, black 103 to 302, white 303, then black from 304. The last run would
    // reach 603 but the box ends at 400, which leaves 97 columns.
    gf.Paint(103).Paint(200).Paint(1).Paint(300).Eoc();
  }));
  ASSERT_NE(font, nullptr);
  Glyph* g = Load(font, 65);
  EXPECT_EQ(g->xOrigin, -103);
  EXPECT_EQ(g->width, 401 - 103 + 1);
  EXPECT_EQ(pxlwrite::Art(g), std::string(200, '*') + "." + std::string(97, '*') + ".\n");
}

TEST_F(GfHandTest, OneRowOfEightGivesTwoBytesARow) {
  Font* font = Open(OneChar([](GfBuilder& gf) {
    gf.Boc(65, -1, 0, 8, 0, 0);
    gf.Picture({"********"}).Eoc();
  }));
  ASSERT_NE(font, nullptr);
  Glyph* g = Load(font, 65);
  // Eight columns of ink and the blank one make nine, which takes (9 + 7) / 8 = 2 bytes.
  ASSERT_EQ(g->width, 9);
  ASSERT_EQ(g->height, 1);
  EXPECT_EQ(g->raster[0], 0xFF);
  EXPECT_EQ(g->raster[1], 0x00);
}

// A tight character drawn into a fresh build buffer takes the buffer over;
// drawn after a larger character it gets a copy with the same bits.
TEST_F(GfHandTest, TightCharacterTakesOverAFreshBuildBuffer) {
  GfBuilder gf;
  const std::vector<std::string> tight = {"*..*", "****", "*..*"};
  // The box has the ink's four columns and one more, and the same three rows, so the raster as
  // built is already the cropped one and can be handed over without a copy.
  int32_t t1 = gf.Boc(64, -1, 0, 4, 0, 2);
  gf.Picture(tight).Eoc();
  int32_t big = gf.Boc(68, -1, 0, 40, 0, 30);
  gf.Picture({"", "", ".........*"}).Eoc();
  int32_t t2 = gf.Boc(69, -1, 0, 4, 0, 2);
  gf.Picture(tight).Eoc();
  Font* font = Open(gf.Finish({{64, 0, 0, 0, t1}, {68, 0, 0, 0, big}, {69, 0, 0, 0, t2}}));
  ASSERT_NE(font, nullptr);

  // The build buffer outlives a font, so one left by an earlier test could be larger than this
  // character and force a copy.
  GfReleaseBuildRaster();
  Glyph* first = Load(font, 64);
  EXPECT_EQ(GfBuildRasterCapacity(), 0u) << "the buffer went to the glyph";
  EXPECT_EQ(pxlwrite::Art(first), "*..*.\n****.\n*..*.\n");

  Glyph* second = Load(font, 69);  // group 68-71: the large one first
  // The large box is 0 to 40 by 0 to 30: 41 columns take 6 bytes a row, times 31 rows. The small
  // character is drawn in the same buffer afterwards, so it must be copied out.
  EXPECT_EQ(GfBuildRasterCapacity(), 6u * 31u) << "kept after copies";
  EXPECT_EQ(pxlwrite::Art(second), pxlwrite::Art(first));
  EXPECT_NE(second->raster, first->raster);
  Glyph* dot = GlyphSlot(font, 68);
  EXPECT_EQ(pxlwrite::Art(dot), "*.\n");
  // The dot is in the third row of a box whose top is 30, hence 30 - 2 = 28.
  EXPECT_EQ(dot->yOrigin, 28);
  EXPECT_EQ(dot->xOrigin, -9);
}

TEST_F(GfHandTest, LocatorsGiveEscapementsAndWidths) {
  GfBuilder gf;
  int32_t a = gf.Boc(65, -1, 0, 2, 0, 0);
  gf.Picture({"*"}).Eoc();
  int32_t b = gf.Boc1(66, 1, 1, 0, 0);
  gf.Picture({"*"}).Eoc();
  // For the short form dx is 7 whole pixels, read back below as 7 * 65536 with a dy of 0.
  GfBuilder::Locator shortLoc{66, 7, 0, 0x77777, b};
  shortLoc.shortForm = true;
  // Negative values in the long form show that dx and the width are read as signed words.
  Font* font = Open(gf.Finish({{65, -3 << 16, 5 << 16, -0x12345, a}, shortLoc}));
  ASSERT_NE(font, nullptr);
  Glyph* ga = Load(font, 65);
  EXPECT_EQ(ga->dx, -3 << 16);
  EXPECT_EQ(ga->dy, 5 << 16);
  EXPECT_EQ(ga->tfmWidth, -0x12345);
  Glyph* gb = GlyphSlot(font, 66);
  EXPECT_EQ(gb->dx, 7 * 65536);
  EXPECT_EQ(gb->dy, 0);
  EXPECT_EQ(gb->tfmWidth, 0x77777);
}

TEST_F(GfHandTest, LaterLocatorForACodeReplacesTheEarlier) {
  GfBuilder gf;
  int32_t a = gf.Boc(65, -1, 0, 2, 0, 0);
  gf.Picture({"*"}).Eoc();
  int32_t b = gf.Boc(65, -1, 0, 2, 0, 0);
  gf.Picture({"**"}).Eoc();
  Font* font = Open(gf.Finish({{65, 1, 0, 0, a}, {65, 2, 0, 0, b}}));
  ASSERT_NE(font, nullptr);
  Glyph* g = Load(font, 65);
  // The dx and the two black columns both belong to the second locator, so no part of the first is
  // left over.
  EXPECT_EQ(g->dx, 2);
  EXPECT_EQ(pxlwrite::Art(g), "**.\n");
}

// Code 321 shares the locator of 65; its BOC's back pointer leads on.
TEST_F(GfHandTest, BackPointersLeadToTheCharacter) {
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "back pointer -1");
    GfBuilder gf;
    int32_t a = gf.Boc(65, -1, 0, 3, 0, 0);
    gf.Picture({"***"}).Eoc();
    gf.Byte(239).Byte(2).Byte('h').Byte('i');  // a special before the next BOC
    // 321 is 65 + 256, so both codes share the locator byte 65, and the locator points at the
    // later of the two. Loading 65 finds the BOC of 321 and goes on to offset a.
    int32_t high = gf.Boc(321, linked ? a : -1, 0, 3, 0, 0);
    gf.Picture({"*.*"}).Eoc();
    int32_t c = gf.Boc(67, -1, 0, 3, 0, 0);
    gf.Picture({"*"}).Eoc();
    Font* font = Open(gf.Finish({{65, 0, 0, 0, high}, {67, 0, 0, 0, c}}));
    ASSERT_NE(font, nullptr);
    Glyph* g = Load(font, 65);
    Glyph* absent = GlyphSlot(font, 66);
    EXPECT_EQ(absent->flags, 0) << "66 has no locator";
    if (linked) {
      EXPECT_EQ(g->flags, GLYPH_VALID);
      EXPECT_EQ(pxlwrite::Art(g), "***.\n");
    } else {
      // A chain that ends with -1 before reaching the code means the character is absent. That is
      // no error: the slot stays invalid and 67, in the same group, is still drawn.
      EXPECT_EQ(g->flags, 0);
      EXPECT_EQ(g->raster, nullptr);
    }
    EXPECT_EQ(pxlwrite::Art(GlyphSlot(font, 67)), "*.\n");
  }
}

TEST_F(GfHandTest, SpecialsBeforeTheBocAreSkipped) {
  GfBuilder gf;
  // The locator points at the first special, not at the BOC, so the loader has to step over both
  // specials by their lengths.
  int32_t at = gf.Here();
  gf.Byte(240).Byte(0).Byte(3).Byte('x').Byte('y').Byte('z');  // xxx2
  gf.Byte(243).Word(7);                                        // yyy
  gf.Boc(65, -1, 0, 2, 0, 0);
  gf.Picture({"**"}).Eoc();
  Font* font = Open(gf.Finish({{65, 0, 0, 0, at}}));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(pxlwrite::Art(Load(font, 65)), "**.\n");
}

TEST_F(GfHandTest, FreeReleasesTheRecord) {
  Font* font = Open(OneChar([](GfBuilder& gf) {
    gf.Boc(65, -1, 0, 2, 0, 0);
    gf.Picture({"*"}).Eoc();
  }));
  ASSERT_NE(font, nullptr);
  Load(font, 65);
  // Called through the driver's table, so the font itself remains and its fields can be looked at.
  // It is still in fonts_, and TearDown passes it to FreeFont after both releases.
  GfOps.free(font);
  EXPECT_EQ(font->details, nullptr);
  GfOps.free(font);  // a second release finds nothing to do
}

// ---- malformed character data: fatal ----------------------------------------

struct FatalCase {
  const char* name;
  std::function<std::string()> bytes;
  std::vector<std::string> messages;  // %s is the file's path
  int code = 65;                      // the code loaded; -1: the open itself fails
};

// Puts the path in place of the first %s, since a case's file has no name until it is written. A
// message without %s comes back unchanged.
std::string WithPath(const std::string& message, const std::string& path) {
  std::string out = message;
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, path);
  return out;
}

TEST_F(GfHandTest, MalformedCharactersEndTheRun) {
  const std::vector<FatalCase> cases = {
      {"no_op before the BOC",
       [] {
         GfBuilder gf;
         int32_t at = gf.Here();
         // A no_op is accepted inside a character's program, but between the locator's offset and
         // the BOC only specials may stand.
         gf.Byte(244);
         gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"GF code 244; I expected BOC", "bad GF file \"%s\""}},
      {"BOC of another code",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(66, -1, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"66 != 65 mod 256", "Bad GF file \"%s\""}},
      {"back pointer to another code",
       [] {
         GfBuilder gf;
         int32_t b = gf.Boc(66, -1, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         // 321 agrees with 65 modulo 256, so the first BOC passes. The mismatch appears at the BOC
         // behind the back pointer, which shows that each step of the chain is checked.
         int32_t at = gf.Boc(321, b, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"66 != 65 mod 256", "Bad GF file \"%s\""}},
      {"program without its eoc",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         // Without the eoc the next byte is the post byte, so its opcode 248 is what gets
         // reported.
         gf.Picture({"*"});
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"unexpected GF opcode 248", "bad GF file \"%s\""}},
      {"BOC inside a program",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Picture({"*"});
         gf.Boc(66, -1, 0, 2, 0, 0);
         gf.Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"unexpected GF opcode 67", "bad GF file \"%s\""}},
      {"undefined opcode inside a program",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Byte(250).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"unexpected GF opcode 250", "bad GF file \"%s\""}},
      {"paint3 cut off by the end of the data",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         // paint3 wants three length bytes and the data ends after one. The limit is the end of
         // the character data, not of the file, or the postamble would be read as a length.
         gf.Byte(66).Byte(0);
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"GF character program runs past the character data", "bad GF file \"%s\""}},
      {"special longer than the data",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, 0, 2, 0, 0);
         // The length is the largest int32, so adding it to the current offset in 32 bits would
         // overflow and could look like a place inside the data.
         gf.Byte(242).Word(0x7fffffff).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"GF character program runs past the character data", "bad GF file \"%s\""}},
      {"locator beyond the character data",
       [] {
         GfBuilder gf;
         gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, 5000}});
       },
       {"GF character offset 5000 is outside the character data", "bad GF file \"%s\""}},
      {"locator inside the preamble",
       [] {
         GfBuilder gf;
         gf.Boc(65, -1, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, 1}});
       },
       {"GF character offset 1 is outside the character data", "bad GF file \"%s\""}},
      {"back pointer outside the data",
       [] {
         GfBuilder gf;
         // Only -1 ends a chain; another negative pointer is reported as a bad offset.
         int32_t at = gf.Boc(321, -7, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"GF character offset -7 is outside the character data", "bad GF file \"%s\""}},
      {"back pointer to itself",
       [] {
         GfBuilder gf;
         int32_t at = gf.Here();
         // Following this pointer would never end. A back pointer must lead to a lower offset than
         // its own BOC, which also rules out longer loops.
         gf.Boc(321, at, 0, 2, 0, 0);
         gf.Picture({"*"}).Eoc();
         return gf.Finish({{65, 0, 0, 0, at}});
       },
       {"GF back pointer 7 does not lead to an earlier BOC", "bad GF file \"%s\""}},
      {"box too large to draw",
       [] {
         GfBuilder gf;
         int32_t at = gf.Boc(65, -1, INT32_MIN, INT32_MAX, 0, 0);
         gf.Picture({"*"}).Eoc();
         // The bounds are as wide as the box, so that clipping does not shrink it first. The
         // width, INT32_MAX - INT32_MIN + 1 = 4294967296, needs 64 bits.
         return gf.Finish({{65, 0, 0, 0, at}}, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX});
       },
       {"GF character 65 is too large (4294967296 by 1 pixels)", "bad GF file \"%s\""}},
      {"character data pointer inside the preamble",
       [] {
         GfBuilder gf;
         // The preamble has 7 bytes, so 3 lies inside it. This pointer is checked by the open,
         // hence the code -1 for these cases.
         return gf.Finish({}, {}, 4, 3);
       },
       {"GF postamble pointer 3 is outside the character data", "bad GF file \"%s\""},
       -1},
      {"character data pointer beyond the post byte",
       [] {
         GfBuilder gf;
         return gf.Finish({}, {}, 4, 1000);
       },
       {"GF postamble pointer 1000 is outside the character data", "bad GF file \"%s\""},
       -1},
      {"locator running into post_post",
       [] {
         GfBuilder gf;
         std::string b = gf.Finish({});
         // A char_loc0 opcode just before post_post takes it as its code.
         b.insert(static_cast<size_t>(gf.postPostOffset), 1, static_cast<char>(246));
         return b;
       },
       {"GF postamble runs past its post_post", "bad GF file \"%s\""},
       -1},
      {"postamble too short for its words",
       [] {
         GfBuilder gf;
         std::string b = gf.Finish({});
         // Pretend the post byte is 20 bytes before post_post.
         size_t post = static_cast<size_t>(gf.postPostOffset) - 20;
         b[post] = static_cast<char>(248);
         std::string w;
         PutBE(w, static_cast<uint32_t>(post), 4);
         b.replace(static_cast<size_t>(gf.postPostOffset) + 1, 4, w);
         return b;
       },
       {"GF postamble runs past its post_post", "bad GF file \"%s\""},
       -1},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written before the exit test so that its path is known for the expected text.
    std::string path = Write(c.bytes());
    std::string want;
    for (const std::string& m : c.messages) want += "prog: " + WithPath(m, path) + "\n";
    int code = c.code;
    // The statement runs in a child process. If the malformed file is let through, the child
    // reaches exit(0) and the expected status of 1 fails the case.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          Font* font = pxlwrite::OpenFont(GfOps, path, true);
          if (code >= 0 && font != nullptr) LoadGlyph(font, code);
          exit(0);
        },
        ::testing::ExitedWithCode(1), Exactly(want));
  }
}

TEST_F(GfHandTest, RasteriseIsAPanic) {
  std::string path;
  // The arguments 64 and 68 below are the group of four around code 65, end exclusive. The panic
  // must repeat them with the font's path before the process aborts.
  Font* font = Open(OneChar([](GfBuilder& gf) {
                      gf.Boc(65, -1, 0, 2, 0, 0);
                      gf.Picture({"*"}).Eoc();
                    }),
                    &path);
  ASSERT_NE(font, nullptr);
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        GfOps.rasterise(font, 64, 68);
      },
      ::testing::KilledBySignal(SIGABRT),
      Exactly("prog: panic: gf_rasterise(" + path + ", 64, 68)\n"));
}

}  // namespace
