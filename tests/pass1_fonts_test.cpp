// The first pass with real fonts: font records in the page stream, the
// debug lines, missing and undefined fonts, and the limit of 100 fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "dvi/postamble.h"
#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

// Messages begin with the name the program was run under, so the expected error texts below are
// built from this same path.
const std::string kBin = PAGERAST1_BIN;

// A font configuration for the fixture fonts, written into dir.
std::string FontDesc(const TempDir& dir) {
  // Each call writes the file again in the test's own directory, so a test may run the program
  // several times with the same fonts.
  std::string desc = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), desc);
  return dir.File("fontdesc");
}

// The arguments are taken by value because the program's path is put in front of them. The
// configuration's path is itself copied into the stream header, so the head's length varies with
// the directory and must be read back, not assumed.
RunResult PassOne(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), kBin);
  return testutil::Run(args, "", {"TEXFONTDESC=" + FontDesc(dir)});
}

// ScanPostamble is handed plain functions, which can't capture a local, so its results are
// gathered in these globals. The two vectors are filled together and share an index.
std::vector<FontDef> postambleDefs;
std::vector<std::string> postambleNames;
void IgnorePost(const PostambleInfo*) {}
// The name gets a string of its own, so comparing it later doesn't depend on storage behind d once
// the callback has returned.
void KeepDef(const FontDef* d) {
  postambleDefs.push_back(*d);
  postambleNames.emplace_back(d->name);
}

TEST(PassOneFonts, RecordsFollowThePostambleWithTheFontFilesChecksums) {
  for (const char* doc : {"fonts.dvi", "unused.dvi", "magnified.dvi", "tall.dvi"}) {
    SCOPED_TRACE(doc);
    TempDir dir;
    const std::string path = testutil::Fixture(std::string("dvi/") + doc);
    RunResult r = PassOne(dir, {"-s", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const testutil::ReadBack stream = testutil::ReadStream(r.out);
    EXPECT_EQ(stream.header, 4);
    const auto& fonts = stream.fonts;
    // The vectors outlive each pass of the loop; left uncleared, the second document's fonts would
    // be added to the first's and the counts would differ.
    postambleDefs.clear();
    postambleNames.clear();
    FILE* f = fopen(path.c_str(), "rb");
    // The test reads the postamble again in its own process and compares entry by entry, so a
    // change in the order of the stream's fonts fails as well.
    ScanPostamble(f, IgnorePost, KeepDef);
    fclose(f);
    ASSERT_EQ(fonts.size(), postambleDefs.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
      EXPECT_EQ(fonts[i].name, postambleNames[i]);
      EXPECT_EQ(fonts[i].scaledSize, postambleDefs[i].scaledSize);
      EXPECT_EQ(fonts[i].designSize, postambleDefs[i].designSize);
      // METAFONT's glyph files carry the TFM checksum that TeX copied.
      EXPECT_EQ(fonts[i].checksum, static_cast<uint32_t>(postambleDefs[i].checksum));
      // Two zero checksums would also be equal, so this makes sure that the match above compares
      // real values.
      EXPECT_NE(fonts[i].checksum, 0u);
    }
    EXPECT_EQ(stream.conversion.dpi, 300);
    EXPECT_EQ(stream.conversion.userMag, 1000);
    // The document's own magnification is carried apart from the user's, which stays 1000 even for
    // the magnified file.
    EXPECT_EQ(stream.conversion.dviMag, std::string(doc) == "magnified.dvi" ? 1200 : 1000);
  }
}

TEST(PassOneFonts, DebugLinesNameEveryFontAndItsFile) {
  TempDir dir;
  RunResult r = PassOne(dir, {"-s", "-D", testutil::Fixture("dvi/unused.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pk = std::string(FIXTURE_DIR) + "/pk/";
  EXPECT_EQ(r.err, "[cmr10 -> " + pk + "cmr10.300pk]\n[cmsl10 -> " + pk + "cmsl10.300pk]\n");
  // With -s the progress marks go but warnings remain. The 4500 bits expected are 3900 dots of
  // text plus a 300-dot margin on either side, against 2550 on the paper.
  RunResult magnified = PassOne(dir, {"-s", "-D", "-m", "2000", testutil::Fixture("dvi/unused.dvi")});
  ASSERT_EQ(magnified.status, 0) << magnified.err;
  // Twice the size: the fonts at 600 dpi, and the 6.5 in text 3900 dots
  // wide, past the right edge.
  EXPECT_EQ(magnified.err, "[cmr10 -> " + pk + "cmr10.600pk]\n[cmsl10 -> " + pk + "cmsl10.600pk]\n" +
                               "Page too wide (4500 bits), truncated to 2550 bits\n" + kBin +
                               ": WARNING: text object(s) run off right of page; ignored\n");
}

TEST(PassOneFonts, TraceShowsEveryRecordBeforeItIsWritten) {
  TempDir dir;
  // Without -s here, because the progress marks are what the trace lines are looked for between.
  RunResult r = PassOne(dir, {"-DD", testutil::Fixture("dvi/unused.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  // One trace line per object record between "[1" and "]".
  size_t open = r.err.find("[1"), close = r.err.rfind(']');
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const testutil::ReadBack stream = testutil::ReadStream(r.out);
  EXPECT_EQ(stream.header, 4);
  // Records are 8 bytes each, and vertical advances count too. A body of 32 bytes holds 4 records,
  // so 2 remain without the end pair. This holds for a single page only, as each further page
  // would add its own pair.
  const size_t records = (r.out.size() - stream.headSize) / 8 - 2;  // the end pair of the page
  size_t lines = 0;
  // Searching on from p + 1 steps past the match just counted; starting at p would find it again
  // forever.
  for (size_t p = r.err.find("oldv: "); p != std::string::npos; p = r.err.find("oldv: ", p + 1)) ++lines;
  EXPECT_EQ(lines, records);
  EXPECT_LT(open, close);
}

TEST(PassOneFonts, MissingAndUndefinedFontsEndTheRun) {
  TempDir dir;
  RunResult missing = PassOne(dir, {"-s", testutil::Fixture("dvi/missing.dvi")});
  EXPECT_EQ(missing.status, 1);
  // Only these parts of the output are looked for, so other text around them doesn't matter.
  EXPECT_NE(missing.err.find(kBin + ": no font for pgxnone10"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(kBin + ": 1 missing font prevents output (sorry)\n"), std::string::npos);

  const std::string undefinedPath = testutil::Fixture("dvi/undefined.dvi");
  RunResult undefined = PassOne(dir, {"-s", undefinedPath});
  EXPECT_EQ(undefined.status, 1);
  EXPECT_EQ(undefined.err, kBin + ": DVI file wants font 0, which it never defined\n" + kBin +
                               ": (are you sure " + undefinedPath + " is a DVI file?)\n");
}

// As many fonts as a character's font field holds, and not one more; the
// stream stays version 2 whatever its number of fonts.
TEST(PassOneFonts, AsManyFontsAsTheStreamHoldsAreAcceptedButNotOneMore) {
  // MaxFonts is 1024, so the runs define 1024 and 1025 fonts, one on each side of the limit.
  for (int count : {pagestream::MaxFonts, pagestream::MaxFonts + 1}) {
    SCOPED_TRACE(count);
    testutil::DviBuilder b;
    // Every definition names the same font, yet each number must get a stream font of its own;
    // merging equal ones would break the count checked below.
    for (int i = 0; i < count; ++i) b.Define(i, "cmr10");
    b.Bop(1);
    // Choosing the highest number, 1023 in the accepted run, shows that the largest index survives
    // in the character's record.
    b.Font(count - 1);
    b.SetChar('A');
    b.Eop();
    TempDir dir;
    testutil::WriteFile(dir.File("many.dvi"), b.Finish());
    RunResult r = PassOne(dir, {"-s", dir.File("many.dvi")});
    if (count == pagestream::MaxFonts) {
      EXPECT_EQ(r.status, 0) << r.err;
      const testutil::ReadBack stream = testutil::ReadStream(r.out);
      EXPECT_EQ(stream.header, 4);
      EXPECT_EQ(stream.fonts.size(), static_cast<size_t>(count));
      // The character names the last stream font.
      ASSERT_FALSE(stream.records.empty());
      ASSERT_EQ(stream.records[0].kind, testutil::StreamRecord::Character);
      EXPECT_EQ(stream.records[0].character.font, count - 1);
      EXPECT_EQ(stream.records[0].character.code, 'A');
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, kBin + ": too many fonts (" + std::to_string(pagestream::MaxFonts) + ") used\n");
    }
  }
}

TEST(PassOneFonts, TallGlyphsAreSplitIntoParts) {
  TempDir dir;
  RunResult r = PassOne(dir, {"-s", testutil::Fixture("dvi/tall.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  const testutil::ReadBack stream = testutil::ReadStream(r.out);
  EXPECT_EQ(stream.header, 4);
  int parts1 = 0, parts2 = 0;
  for (const testutil::StreamRecord& record : stream.records) {
    // The character fields are read for character records alone; rules and page ends are passed
    // over.
    if (record.kind != testutil::StreamRecord::Character) continue;
    if (record.character.part == 1) ++parts1;
    if (record.character.part >= 2) ++parts2;
  }
  // '040 is about 747 rows: one second part, nothing more.
  EXPECT_EQ(parts1, 1);
  // Parts count from 0, so part 1 is a glyph's second piece and anything from 2 up would mean a
  // third.
  EXPECT_EQ(parts2, 0);
}

}  // namespace
