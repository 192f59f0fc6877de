// The first pass's page stream writer against the tests' stream builder:
// the same stream, piece by piece, gives the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"
#include "pagestream/format.h"
#include "support/build/stream_builder.h"
#include "support/pass1capture.h"
#include "support/testutil.h"
#include "base/report.h"

using namespace pass1;
using testutil::StreamBuilder;
using testutil::StreamHead;

namespace {

// One page object, by its lowest row.
struct Object {
  // Tells which of the fields below count: font, code and part for a character, height and width
  // for a rule. The others are zero.
  bool rule;
  int32_t row, column;
  int32_t font, code, part;  // a character's
  int32_t height, width;     // a rule's
};

Object Char(int32_t row, int32_t column, int32_t font, int32_t code, int32_t part = 0) {
  return {false, row, column, font, code, part, 0, 0};
}
Object RuleAt(int32_t row, int32_t column, int32_t height, int32_t width) {
  return {true, row, column, 0, 0, 0, height, width};
}

Device DeviceOf(int32_t dpi, const char* mode, int32_t modeDpi, double paperWidth) {
  Device d = DefaultDevice;
  d.dpi = dpi;
  d.mfMode = mode;
  d.modeDpi = modeDpi;
  d.paperWidth = paperWidth;
  return d;
}

struct WriterCase {
  const char* what;
  StreamHead head;
  // Pages of objects, listed bottom up as the first pass sorts them (the
  // writer is handed them in another order).
  std::vector<std::vector<Object>> pages;
};

class StreamWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object arrays are global and outlive a test, so they are allocated once; the settings
    // are put back to their defaults every time.
    if (Objects.yx == nullptr) AllocatePageObjects();
    Settings = PassOneSettings{};
    Settings.silent = 1;
  }
};

// Writes the case's head and pages through the writer, for the device,
// and expects the bytes the builder builds of them.
void ExpectWritesWhatTheBuilderBuilds(const WriterCase& c, const Device& device) {
  SCOPED_TRACE(c.what);
  const StreamHead& h = c.head;
  testutil::StreamCapture out;
  WriteStreamHeader(device, h.landscape, h.fontDesc.data(), h.fontDesc.size());
  EXPECT_EQ(WrittenStreamVersion(), h.version);
  EXPECT_EQ(WrittenColumnLimit(), h.version == pagestream::WideVersion ? h.columnLimit : 2550);
  WriteConversionBlock(h.conversion);
  for (const auto& f : h.fonts)
    WriteFontRecord(f.checksum, f.scaledSize, f.designSize, f.name.data(), f.name.size());
  WriteEndOfFonts();
  WritePageSize(h.pageRows, h.pageColumns);
  Geometry = PageGeometry{};
  Geometry.pageRows = h.pageRows;

  StreamBuilder expected(h);
  for (const auto& page : c.pages) {
    ResetPageObjects();
    for (auto o = page.rbegin(); o != page.rend(); ++o)
      AddPageObject(pagestream::EncodeYx(o->row, o->column),
                    o->rule ? pagestream::EncodeRuleObject(o->column, o->height, o->width)
                            : pagestream::EncodeCharacter(o->font, o->code, o->part));
    EndPage();
    for (const Object& o : page) {
      if (o.rule)
        expected.Rule(o.row, o.column, o.height, o.width);
      else
        expected.Character(o.row, o.column, o.font, o.code, o.part);
    }
    expected.EndPage();
  }
  // Every page wrote its end at least.
  EXPECT_GE(expected.bytes().size(), StreamBuilder(h).bytes().size() + 8 * c.pages.size());
  EXPECT_EQ(out.Bytes(), expected.bytes());
}

TEST_F(StreamWriterTest, WritesWhatTheBuilderBuilds) {
  const std::vector<WriterCase> cases = {
      {"portrait, two fonts, characters and rules",
       {.fontDesc = "/usr/lib/tex/fontdesc",
        .conversion = {300, 2000, 25400000, 473628672, 1200},
        .fonts = {{"cmr10", 655360, 655360, 0x4BF16079}, {"area/cmbx10", 786432, 655360, 0xFFFFFFFF}},
        .pageRows = 3300,
        .pageColumns = 2550},
       {{Char(3000, 700, 1, 'g'), Char(3000, 10, 0, 'A'), RuleAt(3000, 5, 4, 3),
         Char(2400, 40, 1, 127, 1), RuleAt(2000, 2295, 255, 255), RuleAt(2000, 100, 1, 1),
         Char(0, 2549, 0, 0)},
        {}}},
      {"landscape, no fonts, a rule on the page's last row",
       {.landscape = true, .pageRows = 3600, .pageColumns = 1950},
       {{RuleAt(3600, 0, 2, 2)}, {RuleAt(1, 1949, 1, 1)}}},
      {"no page rows: the end of page alone", {.pageRows = 0, .pageColumns = 2550}, {{}}},
  };
  for (const WriterCase& c : cases) ExpectWritesWhatTheBuilderBuilds(c, DefaultDevice);
}

// A device whose paper is wider than a letter page at 300 dpi, or whose
// METAFONT mode or base resolution are not cx at 300, gets version 3: its
// device block, and rules with their column in the yx word.
TEST_F(StreamWriterTest, WritesVersionThreeWhenTheDeviceNeedsIt) {
  const std::vector<WriterCase> cases = {
      {"a letter page at 2400: version 3, rules past the rule field's columns",
       {.conversion = {2400, 1000, 25400000, 473628672, 1000},
        .version = pagestream::WideVersion,
        .columnLimit = 20400,
        .fonts = {{"cmr10", 655360, 655360, 0x4BF16079}},
        .pageRows = 26400,
        .pageColumns = 20400},
       {{Char(26000, 20300, 0, 'g'), RuleAt(26000, 4096, 4, 255), RuleAt(26000, 4095, 4, 255),
         RuleAt(25990, 18000, 1, 1), Char(25990, 2, 0, 'A'), RuleAt(100, 20399, 255, 1), Char(0, 0, 0, 'B')},
        {RuleAt(26400, 0, 1, 1)}}},
      {"a 20-inch page at 300",
       {.version = pagestream::WideVersion, .columnLimit = 6000, .pageRows = 3300, .pageColumns = 6000},
       {{RuleAt(3000, 5999, 2, 1), RuleAt(3000, 0, 2, 255)}}},
      {"another METAFONT mode on a letter page at 300",
       {.version = pagestream::WideVersion, .mode = "ljfour", .modeDpi = 600, .pageRows = 3300},
       {{RuleAt(3000, 2549, 2, 1)}}},
      {"mode cx at another base resolution",
       {.version = pagestream::WideVersion, .modeDpi = 600, .pageRows = 3300},
       {{RuleAt(3000, 1, 1, 1)}}},
  };
  const Device devices[] = {
      DeviceOf(2400, "cx", 300, 8.5),
      DeviceOf(300, "cx", 300, 20.0),
      DeviceOf(300, "ljfour", 600, 8.5),
      DeviceOf(300, "cx", 600, 8.5)};
  ASSERT_EQ(std::size(devices), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) ExpectWritesWhatTheBuilderBuilds(cases[i], devices[i]);
}

}  // namespace

namespace {

// A mode the second pass would refuse is refused before it is written: the
// device block names mktexpk's mode, which reaches its command line.
TEST(StreamWriterDeathTest, AModeThatIsNoModeNameEndsTheRun) {
  const std::pair<const char*, std::string> cases[] = {
      {"a b", "prog: METAFONT mode \"a b\" is not a mode name (letters, digits, _ and -)\n"},
      {"-x", "prog: METAFONT mode \"-x\" is not a mode name (letters, digits, _ and -)\n"},
      {"", "prog: METAFONT mode \"\" is not 1 to 63 characters long\n"},
  };
  for (const auto& [mode, message] : cases) {
    SCOPED_TRACE(mode);
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          testutil::StreamCapture out;
          WriteStreamHeader(DeviceOf(300, mode, 300, 8.5), false, "", 0);
          WriteConversionBlock(testutil::kStandardConversion);
        },
        ::testing::ExitedWithCode(1), testutil::Exactly(message));
  }
}

}  // namespace
