// Rendering a paper of one's own with TeX Live: tex, pagerast-mkfonts, the
// shipped texlive.fontdesc, pagerast1 | pagerast2 and pagerast-png, run the
// way the manual pages tell a user to. Skipped where TeX Live is absent.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/front_end_tree.h"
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

// \colorbox{yellow}: a light halftone box with its text solid on it, not
// the black block that hid the text before colour was understood.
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
  GreyPng page = ReadGreyPng(dir_.File("col-1.png"));
  ASSERT_TRUE(page.ok);
  // The box: the bounding box of all ink. Yellow is a seventh of ink; the
  // text adds a little.
  uint32_t left = page.width, right = 0, top = page.height, bottom = 0;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      if (page.At(x, y) < 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  EXPECT_GT(right - left, 500u);  // 5 cm at 300 dpi is 590 dots
  size_t inked = 0, solidRuns = 0;
  for (uint32_t y = top; y <= bottom; ++y) {
    uint32_t run = 0;
    for (uint32_t x = left; x <= right; ++x) {
      inked += page.At(x, y) < 128;
      run = page.At(x, y) < 128 ? run + 1 : 0;
      if (run == 4) ++solidRuns;  // four dots in a row: only the text has them
    }
  }
  const double share = static_cast<double>(inked) / ((right - left + 1.0) * (bottom - top + 1.0));
  EXPECT_GT(share, 0.12);
  EXPECT_LT(share, 0.25);
  EXPECT_GT(solidRuns, 100u);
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

}  // namespace
