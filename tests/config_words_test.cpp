// Splitting configuration lines into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/config_words.h"

namespace {

struct SplitCase {
  std::string text;
  std::vector<std::string> words;  // expected; empty with count -1 for overflow
  int count;
};

std::vector<std::string> Split(std::string& buffer, int maxWords, int* count) {
  std::vector<char*> words(static_cast<size_t>(maxWords) + 1, nullptr);
  *count = SplitWords(buffer.data(), words.data(), maxWords);
  std::vector<std::string> out;
  for (int i = 0; i < *count; ++i) {
    // Words live inside the buffer.
    EXPECT_GE(words[i], buffer.data());
    EXPECT_LT(words[i], buffer.data() + buffer.size() + 1);
    out.emplace_back(words[i]);
  }
  return out;
}

TEST(SplitWords, Table) {
  using std::string;
  const SplitCase cases[] = {
      {"", {}, 0},
      {" \t\v\f\r\n ", {}, 0},
      {"# only a comment", {}, 0},
      {"   # indented comment", {}, 0},
      {"font pk RLE 2 /fonts/%f.%dpk", {"font", "pk", "RLE", "2", "/fonts/%f.%dpk"}, 5},
      {"a\tb\nc\rd", {"a", "b", "c", "d"}, 4},
      // A # that begins a word starts a comment; inside a word it is text.
      {"a#b c", {"a#b", "c"}, 2},
      {"a #b c", {"a"}, 1},
      // Quotes join with their neighbours.
      {"a'b c'd", {"ab cd"}, 1},
      {"''", {""}, 1},
      {"'' x", {"", "x"}, 2},
      {"\"x#y z\" w", {"x#y z", "w"}, 2},
      {"'a\\nb'", {"a\\nb"}, 1},           // no escapes in single quotes
      {"'it\"s'", {"it\"s"}, 1},
      {"\"a'b\"", {"a'b"}, 1},
      {"\"a\\nb\"", {"a\nb"}, 1},
      {"\"a\\\"b\"", {"a\"b"}, 1},
      // Escapes.
      {"\\b\\f\\n\\r\\t\\q\\\\", {"\b\f\n\r\tq\\"}, 1},
      {"a\\ b", {"a b"}, 1},
      {"\\#x", {"#x"}, 1},
      {"\\101", {"A"}, 1},
      {"\\1012", {"A2"}, 1},              // ends at the third digit
      {"\\18", {"\0018"}, 1},              // ends at a non-octal digit
      {"\\7x y", {"\007x", "y"}, 2},
      {"\\7 y", {"\007", "y"}, 2},         // the ending blank still ends the word
      {"\\777", {"\377"}, 1},              // kept in 8 bits
      {"\\4\"b c\"", {"\004b c"}, 1},      // the quote after the escape opens quotes
      {"\"\\101 \\62\"", {"A 2"}, 1},
      {"\"\\12\"x", {"\nx"}, 1},           // returns to double quotes, which then close
      {"ab\\12", {"ab\n"}, 1},             // octal cut by the end of text
      // Unfinished things at the end are no errors.
      {"'abc", {"abc"}, 1},
      {"\"abc", {"abc"}, 1},
      {"ab\\", {"ab"}, 1},
      {"\\", {""}, 1},
      {"\"a\\", {"a"}, 1},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    int count = 0;
    auto words = Split(buffer, 20, &count);
    EXPECT_EQ(count, c.count) << "text: " << c.text;
    EXPECT_EQ(words, c.words) << "text: " << c.text;
  }
}

TEST(SplitWords, MoreWordsThanAllowedIsMinusOne) {
  const SplitCase cases[] = {
      {"a b c", {"a", "b", "c"}, 3},
      {"a b c # d e", {"a", "b", "c"}, 3},
      {"a b c   ", {"a", "b", "c"}, 3},
      {"a b c d", {}, -1},
      {"a b c ''", {}, -1},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    int count = 0;
    auto words = Split(buffer, 3, &count);
    EXPECT_EQ(count, c.count) << "text: " << c.text;
    if (c.count >= 0) {
      EXPECT_EQ(words, c.words) << "text: " << c.text;
    }
  }
}

TEST(SplitWords, TwentyOneWordsOverflowATwentyWordLimit) {
  std::string twenty, twentyOne;
  for (int i = 0; i < 20; ++i) twenty.append("w").append(std::to_string(i)).append(" ");
  twentyOne = twenty + "last";
  int count = 0;
  EXPECT_EQ(Split(twenty, 20, &count).back(), "w19");
  EXPECT_EQ(count, 20);
  Split(twentyOne, 20, &count);
  EXPECT_EQ(count, -1);
}

}  // namespace
