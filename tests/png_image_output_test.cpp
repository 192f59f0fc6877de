// PNG files written straight from the second pass: byte for byte the files
// pagerast-png makes of the same pages' RLE images, upright and turned, at
// several reductions.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pagerast2/image_output.h"
#include "pngconv/png_writer.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

using testutil::ReadFile;


class PngImageOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string desc = testutil::FixtureFontDesc();
    fontdesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontdesc_, desc);
  }

  std::string Stream(const std::string& dvi, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {PAGERAST1_BIN, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(testutil::Fixture("dvi/" + dvi));
    auto r = testutil::Run(argv, "", {"TEXFONTDESC=" + fontdesc_});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  testutil::TempDir dir_;
  std::string fontdesc_;
};

TEST_F(PngImageOutput, FilesEqualThoseMadeFromTheRleImages) {
  struct Case {
    const char* dvi;
    std::vector<std::string> pass1, pass2;
    int pages;
    // The first page's bit depth and colour type (IHDR bytes 24 and 25):
    // the form follows the grey levels the reduction gives.
    int depth, colourType;
    // The pHYs chunk's pixels per metre across and down: 300 dots per
    // inch over the reduction.
    uint32_t xPerMetre, yPerMetre;
  } const cases[] = {
      {"fonts.dvi", {}, {}, 3, 8, 0, 2362, 2362},
      {"fonts.dvi", {}, {"-x", "1", "-y", "1"}, 3, 1, 0, 11811, 11811},
      {"landscape.dvi", {"-h"}, {"-x", "1", "-y", "1"}, 2, 1, 0, 11811, 11811},
      {"landscape.dvi", {"-h"}, {"-x", "3", "-y", "4"}, 2, 4, 3, 3937, 2953},
      {"eightbit.dvi", {}, {"-x", "2", "-y", "2"}, 2, 4, 3, 5906, 5906},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dvi);
    const std::string stream = Stream(c.dvi, c.pass1);
    const std::string direct = dir_.File("direct" + std::to_string(n));
    const std::string viaRle = dir_.File("rle" + std::to_string(n++));
    std::vector<std::string> two = {PAGERAST2_BIN, "-s", "-o", direct};
    two.insert(two.end(), c.pass2.begin(), c.pass2.end());
    auto r = testutil::Run(two, stream, {"TEXFONTDESC=" + fontdesc_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    two.erase(two.begin() + 2, two.begin() + 4);
    auto rle = testutil::Run(two, stream, {"TEXFONTDESC=" + fontdesc_});
    ASSERT_EQ(rle.status, 0) << rle.err;
    // Told the same reduction, pagerast-png gives the files the same pixels per inch.
    std::vector<std::string> convert = {PAGERASTPNG_BIN, "-o", viaRle};
    convert.insert(convert.end(), c.pass2.begin(), c.pass2.end());
    auto png = testutil::Run(convert, rle.out, {});
    ASSERT_EQ(png.status, 0) << png.err;
    for (int p = 1; p <= c.pages; ++p) {
      const std::string name = "-" + std::to_string(p) + ".png";
      ASSERT_TRUE(std::filesystem::exists(direct + name)) << p;
      EXPECT_TRUE(ReadFile(direct + name) == ReadFile(viaRle + name)) << "page " << p;
    }
    const std::string first = ReadFile(direct + "-1.png");
    ASSERT_GT(first.size(), 25u);
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(first[24])), c.depth);
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(first[25])), c.colourType);
    // Right after IHDR: pHYs, nine bytes, the unit 1 (the metre).
    auto big = [&first](size_t at) {
      uint32_t v = 0;
      for (size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<uint8_t>(first[i]);
      return v;
    };
    EXPECT_EQ(first.substr(33, 8), std::string("\0\0\0\x09pHYs", 8));
    EXPECT_EQ(big(41), c.xPerMetre);
    EXPECT_EQ(big(45), c.yPerMetre);
    EXPECT_EQ(first[49], '\x01');
    const std::string next = "-" + std::to_string(c.pages + 1) + ".png";
    EXPECT_FALSE(std::filesystem::exists(viaRle + next));
    EXPECT_FALSE(std::filesystem::exists(direct + next));
  }
}

TEST_F(PngImageOutput, AnUnwritableFileEndsTheRun) {
  const std::string stream = Stream("rules.dvi", {});
  const std::string prefix = dir_.File("no/such/dir/page");
  auto r = testutil::Run({PAGERAST2_BIN, "-s", "-o", prefix}, stream, {"TEXFONTDESC=" + fontdesc_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(PAGERAST2_BIN) + ": cannot write " + prefix + "-1.png: No such file or directory\n");
}

// A page file takes its name only when whole: a file there is replaced,
// so another hard link to it keeps its bytes, and no temporary file stays.
TEST_F(PngImageOutput, PagesReplaceFilesAtTheirNames) {
  const std::string stream = Stream("rules.dvi", {});
  const std::string folder = dir_.File("out");
  std::filesystem::create_directory(folder);
  testutil::WriteFile(dir_.File("kept"), "precious");
  std::filesystem::create_hard_link(dir_.File("kept"), folder + "/page-1.png");
  auto r = testutil::Run({PAGERAST2_BIN, "-s", "-o", folder + "/page"}, stream, {"TEXFONTDESC=" + fontdesc_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("kept")), "precious");
  EXPECT_EQ(ReadFile(folder + "/page-1.png").substr(1, 3), "PNG");
  for (const std::string& name : testutil::FilesIn(folder)) EXPECT_EQ(name.rfind("page-", 0), 0u) << name;
}

// Full-resolution pages are held as the 1-bit rows of their files, made
// from the band's dots a word at a time: pages whose width is no whole
// number of bytes or of words, ink in the last column (which no row
// reaches) and the top row, a rule across a byte's edge, and a blank page
// still make the files pagerast-png makes of the RLE images.
TEST_F(PngImageOutput, BlackAndWhitePagesEqualThoseMadeFromTheRleImages) {
  for (int32_t columns : {1203, 1200, 129, 66, 9, 1}) {
    SCOPED_TRACE(columns);
    testutil::StreamBuilder s(testutil::StreamHead{.pageRows = 301, .pageColumns = columns});
    s.Rule(300, 0, 300, columns < 255 ? columns : 255);  // up to the top row
    if (columns > 10) s.Rule(150, columns - 3, 3, 3).Rule(120, 5, 1, 7);
    s.Rule(100, columns - 1, 1, 1).EndPage();
    s.EndPage();  // blank
    const std::string direct = dir_.File("bw" + std::to_string(columns));
    const std::string viaRle = dir_.File("bwrle" + std::to_string(columns));
    auto r = testutil::Run({PAGERAST2_BIN, "-s", "-x", "1", "-y", "1", "-o", direct}, s.bytes(),
                           {"TEXFONTDESC=/dev/null"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rle = testutil::Run({PAGERAST2_BIN, "-s", "-x", "1", "-y", "1"}, s.bytes(), {"TEXFONTDESC=/dev/null"});
    ASSERT_EQ(rle.status, 0) << rle.err;
    auto png = testutil::Run({PAGERASTPNG_BIN, "-x", "1", "-y", "1", "-o", viaRle}, rle.out, {});
    ASSERT_EQ(png.status, 0) << png.err;
    for (int p = 1; p <= 2; ++p) {
      const std::string name = "-" + std::to_string(p) + ".png";
      EXPECT_TRUE(ReadFile(direct + name) == ReadFile(viaRle + name)) << "page " << p;
    }
  }
}

// The black and white encoder on its own: rows of dots whose ink words are
// given, with stray bits outside those words and past the pixels handed
// over, and the same rows as grey values, make the file the PNG encoder
// makes of the pixels alone. Widths end inside a byte, on a word's edge
// and past it; rows are skipped, written past the count given and past
// the image's top; one page has no ink at all.
TEST(PngDotImageOutput, DotsAndGreyRowsMakeTheFileOfTheirPixels) {
  std::mt19937 rng(29);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  pass2::DotImageOutput* out = pass2::PngDotImageOutput();
  for (const int columns : {1, 9, 64, 65, 129, 1203}) {
    for (int page = 0; page < 4; ++page) {
      SCOPED_TRACE(std::to_string(columns) + " columns, page " + std::to_string(page));
      const int rows = 1 + pick(40);
      pngconv::RleImage expected;
      expected.width = columns;
      expected.height = rows;
      expected.grey.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
      expected.comments = {pass2::kCreatorComment, pass2::ResolutionComment(300)};
      expected.xPixelsPerMetre = expected.yPixelsPerMetre = 11811;  // 300 per inch, one dot a pixel
      std::vector<uint8_t> fromDots, fromGrey;
      out->SetBytes(&fromDots);
      out->BeginImage(pass2::ImageShape{columns, rows, 1, true, 300, 1, 1});
      struct Written {
        std::vector<uint8_t> grey;  // empty: skipped
      };
      std::vector<Written> written;
      for (int y = 0; y < rows + 2; ++y) {
        if (page == 3 || pick(4) == 0) {  // page 3: blank
          out->SkipRows(1);
          written.push_back({});
          continue;
        }
        // Pixels [0, count) are handed over; the dots are random garbage
        // outside the words [first, end).
        const int count = pick(3) == 0 ? columns + pick(70) : columns - pick(2);
        const int words = (count + 63) / 64 + 1;
        std::vector<uint8_t> dots(static_cast<size_t>(words) * 8);
        for (uint8_t& b : dots) b = static_cast<uint8_t>(pick(3) == 0 ? rng() : 0);
        const int first = pick(words), end = first + pick(words - first + 1);
        std::vector<uint8_t> grey(static_cast<size_t>(count > 0 ? count : 0), 0);
        for (int x = 0; x < count; ++x) {
          const bool ink = x / 64 >= first && x / 64 < end && (dots[static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))) != 0;
          if (!ink) continue;
          grey[static_cast<size_t>(x)] = 255;
          if (x < columns && y < rows)
            expected.grey[static_cast<size_t>(rows - 1 - y) * static_cast<size_t>(columns) + static_cast<size_t>(x)] = 255;
        }
        out->WriteDots(dots.data(), first, end, count);
        written.push_back({grey});
      }
      out->EndImage();
      out->SetBytes(&fromGrey);
      out->BeginImage(pass2::ImageShape{columns, rows, 1, true, 300, 1, 1});
      for (const Written& w : written)
        if (w.grey.empty())
          out->SkipRows(1);
        else
          out->WriteRow(w.grey.data(), static_cast<int>(w.grey.size()));
      out->EndImage();
      std::vector<uint8_t> reference;
      std::string error;
      ASSERT_TRUE(pngconv::PngEncoder().Encode(expected, pngconv::Tone::kInkOnWhite, reference, error)) << error;
      EXPECT_TRUE(fromDots == reference) << "from dots";
      EXPECT_TRUE(fromGrey == reference) << "from grey values";
    }
  }
}

}  // namespace
