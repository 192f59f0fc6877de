// The pagerast-dvipng program: --version as version checks read it, the
// banner, warnings and refusals.
#include <gtest/gtest.h>
#include <regex.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// The groups of the first match of an extended POSIX expression (the
// whole match first), or none. The C library's matcher: std::regex trips
// a false warning of GCC 12 in the sanitizer build.
std::vector<std::string> Groups(const std::string& text, const char* pattern, size_t from = 0) {
  regex_t re;
  if (regcomp(&re, pattern, REG_EXTENDED | REG_NEWLINE) != 0) return {};
  regmatch_t m[4];
  std::vector<std::string> groups;
  if (regexec(&re, text.c_str() + from, 4, m, 0) == 0)
    for (const regmatch_t& g : m)
      groups.push_back(g.rm_so < 0 ? "" : text.substr(from + g.rm_so, static_cast<size_t>(g.rm_eo - g.rm_so)));
  regfree(&re);
  return groups;
}

testutil::RunResult RunDvipng(std::vector<std::string> args) {
  args.insert(args.begin(), PAGERAST_DVIPNG_BIN);
  return testutil::Run(args);
}

TEST(DvipngProgram, VersionSatisfiesTheChecksOfPreviewTools) {
  for (const char* word : {"--version", "-version"}) {
    const testutil::RunResult r = RunDvipng({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.err, "") << word;
    // matplotlib: the last word of the first line that starts with
    // "dvipng", at least 1.6.
    const std::vector<std::string> m = Groups(r.out, "^dvipng( .*)? (.+)$");
    ASSERT_EQ(m.size(), 4u) << r.out;
    EXPECT_EQ(m[2], "1.15");
    EXPECT_EQ(r.out.rfind("dvipng ", 0), 0u) << "the first line starts with dvipng: " << r.out;
    EXPECT_NE(r.out.substr(0, r.out.find('\n')).find("pagerast"), std::string::npos) << r.out;
    // Older checks take the last word of the second line.
    const std::string second = r.out.substr(r.out.find('\n') + 1, r.out.find('\n', r.out.find('\n') + 1) -
                                                                       r.out.find('\n') - 1);
    EXPECT_EQ(second.substr(second.rfind(' ') + 1), "1.15") << second;
  }
}

TEST(DvipngProgram, RunsPrintTheBannerFirstThenTheirWarningsAndRefusals) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } kCases[] = {
      {{"-D120", "-T", "tight", "--depth", "snippet"},
       1,
       "This is pagerast-dvipng 0.1 (dvipng 1.15's command line)\n",
       "pagerast-dvipng: cannot find snippet.dvi\n"},
      {{"-picky", "-frobnicate", "x.dvi", "-o", "p%03d.png"},
       1,
       "This is pagerast-dvipng 0.1 (dvipng 1.15's command line)\n",
       "pagerast-dvipng: unknown option -frobnicate\npagerast-dvipng: cannot find x.dvi\n"},
      {{"--gif", "x.dvi"}, 1, "", "pagerast-dvipng: --gif: GIF images are not written; leave it out for PNG files\n"},
      {{"x.dvi", "-D"}, 1, "", "pagerast-dvipng: option -D wants a value\n"},
      {{"-o", "a%x", "x.dvi"},
       1,
       "This is pagerast-dvipng 0.1 (dvipng 1.15's command line)\n",
       "pagerast-dvipng: -o a%x: %x is not one of %d, %0Nd (N from 1 to 9), %f and %%\n"},
      {{"-q"},
       1,
       "This is pagerast-dvipng 0.1 (dvipng 1.15's command line)\n",
       "pagerast-dvipng: no DVI file given\nUsage: pagerast-dvipng [OPTION]... FILENAME[.dvi]...\n"},
  };
  for (const auto& c : kCases) {
    const testutil::RunResult r = RunDvipng(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, c.out) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  const testutil::RunResult help = RunDvipng({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: pagerast-dvipng", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

}  // namespace
