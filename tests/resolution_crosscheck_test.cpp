// pagerast -D N against dvipng -D N -Q 4 on a short LaTeX article, both
// drawing from the same PK files made by METAFONT at 4N dots per inch:
// the ink of the page and its ink box agree. Runs when latex, mf, gftopk
// and dvipng are installed.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/front_end_tree.h"
#include "support/testutil.h"

namespace {

// A page of a PNG file as ink per pixel, counted in fully inked pixels:
// the two programs write full ink as different greys (dvipng black,
// pagerast the reduction's darkest level), so each image's darkest grey
// is its full ink.
struct PageInk {
  int width = 0, height = 0;
  double total = 0;
  int left = 0, top = 0, right = -1, bottom = -1;  // the ink box
};

PageInk InkOf(const std::string& path) {
  PageInk page;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return page;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return page;
  page.width = static_cast<int>(image.width);
  page.height = static_cast<int>(image.height);
  const uint8_t darkest = *std::min_element(grey.begin(), grey.end());
  if (darkest == 255) return page;
  page.left = page.width, page.top = page.height;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const uint8_t v = grey[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)];
      if (v == 255) continue;
      page.total += (255.0 - v) / (255.0 - darkest);
      page.left = std::min(page.left, x), page.right = std::max(page.right, x);
      page.top = std::min(page.top, y), page.bottom = std::max(page.bottom, y);
    }
  return page;
}

constexpr const char* kArticle =
    "\\documentclass{article}\n"
    "\\pagestyle{empty}\n"
    "\\begin{document}\n"
    "\\section{Resolution}\n"
    "A short article drawn at several resolutions, where the ink of every\n"
    "line is compared: the words, the figures 0123456789, and $a+b=c$ set in\n"
    "mathematics, across the whole width of the text so that the ink box\n"
    "reaches both margins of the page.\n"
    "\\end{document}\n";

// Makes every font of art.dvi at W dots per inch in METAFONT's mode cx, as
// mktexpk does for TeX Live's 300-dpi mode (magnification W/300 on top of
// the font's own), into pk-W/ with the metrics in tfm/.
constexpr const char* kMakeFonts = R"sh(set -e
W=$1
mkdir -p "pk-$W" tfm "mf-$W"
python3 "$2" art.dvi | while read -r name dpi ratio; do
  cp "$(kpsewhich "$name.tfm")" tfm/
  mag=$(python3 -c "print('%.9f' % ($ratio * $W / 300))")
  wanted=$(python3 -c "print(round($ratio * $W))")
  (cd "mf-$W" && rm -f ./*gf ./*.log ./*.tfm &&
   mf "\\mode=cx; mag=$mag; nonstopmode; batchmode; input $name" >/dev/null 2>&1 || true
   gf=$(ls ./*gf | head -n 1) && gftopk "$gf" "../pk-$W/$name.${wanted}pk" >/dev/null)
done
)sh";

TEST(ResolutionCrossCheck, InkAndInkBoxesAgreeWithDvipng) {
  for (const char* tool : {"latex", "mf", "gftopk", "kpsewhich", "python3", "dvipng"})
    if (testutil::Run({"/bin/sh", "-c", std::string("command -v ") + tool}).status != 0)
      GTEST_SKIP() << tool << " is not installed";
  testutil::TempDir dir;
  const std::string d = dir.path();
  const std::vector<std::string> quiet = {"MKTEXTFM=0", "MKTEXPK=0", "MKTEXMF=0"};
  testutil::WriteFile(dir.File("art.tex"), kArticle);
  const testutil::RunResult tex =
      testutil::Run({"/bin/sh", "-c", "cd '" + d + "' && latex -interaction=batchmode art.tex"}, "", quiet);
  ASSERT_EQ(tex.status, 0) << testutil::ReadFile(dir.File("art.log"));
  const std::string command = testutil::MakeFrontEndTree(dir.File("bin"));
  const std::string fontList = std::string(PAGERAST_SOURCE_DIR) + "/tests/fixtures/dvi-fonts.py";
  testutil::WriteFile(dir.File("make-fonts.sh"), kMakeFonts);

  std::vector<int> notRun;
  std::string why;
  for (const int pixels : {50, 96, 120, 200, 600}) {
    SCOPED_TRACE("-D " + std::to_string(pixels));
    const int dots = 4 * pixels;
    const std::string w = std::to_string(dots);
    // The options are taken before any file is read: a resolution whose
    // page the stream cannot carry yet is refused at once.
    const testutil::RunResult taken =
        testutil::Run({"/bin/sh", "-c", command + " -q -D " + std::to_string(pixels) + " '" + dir.File("none.dvi") + "'"});
    if (taken.err.find("a page may have") != std::string::npos) {
      notRun.push_back(pixels);
      why = taken.err;
      continue;
    }
    const testutil::RunResult fonts =
        testutil::Run({"/bin/sh", "-c", "cd '" + d + "' && sh make-fonts.sh " + w + " '" + fontList + "'"},
                      "", quiet);
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    testutil::WriteFile(dir.File("fontdesc-" + w),
                        "font pk * 0 " + dir.File("pk-" + w) + "/%f.%dpk\nfont tfm versatec 0 " + dir.File("tfm") +
                            "/%f.tfm\n");

    const std::string ours = "ours-" + std::to_string(pixels);  // ours-N-1.png
    const testutil::RunResult run =
        testutil::Run({"/bin/sh", "-c", "cd '" + d + "' && " + command + " -q -D " + std::to_string(pixels) + " -o " +
                                            ours + " art.dvi"},
                      "", {"TEXFONTDESC=" + dir.File("fontdesc-" + w), "MKTEXPK=0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string theirs = "theirs-" + std::to_string(pixels) + "-";
    const testutil::RunResult dvipng = testutil::Run(
        {"/bin/sh", "-c",
         "cd '" + d + "' && dvipng -q --freetype0 -D " + std::to_string(pixels) +
             " -Q 4 -T 8.5in,11in -O 1in,1in -o " + theirs + "%d.png art.dvi"},
        "", {"PKFONTS=" + dir.File("pk-" + w), "TEXPKS=" + dir.File("pk-" + w), "TFMFONTS=" + dir.File("tfm"), "MKTEXPK=0"});
    ASSERT_EQ(dvipng.status, 0) << dvipng.err;

    const PageInk a = InkOf(dir.File(ours + "-1.png"));
    const PageInk b = InkOf(dir.File(theirs + "1.png"));
    ASSERT_GT(a.width, 0);
    ASSERT_GT(b.width, 0);
    // dvipng's image is the paper it was given; ours is the page's extent
    // with the same margins, so both have the origin an inch in from the
    // top-left corner and the ink at the same places.
    EXPECT_EQ(b.width, static_cast<int>(std::lround(8.5 * pixels)));
    EXPECT_EQ(b.height, 11 * pixels);
    EXPECT_LE(a.width, b.width);
    ASSERT_GT(b.total, 100.0);
    EXPECT_NEAR(a.total, b.total, 0.05 * b.total);
    EXPECT_NEAR(a.left, b.left, 2);
    EXPECT_NEAR(a.top, b.top, 2);
    EXPECT_NEAR(a.right, b.right, 2);
    EXPECT_NEAR(a.bottom, b.bottom, 2);
    printf("-D %d: ink %.0f against dvipng's %.0f pixels; ink box %d..%d x %d..%d against %d..%d x %d..%d\n", pixels,
           a.total, b.total, a.left, a.right, a.top, a.bottom, b.left, b.right, b.top, b.bottom);
  }
  if (!notRun.empty()) {
    std::string list;
    for (const int pixels : notRun) list += " -D " + std::to_string(pixels);
    GTEST_SKIP() << "not run:" << list << " (" << why.substr(0, why.find('\n')) << ")";
  }
}

}  // namespace
