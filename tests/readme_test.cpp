// What README.md tells a new user the programs make, checked against what
// they make: the image sizes it quotes, the largest ink value, the widest
// image. A figure changed in one place and not the other fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

using testutil::ReadFile;

const std::string kReadme = std::string(PAGERAST_SOURCE_DIR) + "/README.md";

// README's text with its line breaks made spaces, so a figure split over
// two lines is still found.
std::string ReadmeText() {
  std::string text = ReadFile(kReadme);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The number README writes right after `phrase` (spaces passed over), or
// -1 when README lacks the phrase or a number after it. `rest` is moved
// past the number.
int NumberAfter(const std::string& text, const std::string& phrase, size_t* rest = nullptr) {
  size_t at = text.find(phrase);
  if (at == std::string::npos) return -1;
  at += phrase.size();
  while (at < text.size() && text[at] == ' ') ++at;
  size_t end = at;
  while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
  if (end == at || end - at > 6) return -1;
  if (rest != nullptr) *rest = end;
  return std::stoi(text.substr(at, end - at));
}

// The two numbers of README's "PHRASE W by H", or -1s when README lacks it.
std::pair<int, int> QuotedSize(const std::string& text, const std::string& phrase) {
  size_t rest = 0;
  const int width = NumberAfter(text, phrase, &rest);
  if (width < 0) return {-1, -1};
  return {width, NumberAfter(text.substr(rest), " by")};
}

// Runs a shell command with the fixtures' fonts.
testutil::RunResult WithFixtureFonts(const testutil::TempDir& dir, const std::string& command) {
  const std::string fontdesc = dir.File("fontdesc");
  testutil::WriteFile(fontdesc, testutil::FixtureFontDesc());
  return testutil::Run({"/bin/sh", "-c", command}, "", {"TEXFONTDESC=" + fontdesc});
}

// The RLE images both passes make of a fixture document at the default
// reduction.
rledecode::Result Render(const std::string& dvi) {
  testutil::TempDir dir;
  testutil::RunResult r =
      WithFixtureFonts(dir, std::string(PAGERAST1_BIN) + " -s '" + dvi + "' | " + PAGERAST2_BIN + " -s");
  EXPECT_EQ(r.status, 0) << r.err;
  return rledecode::DecodeAll(r.out);
}

TEST(Readme, ImageSizesAreWhatTheProgramsMake) {
  const std::string text = ReadmeText();
  struct Case {
    const char* phrase;  // as README words it
    const char* dvi;     // a document of that kind
  } const cases[] = {
      {"a plain TeX page comes out", "../../sample/sample.dvi"},
      {"a LaTeX article", "dvi/t1letter.dvi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    auto [width, height] = QuotedSize(text, c.phrase);
    ASSERT_GT(width, 0) << "README no longer quotes the size after \"" << c.phrase << "\"";
    rledecode::Result images = Render(testutil::Fixture(c.dvi));
    ASSERT_TRUE(images.ok) << images.error;
    for (const rledecode::Image& image : images.images) {
      EXPECT_EQ(image.xlen, width);
      EXPECT_EQ(image.ylen, height);
    }
  }
}

TEST(Readme, WidestImageAndLargestInkValue) {
  const std::string text = ReadmeText();
  const int widest = NumberAfter(text, "at most 8.5 inches (");
  ASSERT_GT(widest, 0);
  const int fullInk = NumberAfter(text, "0 for none up to");
  ASSERT_GT(fullInk, 0);

  // fonts.dvi's ruled table has pixels inked all over, and its pages are
  // as wide as an image may be.
  rledecode::Result images = Render(testutil::Fixture("dvi/fonts.dvi"));
  ASSERT_TRUE(images.ok) << images.error;
  int largest = 0;
  for (const rledecode::Image& image : images.images) {
    EXPECT_EQ(image.xlen, widest);
    for (uint8_t v : image.grey) largest = std::max<int>(largest, v);
  }
  EXPECT_EQ(largest, fullInk);
}

// README: "1 bit a pixel when the page has only black and white, as at
// 300 pixels per inch".
TEST(Readme, FullResolutionPagesAreOneBitPng) {
  ASSERT_NE(ReadmeText().find("1 bit a pixel when the page has only black and white, as at 300 pixels per inch"),
            std::string::npos);
  testutil::TempDir dir;
  testutil::RunResult r =
      WithFixtureFonts(dir, std::string(PAGERAST1_BIN) + " -s '" + testutil::Fixture("../../sample/sample.dvi") +
                                "' | " + PAGERAST2_BIN + " -s -x 1 -y 1 | " + PAGERASTPNG_BIN + " -o '" +
                                dir.File("page") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = ReadFile(dir.File("page-1.png"));
  ASSERT_GT(png.size(), 25u);
  EXPECT_EQ(png[24], 1) << "bit depth";  // IHDR: width, height, then the depth
  EXPECT_EQ(png[25], 0) << "colour type";  // grey
}

}  // namespace
