// The second pass's page record reader: pairs through its own buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

// Checks how the second pass hands out eight-byte pairs and how it judges the end of a stream. The
// tests build streams with StreamBuilder, put them in a temporary file and point the global
// Pass2.input at it. They then either seek past the head and call StartPageRecords before
// ReadPair, or call ReadDeviceBlock at the block itself. A further test feeds similar cuts to the
// built program and compares its exit status and error text.
TEST(StreamReader, PairsComeBackAcrossRefillsAndACutPairEndsThem) {
  // More records than two buffers hold, then half a pair.
  testutil::StreamBuilder b(testutil::StreamHead{});
  const size_t head = b.bytes().size();
  const int32_t records = 20000;
  for (int32_t i = 0; i < records; ++i) b.CharacterRecord(i % 7, i % 2550, i % 100, i % 128, i % 55);
  const std::string stream = b.Word(pagestream::Escape).bytes();
  ASSERT_GT(stream.size() - head, 2 * pass2::detail::kRecordBuffer);

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(stream.data(), 1, stream.size(), f);
  // Records are read from the file's current position, so the head has to be skipped before the
  // reader starts.
  fseek(f, static_cast<long>(head), SEEK_SET);
  pass2::Pass2.input = f;
  pass2::StartPageRecords();
  uint32_t yx = 1, fcp = 1;
  for (int32_t i = 0; i < records; ++i) {
    ASSERT_TRUE(pass2::ReadPair(&yx, &fcp)) << i;
    ASSERT_EQ(yx, static_cast<uint32_t>(pagestream::EncodeYx(i % 7, i % 2550))) << i;
    ASSERT_EQ(fcp, static_cast<uint32_t>(pagestream::EncodeCharacter(i % 100, i % 128, i % 55))) << i;
  }
  // Only the four bytes of Escape are left, half a pair. yx and fcp still hold record 19999
  // (advance 0, column 2149, font 99), so the zeros show that the failing call clears them. The
  // second call checks that the end stays the end.
  EXPECT_FALSE(pass2::ReadPair(&yx, &fcp));
  EXPECT_EQ(yx, 0u);
  EXPECT_EQ(fcp, 0u);
  EXPECT_FALSE(pass2::ReadPair(&yx, &fcp));
  pass2::Pass2.input = nullptr;
  fclose(f);
}

// Reads every pair of the records after the stream head, as the painter
// would, and says how they ended.
pass2::RecordsEnd RecordsEndOf(const std::string& stream, size_t head) {
  FILE* f = tmpfile();
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return one.
  EXPECT_NE(f, nullptr);
  fwrite(stream.data(), 1, stream.size(), f);
  fseek(f, static_cast<long>(head), SEEK_SET);
  pass2::Pass2.input = f;
  pass2::StartPageRecords();
  uint32_t yx, fcp;
  while (pass2::ReadPair(&yx, &fcp)) {
  }
  pass2::RecordsEnd end = pass2::HowRecordsEnded();
  pass2::Pass2.input = nullptr;
  fclose(f);
  return end;
}

TEST(StreamReader, RecordsEndWholeOnlyAfterAPagesEnd) {
  using pass2::RecordsEnd;
  testutil::StreamBuilder head(testutil::StreamHead{});
  const size_t at = head.bytes().size();
  // Works on a copy of the head builder, so the head bytes stay the same and one offset fits the
  // whole table.
  auto page = [&] { return testutil::StreamBuilder(head).Rule(3000, 100, 5, 5); };
  const std::string onePage = page().EndPage().bytes();
  // Enough pages that the last end-of-page pairs straddle a refill.
  testutil::StreamBuilder many(head);
  for (int i = 0; i < 2000; ++i) many.CharacterRecord(1, 0, 0, 0).Rule(3000, 100, 5, 5).EndPage();
  const std::string manyPages = many.bytes();
  struct Case {
    const char* name;
    std::string stream;
    RecordsEnd end;
  };
  // EndPage closes with two pairs, an advance over the page and then the end word. Dropping 8
  // bytes leaves the advance alone, and dropping 3 leaves five bytes of the last pair; neither
  // counts as an end. A lone advance after a whole page also puts the end inside a page.
  const std::vector<Case> cases = {
      {"no pages", head.bytes(), RecordsEnd::kAfterPage},
      {"one page", onePage, RecordsEnd::kAfterPage},
      {"many pages, across refills", manyPages, RecordsEnd::kAfterPage},
      {"a page's records without its end", page().bytes(), RecordsEnd::kInsidePage},
      {"the first pair of the end alone", onePage.substr(0, onePage.size() - 8), RecordsEnd::kInsidePage},
      {"cut inside the last pair", onePage.substr(0, onePage.size() - 3), RecordsEnd::kInsidePage},
      {"cut inside the first pair", onePage.substr(0, at + 5), RecordsEnd::kInsidePage},
      {"a second page begun", onePage + page().bytes().substr(at), RecordsEnd::kInsidePage},
      {"an advance after the end", onePage + testutil::StreamBuilder().AdvanceRecord(10).bytes(),
       RecordsEnd::kInsidePage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecordsEndOf(c.stream, at), c.end);
  }
}

TEST(StreamReader, TheSecondPassFailsOnAStreamCutShort) {
  const std::string kProgram = PAGERAST2_BIN;
  const std::string cutShort =
      kProgram + ": page stream cut short: it ends inside a page (did the first pass stop early?)\n";
  testutil::StreamBuilder head(testutil::StreamHead{});
  const std::string onePage = testutil::StreamBuilder(head).Rule(3000, 100, 5, 5).EndPage().bytes();
  struct Case {
    const char* name;
    std::string stream;
    int status;
    std::string err;
  };
  // Counted from the end, 8 bytes are the end word's pair, 1 leaves seven bytes of it, and 16
  // drops both end pairs but keeps the page's rule.
  const std::vector<Case> cases = {
      {"whole", onePage, 0, ""},
      {"no pages", head.bytes(), 0, ""},
      {"without the last pair", onePage.substr(0, onePage.size() - 8), 1, cutShort},
      {"inside a pair", onePage.substr(0, onePage.size() - 1), 1, cutShort},
      {"inside the first page", onePage.substr(0, onePage.size() - 16), 1, cutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testutil::Run({kProgram, "-s"}, c.stream, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace

namespace {

// The device block after the conversion block: version 3's sets the
// device's METAFONT mode and base resolution and the stream's column
// limit; version 2 has none and gets mode cx at 300 on a letter page.
TEST(StreamReader, TheDeviceBlockSetsTheModeAndTheColumnLimit) {
  struct Case {
    const char* what;
    int version;
    std::string block;
    std::string mode;
    int32_t modeDpi, columnLimit;
  };
  // The column limits are 8.5 inches at the stream's resolution: 2550 at 300, 5100 at 600, 20400
  // at 2400. The mode's own resolution is separate, so the last case keeps 300.
  const std::vector<Case> cases = {
      {"version 2", pagestream::Version, "", "cx", 300, 2550},
      {"ljfour at 600, letter at 600", pagestream::WideVersion,
       testutil::StreamBuilder().DeviceBlock("ljfour", 600, 5100).bytes(), "ljfour", 600, 5100},
      {"cx at 300, letter at 2400", pagestream::WideVersion,
       testutil::StreamBuilder().DeviceBlock("cx", 300, 20400).bytes(), "cx", 300, 20400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // What follows the block is left unread.
    const std::string bytes = c.block + "rest";
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    pass2::Pass2.input = f;
    pass2::Pass2.streamVersion = c.version;
    pass2::Pass2.device = DefaultDevice;
    // A mode that no case expects, so cx for version 2 has to come from ReadDeviceBlock.
    pass2::Pass2.device.mfMode = "none";
    pass2::ReadDeviceBlock();
    EXPECT_EQ(std::string(pass2::Pass2.device.mfMode), c.mode);
    EXPECT_EQ(pass2::Pass2.device.modeDpi, c.modeDpi);
    EXPECT_EQ(pass2::Pass2.columnLimit, c.columnLimit);
    // The block must be consumed to the byte: 0 for version 2, 4 + 6 + 4 + 4 = 18 for ljfour, 14
    // for cx.
    EXPECT_EQ(ftell(f), static_cast<long>(c.block.size()));
    pass2::Pass2.input = nullptr;
    pass2::Pass2.streamVersion = 0;
    fclose(f);
  }
}

}  // namespace
