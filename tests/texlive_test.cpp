// Rendering a paper of one's own with TeX Live: tex, pagerast-mkfonts, the
// shipped texlive.fontdesc, pagerast1 | pagerast2 and pagerast-png, run the
// way the manual pages tell a user to. Skipped where TeX Live is absent.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "support/build/dvi_builder.h"
#include "support/front_end_tree.h"
#include "support/png_rgba.h"
#include "support/testutil.h"

namespace {

using testutil::ReadFile;
using testutil::RunResult;
using testutil::TempDir;

const std::string kSource = PAGERAST_SOURCE_DIR;
const std::string kConfig = kSource + "/config/texlive.fontdesc";

// A plain TeX letter: text, inline and display mathematics, a ruled table,
// a magnified heading, an AMS symbol font (another PK directory), a 4-inch
// rule 2pt thick to find in the image, and a second page.
const char* const kLetter = R"TEX(
\hsize=6.5truein \vsize=9truein \parindent=0pt \parskip=6pt
\nopagenumbers
\font\big=cmbx10 scaled \magstep1
\font\ams=msam10
\centerline{\big Quarterly Report}
\medskip
Dear Colleague,

thank you for the figures. The model predicts $E = mc^2$ and, for small
$x$, $\sin x \approx x - {x^3\over 6}$; in full,
$$\int_0^\infty e^{-x^2}\,dx = {\sqrt\pi\over 2}, \qquad
  \sum_{k=1}^n k = {n(n+1)\over 2}.$$
The totals are below {\ams\char"04}.
\medskip
\centerline{\vbox{\offinterlineskip
\halign{\vrule#&\strut\quad#\hfil\quad&\vrule#&\quad\hfil#\quad&\vrule#\cr
\noalign{\hrule}
&Quarter&&Sales&\cr\noalign{\hrule}
&First&&1,024&\cr
&Second&&2,048&\cr\noalign{\hrule}}}}
\bigskip
\hrule height 2pt width 4truein
\bigskip
Yours sincerely,\par
{\it A. Reader}
\vfill\eject
P.S. The second page has one line.
\bye
)TEX";

// The fonts the letter uses, as pagerast2 lists them.
const char* const kFontList =
    "[fonts:\n msam10.300pk\n cmbx10.360pk\n cmti10.300pk\n cmex10.300pk\n cmsy7.300pk\n cmsy10.300pk\n"
    " cmmi7.300pk\n cmmi10.300pk\n cmr5.300pk\n cmr7.300pk\n cmr10.300pk\n]\n";

std::string Dir(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The program's full path when it is on PATH, else empty.
std::string OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct GreyPng {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// Reads a PNG as 8-bit grey values: grey of any depth, or a palette (of
// grey levels: pagerast writes no colour); one with alpha is a failure.
GreyPng ReadGreyPng(const std::string& path) {
  GreyPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  if ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0) {
    png_image_free(&image);
    return out;
  }
  image.format = PNG_FORMAT_GRAY;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  return out;
}

// The longest run of nearly black pixels (full ink) in a row, and where it starts.
std::pair<uint32_t, uint32_t> LongestDarkRun(const GreyPng& png, uint32_t y) {
  uint32_t best = 0, bestStart = 0, run = 0;
  for (uint32_t x = 0; x < png.width; ++x) {
    run = png.At(x, y) <= 10 ? run + 1 : 0;
    if (run > best) {
      best = run;
      bestStart = x + 1 - run;
    }
  }
  return {best, bestStart};
}

class TexLive : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tex", "mktexpk", "kpsewhich", "mf", "gftopk", "od"})
      if (OnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    for (const char* source : {"cmr10.mf", "msam10.mf"})
      if (testutil::Run({OnPath("kpsewhich"), source}).status != 0) GTEST_SKIP() << "no METAFONT source " << source;
    // The programs as a user has them: by name, on PATH.
    path_ = Dir(PAGERAST1_BIN) + ":" + Dir(PAGERAST2_BIN) + ":" + Dir(PAGERASTPNG_BIN) + ":" + kSource +
            "/tools:" + getenv("PATH");
    testutil::WriteFile(dir_.File("letter.tex"), kLetter);
    RunResult tex = Shell("tex -interaction=nonstopmode letter.tex");
    ASSERT_EQ(tex.status, 0) << tex.out << tex.err;
  }

  // Runs a shell command in the scratch directory, with HOME there too so
  // that mktexpk makes its fonts inside it and nothing of a previous run
  // (or of the developer's own TeX) is found.
  RunResult Shell(const std::string& command) {
    return testutil::Run({"/bin/sh", "-c", "cd '" + dir_.path() + "' && " + command}, "",
               {"HOME=" + dir_.File("home"), "PATH=" + path_, "PAGERAST_PKPATH", "TEXFONTDESC", "TEXMFVAR",
                "TEXMFHOME", "VARTEXFONTS", "TEXMFCACHE"});
  }

  std::string PkDir(const std::string& sub) const {
    return dir_.File("home") + "/.texlive2022/texmf-var/fonts/pk/cx/public/" + sub;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(TexLive, LetterRendersThroughTheDocumentedPipeline) {
  RunResult fonts = Shell("pagerast-mkfonts letter.dvi > pkpath.sh");
  ASSERT_EQ(fonts.status, 0) << fonts.err;
  // The kpathsea year in the directory name is the installed TeX Live's;
  // find it rather than assume it.
  std::string cm, ams;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("home"))) {
    std::string base = entry.path().string() + "/texmf-var/fonts/pk/cx/public/";
    cm = base + "cm";
    ams = base + "amsfonts/symbols";
  }
  // With TEXFONTDESC unset, the configuration that goes with the helper
  // (the source tree's, here) comes too.
  EXPECT_EQ(ReadFile(dir_.File("pkpath.sh")), "PAGERAST_PKPATH='" + cm + ":" + ams + "'; export PAGERAST_PKPATH\n" +
                                                  "TEXFONTDESC='" + kConfig + "'; export TEXFONTDESC\n");
  for (const char* made : {"cmr10.300pk", "cmbx10.360pk", "cmti10.300pk", "cmex10.300pk"})
    EXPECT_NE(fonts.err.find("pagerast-mkfonts: made " + cm + "/" + made + "\n"), std::string::npos) << made;
  EXPECT_NE(fonts.err.find("pagerast-mkfonts: made " + ams + "/msam10.300pk\n"), std::string::npos);
  EXPECT_NE(fonts.err.find("pagerast-mkfonts: 11 font file(s) made, 0 missing\n"), std::string::npos) << fonts.err;

  RunResult render = Shell(". ./pkpath.sh && TEXFONTDESC='" + kConfig +
                           "' pagerast1 letter.dvi 2>pass1.err | pagerast2 > letter.rle && pagerast-png -v letter.rle");
  ASSERT_EQ(render.status, 0) << ReadFile(dir_.File("pass1.err")) << render.err;
  EXPECT_EQ(ReadFile(dir_.File("pass1.err")), "[1] [2]");
  // No font was substituted: pagerast2 says only its font list and a dot a page.
  EXPECT_EQ(render.err, std::string(kFontList) + "..\nletter-1.png: 510 by 680 pixels\nletter-2.png: 510 by 680 pixels\n");

  GreyPng one = ReadGreyPng(dir_.File("letter-1.png"));
  GreyPng two = ReadGreyPng(dir_.File("letter-2.png"));
  ASSERT_TRUE(one.ok && two.ok);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("letter-3.png")));
  // Margins of one inch (60 pixels) are white, left and top; ink is dark on white.
  size_t inked1 = 0, inked2 = 0;
  for (uint32_t y = 0; y < one.height; ++y)
    for (uint32_t x = 0; x < one.width; ++x) {
      if (x < 55 || y < 55) {
        ASSERT_EQ(one.At(x, y), 255) << x << "," << y;
        ASSERT_EQ(two.At(x, y), 255) << x << "," << y;
      }
      inked1 += one.At(x, y) < 255;
      inked2 += two.At(x, y) < 255;
    }
  EXPECT_GT(inked1, 3000u);
  EXPECT_GT(inked2, 200u);
  EXPECT_LT(inked2 * 5, inked1);
  // The 4-inch rule: 240 pixels of full ink, starting at the left margin.
  uint32_t ruleRows = 0;
  for (uint32_t y = 0; y < one.height; ++y) {
    auto [length, start] = LongestDarkRun(one, y);
    if (length >= 200) {
      ++ruleRows;
      EXPECT_NEAR(static_cast<double>(length), 240.0, 1.0) << "row " << y;
      EXPECT_NEAR(static_cast<double>(start), 60.0, 1.0) << "row " << y;
    }
  }
  EXPECT_GE(ruleRows, 1u);
  EXPECT_LE(ruleRows, 2u);

  // A second run of the helper finds everything and makes nothing.
  RunResult again = Shell(". ./pkpath.sh && pagerast-mkfonts -q letter.dvi");
  EXPECT_EQ(again.status, 0) << again.err;
  // TEXFONTDESC is set now, so only the PK path comes back.
  const std::string assignments = ReadFile(dir_.File("pkpath.sh"));
  EXPECT_EQ(again.out, assignments.substr(0, assignments.find('\n') + 1));
  EXPECT_EQ(again.err, "");
}

// With no variable but TEXFONTDESC, TeX Live finds the fonts and makes the
// missing ones, a line each, once; the images are those of the helper's route.
TEST_F(TexLive, FontsAreFoundAndMadeWithoutTheHelper) {
  const std::string run = "TEXFONTDESC='" + kConfig + "' pagerast1 letter.dvi 2>pass1.err | pagerast2 -s";
  RunResult first = Shell(run);
  ASSERT_EQ(first.status, 0) << ReadFile(dir_.File("pass1.err")) << first.err;
  const std::string madeLines = ReadFile(dir_.File("pass1.err"));
  for (const char* font : {"/cm/cmr10.300pk", "/cm/cmbx10.360pk", "/cm/cmti10.300pk"})
    EXPECT_NE(madeLines.find(std::string(font) + "\n"), std::string::npos) << font << "\n" << madeLines;
  EXPECT_NE(madeLines.find("/texmf-var/fonts/pk/cx/public/amsfonts/symbols/msam10.300pk\n"), std::string::npos)
      << madeLines;
  size_t made = 0;
  for (size_t at = 0; (at = madeLines.find("pagerast1: made ", at)) != std::string::npos; ++at) ++made;
  EXPECT_EQ(made, 11u) << madeLines;
  EXPECT_EQ(madeLines.substr(madeLines.size() - 7), "[1] [2]");

  RunResult again = Shell(run);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir_.File("pass1.err")), "[1] [2]");
  EXPECT_TRUE(again.out == first.out);

  ASSERT_EQ(Shell("pagerast-mkfonts -q letter.dvi > pkpath.sh").status, 0);
  RunResult helper = Shell(". ./pkpath.sh && TEXFONTDESC='" + kConfig + "' pagerast1 -s letter.dvi | pagerast2 -s");
  ASSERT_EQ(helper.status, 0) << helper.err;
  EXPECT_TRUE(helper.out == first.out) << "the two routes' images differ";
}

TEST_F(TexLive, MagnifiedRunFindsTheFontsTheHelperMadeForIt) {
  RunResult fonts = Shell("pagerast-mkfonts -q -m 1200 letter.dvi > pkpath.sh");
  ASSERT_EQ(fonts.status, 0) << fonts.err;
  RunResult render = Shell(". ./pkpath.sh && TEXFONTDESC='" + kConfig +
                           "' pagerast1 -s -m 1200 letter.dvi | pagerast2 > letter.rle");
  ASSERT_EQ(render.status, 0) << render.err;
  // cmbx10 at \magstep1 is wanted at 1.2 * 1.2 * 300 = 432 dots per inch.
  EXPECT_NE(render.err.find(" cmbx10.432pk\n"), std::string::npos) << render.err;
  EXPECT_NE(render.err.find(" cmr10.360pk\n"), std::string::npos) << render.err;
  EXPECT_EQ(render.err.find("Warning"), std::string::npos) << render.err;
}

TEST_F(TexLive, MissingGlyphFileIsDrawnAsBoxesWithAWarning) {
  ASSERT_EQ(Shell("pagerast-mkfonts -q letter.dvi > pkpath.sh").status, 0);
  std::string cm = ReadFile(dir_.File("pkpath.sh"));
  cm = cm.substr(cm.find('\'') + 1, cm.find(':') - cm.find('\'') - 1);
  const std::string full = Shell(". ./pkpath.sh && TEXFONTDESC='" + kConfig +
                                 "' pagerast1 -s letter.dvi | pagerast2 -s | pagerast-png -o full").err;
  ASSERT_TRUE(std::filesystem::remove(cm + "/cmti10.300pk"));
  // MKTEXPK=0 keeps TeX Live from making the file again. The shipped
  // configuration then draws cmti10 from its outline, silently, and the
  // page keeps its ink.
  RunResult outline = Shell(". ./pkpath.sh && MKTEXPK=0 TEXFONTDESC='" + kConfig +
                            "' pagerast1 -s letter.dvi | MKTEXPK=0 pagerast2 -s | pagerast-png -o outline");
  ASSERT_EQ(outline.status, 0) << outline.err;
  EXPECT_EQ(outline.err, "");
  auto inkOf = [](const GreyPng& png) {
    size_t ink = 0;
    for (uint8_t v : png.pixels) ink += 255u - v;
    return ink;
  };
  GreyPng fromOutline = ReadGreyPng(dir_.File("outline-1.png"));
  GreyPng fromPk = ReadGreyPng(dir_.File("full-1.png"));
  ASSERT_TRUE(fromOutline.ok && fromPk.ok);
  EXPECT_FALSE(fromOutline.pixels == fromPk.pixels);
  EXPECT_NEAR(static_cast<double>(inkOf(fromOutline)), static_cast<double>(inkOf(fromPk)),
              0.02 * static_cast<double>(inkOf(fromPk)));

  // Without the outline line, both passes take the boxes, the first for
  // their sizes, and say so.
  std::string noOutlines = ReadFile(kConfig);
  const std::string outlineLine = "texlive type1 * 0\n";
  ASSERT_NE(noOutlines.find(outlineLine), std::string::npos);
  noOutlines.erase(noOutlines.find(outlineLine), outlineLine.size());
  testutil::WriteFile(dir_.File("boxes.fontdesc"), noOutlines);
  RunResult render = Shell(". ./pkpath.sh && MKTEXPK=0 TEXFONTDESC=boxes.fontdesc"
                           " pagerast1 -s letter.dvi | MKTEXPK=0 TEXFONTDESC=boxes.fontdesc pagerast2 -s > letter.rle && pagerast-png letter.rle");
  ASSERT_EQ(render.status, 0) << render.err;
  auto warnings = [&](const std::string& pass) {
    return pass + ": Warning: no font for cmti10\n" + pass + ": (wanted, e.g., \"" + cm + "/cmti10.300pk\")\n" +
           pass + ": I will substitute boxes for the missing glyphs\n";
  };
  EXPECT_EQ(render.err, warnings("pagerast1") + warnings("pagerast2"));

  // The boxes show: the italic signature's place has ink, in boxes instead
  // of letters. The pass-one metrics of old (widths alone) gave none.
  GreyPng boxes = ReadGreyPng(dir_.File("letter-1.png"));
  GreyPng letters = ReadGreyPng(dir_.File("full-1.png"));
  ASSERT_TRUE(boxes.ok && letters.ok) << full;
  std::string widthsOnly = noOutlines;
  const std::string boxLine = "texlive box * 0";
  ASSERT_NE(widthsOnly.find(boxLine), std::string::npos);
  widthsOnly.replace(widthsOnly.find(boxLine), boxLine.size(), "texlive box RLE 0");
  testutil::WriteFile(dir_.File("widths.fontdesc"), widthsOnly);
  ASSERT_EQ(Shell(". ./pkpath.sh && MKTEXPK=0 TEXFONTDESC=widths.fontdesc pagerast1 -s letter.dvi 2>/dev/null | "
                  "MKTEXPK=0 TEXFONTDESC=widths.fontdesc pagerast2 -s 2>/dev/null | pagerast-png -o widths")
                .status,
            0);
  GreyPng none = ReadGreyPng(dir_.File("widths-1.png"));
  ASSERT_TRUE(none.ok);
  size_t inkBoxes = 0, inkNone = 0;
  for (uint32_t y = 0; y < boxes.height; ++y)
    for (uint32_t x = 0; x < boxes.width; ++x) {
      inkBoxes += boxes.At(x, y) < 255;
      inkNone += none.At(x, y) < 255;
    }
  EXPECT_GT(inkBoxes, inkNone + 100) << "boxes " << inkBoxes << ", characters left out " << inkNone;
  EXPECT_FALSE(boxes.pixels == letters.pixels);
}

// A LaTeX letter in the T1 encoding, its itemize bullets from the TS1
// font: the fonts TeX Live makes for it give the same images as the
// fixtures' copies of them, with no character missing.
TEST_F(TexLive, LatexT1LetterKeepsItsAccentsAndBullets) {
  if (OnPath("latex").empty()) GTEST_SKIP() << "latex is not installed";
  for (const char* source : {"ecrm1000.mf", "tcrm1000.mf"})
    if (testutil::Run({OnPath("kpsewhich"), source}).status != 0) GTEST_SKIP() << "no METAFONT source " << source;
  testutil::WriteFile(dir_.File("t1.tex"), ReadFile(testutil::Fixture("src/t1letter.tex")));
  RunResult latex = Shell("latex -interaction=nonstopmode t1.tex");
  ASSERT_EQ(latex.status, 0) << latex.out << latex.err;
  RunResult fonts = Shell("pagerast-mkfonts -q t1.dvi > pkpath.sh");
  ASSERT_EQ(fonts.status, 0) << fonts.err;

  RunResult live = Shell(". ./pkpath.sh && TEXFONTDESC='" + kConfig +
                         "' pagerast1 t1.dvi 2>pass1.err | pagerast2 -x 2 -y 2");
  ASSERT_EQ(live.status, 0) << ReadFile(dir_.File("pass1.err")) << live.err;
  EXPECT_EQ(live.err, "[fonts:\n tcrm1000.300pk\n ecrm1000.300pk\n]\n.\n");
  EXPECT_EQ(ReadFile(dir_.File("pass1.err")).find("too big"), std::string::npos);

  std::string desc = testutil::FixtureFontDesc();
  testutil::WriteFile(dir_.File("fixtures.fontdesc"), desc);
  RunResult fixture = Shell("TEXFONTDESC=fixtures.fontdesc pagerast1 -s t1.dvi | pagerast2 -s -x 2 -y 2");
  ASSERT_EQ(fixture.status, 0) << fixture.err;
  // LaTeX's header \special for PostScript drivers is the only thing left out.
  EXPECT_EQ(fixture.err, "pagerast1: warning: ignoring \\special\n");
  EXPECT_TRUE(live.out == fixture.out) << "the images differ";
}

// A LaTeX page in the virtual ae fonts, through the one command with the
// shipped configuration: TeX Live finds the VF files and the Computer
// Modern fonts they are made of, and makes those fonts' PK files.
TEST_F(TexLive, VirtualAeFontsRenderThroughTheOneCommand) {
  if (OnPath("latex").empty()) GTEST_SKIP() << "latex is not installed";
  if (testutil::Run({OnPath("kpsewhich"), "ae.sty"}).status != 0) GTEST_SKIP() << "no ae package";
  testutil::WriteFile(dir_.File("ae.tex"),
                      "\\documentclass{article}\\usepackage[T1]{fontenc}\\usepackage{ae}\\pagestyle{empty}\n"
                      "\\begin{document}Virtual fonts: caf\\'e, na\\\"\\i ve, \\emph{fl\\^ute}.\\end{document}\n");
  ASSERT_EQ(Shell("latex -interaction=nonstopmode ae.tex").status, 0);
  const std::string command = testutil::MakeFrontEndTree(dir_.File("bin"));
  RunResult r = Shell("TEXFONTDESC='" + kConfig + "' " + command + " -v ae");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("could not make"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no font for"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("aer10"), std::string::npos) << r.err;  // never a stream font
  EXPECT_NE(r.err.find(" cmr10.300pk\n"), std::string::npos) << r.err;
  GreyPng page = ReadGreyPng(dir_.File("ae-1.png"));
  ASSERT_TRUE(page.ok);
  size_t inked = 0;
  for (uint8_t v : page.pixels) inked += v < 255;
  EXPECT_GT(inked, 200u);
}

// \colorbox{yellow}: a yellow box with its text dark on it, not the black
// block that hid the text before colour was understood (nor the halftone
// of grey pages).
TEST_F(TexLive, ColourBoxesAreLightAndTheirTextDark) {
  if (OnPath("latex").empty()) GTEST_SKIP() << "latex is not installed";
  testutil::WriteFile(dir_.File("col.tex"),
                      "\\documentclass{article}\\usepackage{color}\\pagestyle{empty}\\begin{document}\n"
                      "\\colorbox{yellow}{\\parbox{5cm}{\\vspace{1cm}Dark text on a light box.\\vspace{1cm}}}\n"
                      "\\end{document}\n");
  ASSERT_EQ(Shell("latex -interaction=nonstopmode col.tex").status, 0);
  const std::string command = testutil::MakeFrontEndTree(dir_.File("bin"));
  RunResult r = Shell("TEXFONTDESC='" + kConfig + "' " + command + " -q -r 300 col");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("color"), std::string::npos) << r.err;  // the colour specials are understood
  const std::string bytes = testutil::ReadFile(dir_.File("col-1.png"));
  const testutil::RgbaPng page = testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(page.ok) << page.error;
  const auto at = [&](uint32_t x, uint32_t y) { return page.rgba.data() + (size_t{y} * page.width + x) * 4; };
  // The box: the bounding box of everything not white.
  uint32_t left = page.width, right = 0, top = page.height, bottom = 0;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      if (at(x, y)[2] < 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  EXPECT_GT(right - left, 500u);  // 5 cm at 300 dpi is 590 dots
  size_t yellow = 0, dark = 0;
  for (uint32_t y = top; y <= bottom; ++y)
    for (uint32_t x = left; x <= right; ++x) {
      const uint8_t* p = at(x, y);
      yellow += p[0] > 240 && p[1] > 240 && p[2] < 16;
      dark += p[0] < 64 && p[1] < 64;
    }
  const double area = (right - left + 1.0) * (bottom - top + 1.0);
  EXPECT_GT(static_cast<double>(yellow) / area, 0.8);  // solid, never dotted
  EXPECT_GT(dark, 1000u);         // the text
}

// An mktexpk that does not come back stops the run with one line, after
// the time PAGERAST_MAKE_SECONDS allows, instead of hanging it.
TEST_F(TexLive, AnMktexpkThatHangsIsStopped) {
  std::filesystem::create_directories(dir_.File("slow"));
  testutil::WriteFile(dir_.File("slow/mktexpk"), "#!/bin/sh\nsleep 5\n");
  ASSERT_EQ(chmod(dir_.File("slow/mktexpk").c_str(), 0755), 0);
  RunResult r = Shell("PATH='" + dir_.File("slow") + "':$PATH PAGERAST_MAKE_SECONDS=1 TEXFONTDESC='" + kConfig +
                      "' pagerast1 -s letter.dvi > stream");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("pagerast1: mktexpk did not finish ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("pk in time; stopped (PAGERAST_MAKE_SECONDS sets the limit)\n"), std::string::npos) << r.err;
}

// pagerast-mkfonts counts a font TeX Live's map gives an outline for as
// present: one without a METAFONT source is never handed to mktexpk, and
// one whose PK file mktexpk cannot make is still drawn, from its outline.
TEST_F(TexLive, HelperCountsFontsDrawnFromTheirOutlinesAsPresent) {
  for (const char* file : {"ec-lmr10.tfm", "lmr10.pfb", "cmr10.pfb", "psfonts.map"})
    if (testutil::Run({OnPath("kpsewhich"), file}).status != 0) GTEST_SKIP() << "no " << file;
  // An mktexpk that notes what it is asked for and makes nothing.
  std::filesystem::create_directories(dir_.File("fake"));
  testutil::WriteFile(dir_.File("fake/mktexpk"), "#!/bin/sh\necho \"$@\" >> '" + dir_.File("asked") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir_.File("fake/mktexpk").c_str(), 0755), 0);
  testutil::DviBuilder b;
  b.Define(0, "ec-lmr10");
  b.Define(1, "ec-lmr10", 12 << 16);
  b.Define(2, "cmr10");
  b.Bop(1);
  b.Eop();
  testutil::WriteFile(dir_.File("outline.dvi"), b.Finish());
  RunResult r = Shell("PATH='" + dir_.File("fake") + "':$PATH pagerast-mkfonts outline.dvi");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lm = Dir(testutil::Run({OnPath("kpsewhich"), "lmr10.pfb"}).out);
  const std::string cm = Dir(testutil::Run({OnPath("kpsewhich"), "cmr10.pfb"}).out);
  EXPECT_NE(r.err.find("pagerast-mkfonts: have " + lm + "/lmr10.pfb (outline of ec-lmr10)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pagerast-mkfonts: have " + cm +
                       "/cmr10.pfb (outline of cmr10; mktexpk could not make cmr10.300pk)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pagerast-mkfonts: 0 font file(s) made, 0 missing\n"), std::string::npos) << r.err;
  // Only the METAFONT font was handed to mktexpk.
  const std::string asked = ReadFile(dir_.File("asked"));
  EXPECT_NE(asked.find(" cmr10\n"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("lmr10"), std::string::npos) << asked;
}

// Whether the process has ended: gone, or a zombie no one has reaped yet.
bool Ended(const std::string& pid) {
  const char state = testutil::StateOf(std::stoi(pid)).state;
  return state == 0 || state == 'Z' || state == 'X';
}

// An mktexpk whose METAFONT never comes back (a looping .mf): at the time
// limit, or when the pass is told to end, mktexpk and everything it
// started are ended with it, in both passes' search and in the helper.
TEST_F(TexLive, NothingAnEndlessMktexpkStartedOutlivesTheRun) {
  testutil::WriteFile(dir_.File("one.tex"), "\\nopagenumbers\\font\\a=cmr10 scaled 1234 \\a A\\bye\n");
  ASSERT_EQ(Shell("tex -interaction=nonstopmode one.tex").status, 0);
  std::filesystem::create_directories(dir_.File("loop"));
  // The fake mktexpk starts a looping child, as mktexpk starts mf, notes
  // both, and waits for ever.
  testutil::WriteFile(dir_.File("loop/mktexpk"),
                      "#!/bin/sh\n( while :; do :; done ) &\necho $! >> '" + dir_.File("pids") + "'\necho $$ >> '" +
                          dir_.File("pids") + "'\nwhile :; do sleep 1; done\n");
  ASSERT_EQ(chmod(dir_.File("loop/mktexpk").c_str(), 0755), 0);
  const std::string env = "PATH='" + dir_.File("loop") + "':$PATH TEXFONTDESC='" + kConfig + "' ";
  const std::string tooSlow =
      "mktexpk did not finish cmr10.370pk in time; stopped (PAGERAST_MAKE_SECONDS sets the limit)\n";
  struct Case {
    std::string command;
    std::string status;  // as the shell saw it
    std::string err;     // the error output, exactly ("": none of ours, the shell may report the signal)
  } const cases[] = {
      {env + "PAGERAST_MAKE_SECONDS=1 pagerast1 -s one.dvi > stream", "1", "pagerast1: " + tooSlow},
      {env + "PAGERAST_MAKE_SECONDS=1 " + PAGERAST_BIN + " -q one.dvi", "1", "pagerast1: " + tooSlow},
      {env + "PAGERAST_MAKE_SECONDS=1 pagerast-mkfonts -q one.dvi > pkpath.sh", "1",
       "pagerast-mkfonts: " + tooSlow},
      // Told to end while it waits, the pass ends the group, then itself.
      {"{ " + env + "pagerast1 -s one.dvi > stream & }; pass=$!; while [ ! -s pids ]; do sleep 0.05; done;"
                    " sleep 0.2; kill -TERM $pass; wait $pass",
       "143", ""},
      {"{ " + env + "pagerast-mkfonts -q one.dvi > pkpath.sh & }; helper=$!; while [ ! -s pids ]; do sleep 0.05;"
                    " done; sleep 0.2; kill -TERM $helper; wait $helper",
       "143", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.File("pids"));
    RunResult r = Shell(c.command + "; echo $? > status");
    EXPECT_EQ(ReadFile(dir_.File("status")), c.status + "\n") << c.command << "\n" << r.err;
    if (!c.err.empty())
      EXPECT_EQ(r.err, c.err) << c.command;
    else
      EXPECT_EQ(r.err.find("pagerast"), std::string::npos) << c.command << "\n" << r.err;
    std::istringstream pids(ReadFile(dir_.File("pids")));
    int seen = 0;
    for (std::string pid; pids >> pid; ++seen) {
      bool ended = false;
      for (int i = 0; i < 100 && !(ended = Ended(pid)); ++i) usleep(20000);
      EXPECT_TRUE(ended) << "process " << pid << " outlived: " << c.command;
      if (!ended) kill(std::stoi(pid), SIGKILL);
    }
    EXPECT_GE(seen, 2) << c.command;
  }
}

// A font mktexpk cannot make is asked of it once a run: pass one's failure
// travels with the font's record, so pass two (running at the same time)
// does not try again. Pass two reads such records as fonts: the images are
// those of a run that made nothing at all.
TEST_F(TexLive, AFontMktexpkCannotMakeIsTriedOncePerRun) {
  std::filesystem::create_directories(dir_.File("fail"));
  testutil::WriteFile(dir_.File("fail/mktexpk"),
                      "#!/bin/sh\necho \"$*\" >> '" + dir_.File("runs") + "'\necho 'mf failed' >&2\nexit 1\n");
  ASSERT_EQ(chmod(dir_.File("fail/mktexpk").c_str(), 0755), 0);
  const std::string env = "PATH='" + dir_.File("fail") + "':$PATH TEXFONTDESC='" + kConfig + "' ";
  RunResult none = Shell("MKTEXPK=0 TEXFONTDESC='" + kConfig + "' pagerast1 -s letter.dvi | MKTEXPK=0 pagerast2 -s");
  ASSERT_EQ(none.status, 0) << none.err;
  RunResult failing = Shell(env + "pagerast1 letter.dvi 2>pass1.err | pagerast2 -s");
  ASSERT_EQ(failing.status, 0) << failing.err;
  EXPECT_EQ(failing.err, "");
  const std::string runs = ReadFile(dir_.File("runs"));
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 11) << runs;
  EXPECT_NE(runs.find("--mfmode cx --bdpi 300 --mag 1+60/300 --dpi 360 cmbx10\n"), std::string::npos) << runs;
  const std::string pass1 = ReadFile(dir_.File("pass1.err"));
  EXPECT_NE(pass1.find("pagerast1: mktexpk could not make cmbx10.360pk\n"), std::string::npos) << pass1;
  EXPECT_TRUE(failing.out == none.out) << "the images differ";

  // The streams differ only in the tags of the fonts that could not be
  // made: 2 where a run that made nothing writes 1.
  RunResult unmadeStream = Shell(env + "pagerast1 -s letter.dvi");
  RunResult plainStream = Shell("MKTEXPK=0 TEXFONTDESC='" + kConfig + "' pagerast1 -s letter.dvi");
  ASSERT_EQ(unmadeStream.out.size(), plainStream.out.size());
  int tags = 0;
  for (size_t i = 0; i < plainStream.out.size(); ++i)
    if (unmadeStream.out[i] != plainStream.out[i]) {
      EXPECT_EQ(plainStream.out[i], 1) << "at byte " << i;
      EXPECT_EQ(unmadeStream.out[i], 2) << "at byte " << i;
      ++tags;
    }
  EXPECT_EQ(tags, 11);

  // The one command: the same single attempt per font.
  std::filesystem::remove(dir_.File("runs"));
  RunResult front = Shell(env + PAGERAST_BIN + " -q letter.dvi");
  ASSERT_EQ(front.status, 0) << front.err;
  const std::string again = ReadFile(dir_.File("runs"));
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 11) << again;
}

TEST_F(TexLive, HelperReportsWhatItCannotDo) {
  testutil::WriteFile(dir_.File("notdvi.dvi"), std::string(100, 'x'));
  struct Case {
    std::string command;
    int status;
    std::string err;  // a line the error output must hold
    bool printsPath;  // the assignment still comes out
  } const cases[] = {
      {"pagerast-mkfonts -q '" + testutil::Fixture("dvi/missing.dvi") + "'", 1,
       "pagerast-mkfonts: no TFM file for pgxnone10; TeX Live cannot make its PK font\n", true},
      {"pagerast-mkfonts notdvi.dvi", 1,
       "pagerast-mkfonts: cannot find the postamble of notdvi.dvi (is it a DVI file?)\n", false},
      {"pagerast-mkfonts absent.dvi", 1, "pagerast-mkfonts: can't read absent.dvi\n", false},
      {"pagerast-mkfonts", 1, "Usage: pagerast-mkfonts [-m mag] [-M mode] [-q] file.dvi\n", false},
      {"pagerast-mkfonts -m 1.2 letter.dvi", 1,
       "pagerast-mkfonts: the magnification must be a whole number of thousandths, not '1.2'\n", false},
  };
  for (const auto& c : cases) {
    RunResult r = Shell(c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
    EXPECT_EQ(r.out.rfind("PAGERAST_PKPATH='", 0) == 0, c.printsPath) << c.command << "\n" << r.out;
  }
}

// A DVI file of hundreds of font definitions, none of which mktexpk can
// make, runs it no more than the budget's times, then says so once.
TEST_F(TexLive, MktexpkRunsAreBudgeted) {
  testutil::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Eop();
  const int fonts = budget::MaxFontMakes + 20;
  for (int i = 0; i < fonts; ++i)
    dvi.Define(i, "cmr10", static_cast<int32_t>(655360.0 * (100 + i) / 300.0 + 0.5), 655360);
  testutil::WriteFile(dir_.File("many.dvi"), dvi.Finish());
  testutil::WriteFile(dir_.File("pk.fontdesc"), "texlive pk * 0\n");
  std::filesystem::create_directories(dir_.File("fail"));
  testutil::WriteFile(dir_.File("fail/mktexpk"), "#!/bin/sh\necho \"$*\" >> '" + dir_.File("runs") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir_.File("fail/mktexpk").c_str(), 0755), 0);
  RunResult r = Shell("PATH='" + dir_.File("fail") + "':$PATH TEXFONTDESC=pk.fontdesc pagerast1 -s many.dvi > stream");
  EXPECT_EQ(r.status, 1);
  const std::string runs = ReadFile(dir_.File("runs"));
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), budget::MaxFontMakes);
  const std::string spent = "pagerast1: mktexpk has been run for " + std::to_string(budget::MaxFontMakes) +
                            " fonts; no more are made in this run\n";
  const size_t at = r.err.find(spent);
  ASSERT_NE(at, std::string::npos) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_EQ(r.err.find(spent, at + 1), std::string::npos);
}

// The helper's command line, as the other programs have theirs: --help
// is the help (exit 0), and a wrong option names itself before the usage.
TEST(FontHelper, OptionsAreNamedWhenWrong) {
  const std::string helper = kSource + "/tools/pagerast-mkfonts";
  const std::string usage = "Usage: pagerast-mkfonts [-m mag] [-M mode] [-q] file.dvi\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } const cases[] = {
      {{"-x", "a.dvi"}, 1, "pagerast-mkfonts: unknown option -x\n" + usage},
      {{"-qz", "a.dvi"}, 1, "pagerast-mkfonts: unknown option -z\n" + usage},
      {{"--frob", "a.dvi"}, 1, "pagerast-mkfonts: unknown option --frob\n" + usage},
      {{"-m"}, 1, "pagerast-mkfonts: option -m wants a value\n" + usage},
      {{"-qM"}, 1, "pagerast-mkfonts: option -M wants a value\n" + usage},
      // Flags run together and values joined to their letter are taken.
      {{"-qm1500", "absent.dvi"}, 1, "pagerast-mkfonts: can't read absent.dvi\n"},
      {{"-q", "-M", "cx", "--", "absent.dvi"}, 1, "pagerast-mkfonts: can't read absent.dvi\n"},
      {{}, 1, usage},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", helper};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = testutil::Run(argv);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  RunResult help = testutil::Run({"/bin/sh", helper, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  EXPECT_NE(help.out.find("PAGERAST_MAKE_SECONDS"), std::string::npos) << help.out;
  EXPECT_EQ(testutil::Run({"/bin/sh", helper, "-h"}).out, help.out);
}

}  // namespace
