// --batch lines: argument lists split into words as a shell splits them,
// with nothing expanded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/dvipng_batch_line.h"

namespace frontend {
namespace {

// Quoted pieces join their neighbours, so a'b'"c"d is the one word abcd, while an empty pair of
// quotes still counts as a word. Inside double quotes a backslash vanishes before " or $ but stays
// before a letter such as the a in \a.
TEST(DvipngBatchLine, SplitsAsAShellWithNothingExpanded) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } kCases[] = {
      {"-D 120 -T tight x.dvi", {"-D", "120", "-T", "tight", "x.dvi"}},
      {"  \t-q\t\tx  ", {"-q", "x"}},
      {"", {}},
      {"-fg 'rgb 0 0 0' -bg \"rgb 1 1 0.9\"", {"-fg", "rgb 0 0 0", "-bg", "rgb 1 1 0.9"}},
      {"-o 'a b'%d.png", {"-o", "a b%d.png"}},
      {"'' \"\" x", {"", "", "x"}},
      {"it\\'s a\\ b \\\\", {"it's", "a b", "\\"}},
      {"\"say \\\"hi\\\" \\$HOME \\a\"", {"say \"hi\" $HOME \\a"}},
      {"'no \\escapes \"here\"'", {"no \\escapes \"here\""}},
      {"$HOME `date` *.dvi ~", {"$HOME", "`date`", "*.dvi", "~"}},
      {"a'b'\"c\"d", {"abcd"}},
  };
  for (const auto& c : kCases) {
    // Starting with a stale word shows that the call replaces the vector's contents rather than
    // appending; the empty line must leave no words.
    std::vector<std::string> words{"left over"};
    std::string reason;
    EXPECT_TRUE(SplitArgumentLine(c.line, words, reason)) << c.line << ": " << reason;
    EXPECT_EQ(words, c.words) << c.line;
  }
}

// In the third row the backslash escapes the second quote, so the first is still open when the
// line ends.
TEST(DvipngBatchLine, OpenQuotesAndATrailingBackslashAreRefused) {
  const struct {
    const char* line;
    const char* reason;
  } kCases[] = {
      {"-fg 'rgb 0 0 0", "a ' is not closed"},
      {"-o \"x.png", "a \" is not closed"},
      {"-o \"x\\\"", "a \" is not closed"},
      {"x.dvi \\", "a backslash ends the line"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> words;
    std::string reason;
    EXPECT_FALSE(SplitArgumentLine(c.line, words, reason)) << c.line;
    // After a refusal just the reason is checked, to the letter; the words are left unspecified
    // here.
    EXPECT_EQ(reason, c.reason) << c.line;
  }
}

}  // namespace
}  // namespace frontend
