// --batch lines split into words as a shell splits them, with nothing
// expanded.
#include "frontend/dvipng_batch_line.h"

namespace frontend {

// Quoted and plain pieces that touch join into one word: a'b c'"d" gives the single word ab cd. On
// false, words keeps those finished before the fault.
bool SplitArgumentLine(std::string_view line, std::vector<std::string>& words, std::string& reason) {
  words.clear();
  std::string word;
  bool inWord = false;  // a word has begun (it may be empty: '')
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      // Testing inWord instead of word's length lets '' give an empty word while a run of blanks
      // gives none.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == line.size()) {
        reason = "a backslash ends the line";
        return false;
      }
      word.push_back(line[i]);
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        reason = "a ' is not closed";
        return false;
      }
      word.append(line.substr(i + 1, close - i - 1));
      // i rests on the closing quote, and the outer loop's ++i steps past it.
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) {
          reason = "a \" is not closed";
          return false;
        }
        if (line[i] == '"') break;
        // Before other characters the backslash stays: "\n" in double quotes gives both
        // characters.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
          ++i;
        word.push_back(line[i]);
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

}  // namespace frontend
