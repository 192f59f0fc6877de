// The second pass on a page stream: the stream header, the fonts it
// names (opened with rasters from the fixtures), and the band painter,
// with the images discarded.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "fuzz/harness.h"
#include "pagerast2/pass_two.h"

namespace {

std::vector<uint8_t> stream;

// Points the stream's font configuration at the harness's own, so that a
// mutated path never opens an arbitrary file (a terminal or a pipe would
// block). A length the reader refuses, or an empty text, is left alone.
void Rewrite(const uint8_t* data, size_t size) {
  stream.assign(data, data + size);
  if (size < 5) return;
  uint32_t n = (uint32_t{data[1]} << 24) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 8) | data[4];
  if (n == 0 || n > 255 || n > size - 5) return;
  const std::string& path = fuzz::FixtureConfig();
  std::vector<uint8_t> out(data, data + 1);
  const auto length = static_cast<uint32_t>(path.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  out.insert(out.end(), path.begin(), path.end());
  out.insert(out.end(), data + 5 + n, data + size);
  stream.swap(out);
}

void Cleanup() {
  using pass2::Pass2;
  for (int i = 0; i < Pass2.fontCount; ++i) FreeFont(Pass2.streamFonts[i]);
  FILE* out = Pass2.output;
  if (out != nullptr && out != stdout) fclose(out);
  Pass2 = {};
  pass2::ResetPainter();
  pass2::ResetGreyOutput();
  ResetFontConfig();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallFatalHook();
  setenv("TEXFONTDESC", fuzz::FixtureConfig().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rewrite(data, size);
  int fd = fuzz::MemoryFile(stream.data(), stream.size());
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The size picks the grey block, so that the painter meets factors
  // other than the default.
  std::string x = std::to_string(1 + size % 8), y = std::to_string(1 + (size / 8) % 8);
  const char* argv[] = {"pagerast2", "-d", "-s", "-x", x.c_str(), "-y", y.c_str(), path.c_str(), nullptr};
  optind = 0;  // a full restart of getopt
  if (setjmp(fuzz::landing) == 0) pass2::Main(8, const_cast<char**>(argv));
  Cleanup();
  return 0;
}
