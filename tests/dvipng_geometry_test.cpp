// Preview geometry: the crop of -T and -O on a page's ink, the baseline
// and the reports' depth and height, and preview.sty's tightpage boxes
// checked against dvipng's own on real latex output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frontend/dvipng_geometry.h"
#include "support/testutil.h"

namespace frontend {
namespace {

// A page 850 x 1100 pixels (letter at 100 pixels per inch) with its origin
// an inch in from the top-left corner.
constexpr PixelPoint kOrigin{100, 100};
constexpr PixelBox kPage{0, 0, 850, 1100};

TEST(DvipngGeometry, CropsOfInkAndOrigin) {
  const PixelBox inkBelow{100, 109, 429, 1015};  // a page of text: ink starts below the origin's row
  const PixelBox inkAround{95, 88, 150, 104};    // a formula on its baseline
  const struct {
    const char* what;
    std::optional<PixelBox> ink;
    CropChoice choice;
    PixelBox box;
    ImageMeasure measure;  // depth, height, width
  } kCases[] = {
      {"tight: the ink alone (height negative when all ink is below)", inkBelow, {CropKind::Tight},
       {100, 109, 429, 1015}, {914, -8, 329}},
      {"bbox: the ink joined with the origin's pixel", inkBelow, {CropKind::Bbox}, {100, 100, 429, 1015},
       {914, 1, 329}},
      {"tight around the baseline", inkAround, {CropKind::Tight}, inkAround, {3, 13, 55}},
      {"bbox holding the origin already is the ink's box", inkAround, {CropKind::Bbox}, inkAround, {3, 13, 55}},
      {"tight, no ink: the origin's pixel, depth 0 height 1", std::nullopt, {CropKind::Tight}, {100, 100, 101, 101},
       {0, 1, 1}},
      {"bbox, no ink: the origin's pixel", std::nullopt, {CropKind::Bbox}, {100, 100, 101, 101}, {0, 1, 1}},
      {"bbox with ink left of and above the origin", PixelBox{20, 30, 60, 70}, {CropKind::Bbox},
       {20, 30, 101, 101}, {0, 71, 81}},
      {"window 2in x 2in at the origin", inkBelow, {CropKind::Window, 200, 200, 0, 0}, {100, 100, 300, 300},
       {199, 1, 200}},
      {"window moved by -O 0.5in,0.3in", inkBelow, {CropKind::Window, 200, 200, 50, 30}, {50, 70, 250, 270},
       {169, 31, 200}},
      {"window -O 1in,1in: the page's corner", std::nullopt, {CropKind::Window, 850, 1100, 100, 100}, kPage,
       {999, 101, 850}},
      {"window of no pixel is one pixel", inkBelow, {CropKind::Window, 0, 0, 0, 0},
       {100, 100, 101, 101}, {0, 1, 1}},
      {"page: the whole page whatever the ink", inkAround, {CropKind::Page}, kPage, {999, 101, 850}},
  };
  for (const auto& c : kCases) {
    const PixelBox box = CropBox({c.ink, kOrigin, kPage}, c.choice);
    EXPECT_EQ(box, c.box) << c.what << ": " << box.left << "," << box.top << " " << box.right << "," << box.bottom;
    const ImageMeasure m = MeasureImage(box, kOrigin.row);
    EXPECT_EQ(m, c.measure) << c.what << ": depth " << m.depth << " height " << m.height << " width " << m.width;
    EXPECT_EQ(m.depth + m.height, box.Height()) << c.what;
  }
}

TEST(DvipngGeometry, CropOfTheOptions) {
  PreviewOptions o = DefaultPreviewOptions(PreviewFlavour::Dvipng);
  o.crop = CropKind::Window;
  o.windowWidth = 1;
  o.windowHeight = 2;
  o.offsetX = 0.25;
  o.offsetY = 0.5;
  const CropChoice c = CropOf(o, 120);
  EXPECT_EQ(c.kind, CropKind::Window);
  EXPECT_EQ(CropBox({std::nullopt, {10, 20}, kPage}, c), (PixelBox{-20, -40, 100, 200}));
  // Lengths round to the nearest pixel: 1 cm and half an inch at 120.
  o.windowWidth = 1 / 2.54;
  o.windowHeight = 0.5;
  o.offsetX = o.offsetY = 0;
  EXPECT_EQ(CropBox({std::nullopt, {100, 100}, kPage}, CropOf(o, 120)), (PixelBox{100, 100, 147, 160}));
}

TEST(DvipngTightpage, ReadsTheHeaderAndThePagesSpecial) {
  EXPECT_TRUE(IsTightpageHeader("!/preview@tightpage true def (compatibility PostScript comment for dvipng<=1.5 "));
  EXPECT_TRUE(IsTightpageHeader("!/preview@tightpage true def"));
  EXPECT_FALSE(IsTightpageHeader("!/preview@version(12.2)def"));
  EXPECT_FALSE(IsTightpageHeader("!/preview@tightpage false def"));

  const auto border = ReadTightpageSpecial("ps::-32891 -32891 32891 32891 533465 225995 1911107");
  ASSERT_TRUE(border.has_value());
  EXPECT_EQ(border->left, -32891);
  EXPECT_EQ(border->bottom, -32891);
  EXPECT_EQ(border->right, 32891);
  EXPECT_EQ(border->top, 32891);
  EXPECT_EQ(border->height, 533465);
  EXPECT_EQ(border->depth, 225995);
  EXPECT_EQ(border->width, 1911107);
  EXPECT_TRUE(ReadTightpageSpecial("ps:: 1 2 3 4 5 6 7 ").has_value());
  EXPECT_TRUE(ReadTightpageSpecial("ps::-2147483647 0 0 0 2147483647 0 +5").has_value());
  for (const char* bad : {"ps::1 2 3 4 5 6", "ps::1 2 3 4 5 6 7 8", "ps::1 2 3 4 5 6 x", "ps::1 2 3 4 5 6 7x",
                          "ps: 1 2 3 4 5 6 7", "ps::1 2 3 4 5 6 2147483648", "ps::1 2 3 - 5 6 7", "ps::",
                          "ps::SDict begin 1 2 3 4 5 6 7", "header=l3backend-dvips.pro"})
    EXPECT_FALSE(ReadTightpageSpecial(bad).has_value()) << bad;
}

TEST(DvipngTightpage, BoxesAtTheExtremesStayExact) {
  // The widest numbers a special holds, at the highest resolution: the
  // products stay inside 64 bits and the rounding goes outwards.
  const TightpageBorder huge{-2147483647, -2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647};
  const PixelBox box = TightpageBox(huge, 100000);
  EXPECT_EQ(box.left, -45341083);  // floor(-2147483647 x 100000 / (72.27 x 65536))
  EXPECT_EQ(box.right, 90682165);
  EXPECT_EQ(box.top, -90682165);
  EXPECT_EQ(box.bottom, 90682165);
  // An exact multiple is not rounded further: 4736286.72 sp is an inch,
  // so 7227 x 65536 sp is 100 inches.
  const TightpageBorder exact{0, 0, 0, 0, 7227 * 65536, 0, 7227 * 65536};
  EXPECT_EQ(TightpageBox(exact, 1), (PixelBox{0, -100, 100, 0}));
  EXPECT_EQ(TightpageBoxOnPage(exact, 1, {10, 20}), (PixelBox{10, -79, 110, 21}));
}

// Every page of fixtures/preview/tightpage.tex at four resolutions, with
// the depth, height and width dvipng reported and the size of the image
// it wrote (made by make-preview-fixtures.sh).
TEST(DvipngTightpage, BoxesMatchDvipngsOnRealPreviewOutput) {
  std::istringstream table(testutil::ReadFile(testutil::Fixture("preview/tightpage.txt")));
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    std::istringstream head(line.substr(0, bar));
    int page = 0;
    head >> page;
    std::string numbers;
    std::getline(head, numbers);
    const auto border = ReadTightpageSpecial("ps::" + numbers);
    ASSERT_TRUE(border.has_value()) << line;
    std::istringstream tail(line.substr(bar + 3));
    int dpi = 0;
    int64_t depth = 0, height = 0, width = 0, imageWidth = 0, imageHeight = 0;
    tail >> dpi >> depth >> height >> width >> imageWidth >> imageHeight;
    ASSERT_FALSE(tail.fail()) << line;

    const PixelBox box = TightpageBoxOnPage(*border, dpi, kOrigin);
    const ImageMeasure m = MeasureImage(box, kOrigin.row);
    const std::string where = "page " + std::to_string(page) + " at " + std::to_string(dpi);
    EXPECT_EQ(m.depth, depth) << where;
    EXPECT_EQ(m.height, height) << where;
    EXPECT_EQ(m.width, width) << where;
    EXPECT_EQ(box.Width(), imageWidth) << where;
    EXPECT_EQ(box.Height(), imageHeight) << where;
    ++rows;
  }
  EXPECT_GT(rows, 0) << "the table is empty";
}

}  // namespace
}  // namespace frontend
