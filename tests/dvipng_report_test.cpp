// What a preview run prints for each page and the files it names: the
// report pieces preview tools read, and -o's patterns.
#include <gtest/gtest.h>
#include <regex.h>

#include <string>
#include <vector>

#include "frontend/dvipng_names.h"
#include "frontend/dvipng_report.h"

namespace frontend {
namespace {

// The groups of the first match of an extended POSIX expression (the
// whole match first), or none. The C library's matcher: std::regex trips
// a false warning of GCC 12 in the sanitizer build.
std::vector<std::string> Groups(const std::string& text, const char* pattern, size_t from = 0) {
  regex_t re;
  // REG_NEWLINE lets ^ and $ match at line ends and keeps . from crossing them. A pattern that
  // does not compile gives the same empty list as no match.
  if (regcomp(&re, pattern, REG_EXTENDED | REG_NEWLINE) != 0) return {};
  // Room for the whole match and three groups. Slots that a pattern does not use get an offset of
  // -1 and become "", so a match gives four strings even for Sphinx's pattern with its one group.
  regmatch_t m[4];
  std::vector<std::string> groups;
  // The search starts at from, so the offsets count from there and from is added back when the
  // text is cut.
  if (regexec(&re, text.c_str() + from, 4, m, 0) == 0)
    for (const regmatch_t& g : m)
      groups.push_back(g.rm_so < 0 ? "" : text.substr(from + g.rm_so, static_cast<size_t>(g.rm_eo - g.rm_so)));
  regfree(&re);
  return groups;
}

TEST(DvipngReport, PiecesWithTheAskedFieldsInTheirOrder) {
  // The pieces below show the order of the facts: the page's place, its \count0, depth, height,
  // width, and whether it was rendered.
  const PageReportFacts plain{1, 1, 3, 12, 40, true};
  const PageReportFacts renumbered{2, 7, -1, 1, 0, true};
  const PageReportFacts dropped{3, 3, 4, 8, 9, false};
  const struct {
    const char* what;
    PageReportFacts facts;
    ReportChoice choice;  // depth, height, width, dvinum, quiet
    // A piece ends in a space so that the next can follow it; quiet drops the brackets and number,
    // and each field brings a space in front. \count0 is added only where it differs from the
    // place, as in 2 (7); with dvinum it replaces the place.
    const char* piece;
  } kCases[] = {
      {"no fields", plain, {}, "[1] "},
      {"depth", plain, {true}, "[1 depth=3] "},
      {"all three, always depth height width", plain, {true, true, true}, "[1 depth=3 height=12 width=40] "},
      {"height and width", plain, {false, true, true}, "[1 height=12 width=40] "},
      {"width alone", plain, {false, false, true}, "[1 width=40] "},
      {"\\count0 differs from the place", renumbered, {true, true}, "[2 (7) depth=-1 height=1] "},
      {"\\count0 differs, no fields", renumbered, {}, "[2 (7)] "},
      {"--dvinum: numbered by \\count0", renumbered, {true, false, false, true}, "[7 depth=-1] "},
      {"-picky dropped the page", dropped, {true}, "[3 depth=4(page not rendered)] "},
      {"-picky, no fields", dropped, {}, "[3(page not rendered)] "},
      {"quiet: the fields alone", renumbered, {true, true, true, false, true}, " depth=-1 height=1 width=0"},
      {"quiet, no fields: nothing", plain, {false, false, false, false, true}, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(PageReport(c.facts, c.choice), c.piece) << c.what;

  // The closing newline needs a true second argument and quiet off; the third call shows that
  // quiet wins.
  EXPECT_EQ(ReportsEnd({}, true), "\n");
  EXPECT_EQ(ReportsEnd({}, false), "");
  EXPECT_EQ(ReportsEnd({true, false, false, false, true}, true), "");
}

TEST(DvipngReport, CallersReadTheirFieldsBackWithTheirOwnExpressions) {
  // Sphinx reads the depth with this expression from the whole output.
  const std::string line = "This is pagerast-dvipng 0.1\n" + PageReport({1, 1, 5, 17, 60, true}, {true}) +
                           ReportsEnd({true}, true);
  const std::vector<std::string> sphinx = Groups(line, R"(\[[0-9]+ depth=(-?[0-9]+)\])");
  ASSERT_EQ(sphinx.size(), 4u) << line;
  EXPECT_EQ(sphinx[1], "5");
  // LyX and Org read depth= and height= of every page.
  const ReportChoice both{true, true};
  // The second page has place 2 and \count0 1, so its piece reads [2 (1) depth=-1 height=1]. The
  // [^]]* in the pattern below steps over the (1).
  const std::string pages =
      PageReport({1, 1, 2, 9, 10, true}, both) + PageReport({2, 1, -1, 1, 0, true}, both) + ReportsEnd(both, true);
  std::string found;
  for (size_t from = 0;;) {
    const std::vector<std::string> g = Groups(pages, R"(\[([0-9]+)[^]]* depth=(-?[0-9]+) height=(-?[0-9]+)\])", from);
    if (g.empty()) break;
    found += g[1] + ":" + g[2] + "/" + g[3] + " ";
    // Go on behind this match. It starts with a bracket and so is never empty, which makes from
    // grow on each turn and the loop end.
    from = pages.find(g[0], from) + g[0].size();
  }
  EXPECT_EQ(found, "1:2/9 2:-1/1 ");

  PreviewOptions o = DefaultPreviewOptions(PreviewFlavour::Dvipng);
  o.height = o.quiet = true;
  const ReportChoice c = ReportChoiceOf(o);
  EXPECT_TRUE(c.height && c.quiet && !c.depth && !c.width && !c.dvinum);
}

TEST(DvipngNames, PatternsDefaultsAndExactNames) {
  const struct {
    const char* what;
    const char* option;
    const char* file;
    PreviewFlavour flavour;
    long number;
    // An empty option gives the flavour's default, built from the file's name without directory
    // and .dvi. That name is not read as a pattern: a%d.dvi with 4 gives a%d4.png. The width in
    // %03d counts the minus sign, so -5 gives -05.
    const char* name;
    // False when the option has no place for the page's number; the name is then exactly what was
    // written.
    bool numbered;
  } kCases[] = {
      {"dvipng's default: FILE%d.png here", "", "dir/paper.dvi", PreviewFlavour::Dvipng, 3, "paper3.png", true},
      {"pagerast's default: FILE-N.png", "", "paper.dvi", PreviewFlavour::Pagerast, 3, "paper-3.png", true},
      {"standard input", "", "-", PreviewFlavour::Dvipng, 1, "stdin1.png", true},
      {"%d", "page%d.png", "x.dvi", PreviewFlavour::Dvipng, 12, "page12.png", true},
      {"%03d (AUCTeX)", "prv/tmp/prev%03d.png", "x.dvi", PreviewFlavour::Dvipng, 7, "prv/tmp/prev007.png", true},
      {"%09d (Org)", "ltx-%09d.png", "x.dvi", PreviewFlavour::Dvipng, 42, "ltx-000000042.png", true},
      {"a negative \\count0", "p%03d", "x.dvi", PreviewFlavour::Dvipng, -5, "p-05", true},
      {"%f the DVI's base name", "out/%f-%d.png", "a/b/snip.dvi", PreviewFlavour::Dvipng, 2, "out/snip-2.png", true},
      {"%% a percent sign", "100%%-%d", "x.dvi", PreviewFlavour::Dvipng, 1, "100%-1", true},
      {"no number: exactly the name", "tmp.png", "tmp.dvi", PreviewFlavour::Dvipng, 1, "tmp.png", false},
      {"no number, no extension added", "FINAL", "t.dvi", PreviewFlavour::Dvipng, 1, "FINAL", false},
      {"a % in the document's name is its own", "", "a%d.dvi", PreviewFlavour::Dvipng, 4, "a%d4.png", true},
  };
  for (const auto& c : kCases) {
    PreviewNames names;
    std::string reason;
    ASSERT_TRUE(ChoosePreviewNames(c.option, c.file, c.flavour, names, reason)) << c.what << ": " << reason;
    EXPECT_EQ(names.FileName(c.number), c.name) << c.what;
    EXPECT_EQ(names.numbered, c.numbered) << c.what;
  }
}

TEST(DvipngNames, PatternsThatCannotBeRead) {
  const struct {
    const char* option;
    // The reason quotes the directive only as far as it could be read: %010d is reported as %0,
    // because one digit from 1 to 9 and then a d must follow the 0, and a % at the end is quoted
    // alone.
    const char* reason;
  } kCases[] = {
      {"p%x.png", "-o p%x.png: %x is not one of %d, %0Nd (N from 1 to 9), %f and %%"},
      {"p%s", "-o p%s: %s is not one of %d, %0Nd (N from 1 to 9), %f and %%"},
      {"p%010d", "-o p%010d: %0 is not one of %d, %0Nd (N from 1 to 9), %f and %%"},
      {"p%", "-o p%: % is not one of %d, %0Nd (N from 1 to 9), %f and %%"},
      {"p%d-%d", "-o p%d-%d: the page's number may appear once"},
  };
  for (const auto& c : kCases) {
    PreviewNames names;
    std::string reason;
    EXPECT_FALSE(ChoosePreviewNames(c.option, "x.dvi", PreviewFlavour::Dvipng, names, reason)) << c.option;
    EXPECT_EQ(reason, c.reason);
  }
  // The dot in the directory b.c must not be taken for the start of the extension.
  EXPECT_EQ(DviBaseName("/a/b.c/paper.dvi"), "paper");
  EXPECT_EQ(DviBaseName("paper"), "paper");
  // Taking .dvi off this name would leave nothing, so it stays whole.
  EXPECT_EQ(DviBaseName(".dvi"), ".dvi");
}

}  // namespace
}  // namespace frontend
