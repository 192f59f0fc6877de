// The font configuration reader on a configuration file, then every line
// split into words again and its words expanded as path templates.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"
#include "fonts/font_search.h"
#include "fuzz/harness.h"
#include "fonts/config_words.h"

namespace {

constexpr int kNumbers[] = {300, 0, -1, INT_MAX, INT_MIN, 1500};

void RunConfig(const uint8_t* data, size_t size) {
  int fd = fuzz::MemoryFile(data, size);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  FontConfigInit(path.c_str());

  // Lines are split with room for all words and with room for too few.
  std::vector<char> line;
  int lineNumber = 0;
  for (size_t start = 0; start < size; ++lineNumber) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    line.assign(data + start, data + end);
    line.push_back('\0');
    start = end + 1;
    std::vector<char> copy = line;
    char* few[3];
    SplitWords(copy.data(), few, 3);
    // No line holds more words than half its bytes, rounded up.
    std::vector<char*> words(line.size() / 2 + 1);
    int count = SplitWords(line.data(), words.data(), static_cast<int>(words.size()));
    if (count < 0) abort();
    char out[1024];
    for (int i = 0; i < count; ++i) {
      const char* name = i + 1 < count ? words[i + 1] : "cmr10";
      ExpandPathTemplate(out, words[i], name, kNumbers[(lineNumber + i) % 6]);
      if (memchr(out, '\0', sizeof out) == nullptr) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProgramName = "pagerast1";
  fuzz::InstallFatalHook();
  setenv("PAGERAST_FUZZ_FONTS", "/a::/b/c:", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (setjmp(fuzz::landing) == 0) RunConfig(data, size);
  ResetFontConfig();
  return 0;
}
