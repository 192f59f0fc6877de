// The second pass on a page stream: the stream header, the fonts it
// names (opened with rasters from the fixtures), and the band painter,
// with the images discarded; however the run ends, every page read whole
// must have been written.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/report.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "fuzz/harness.h"
#include "pagerast2/pass_two.h"
#include "support/build/stream_builder.h"

namespace {

std::string stream;

// Points the stream's font configuration at the harness's own, so that a
// mutated path never opens an arbitrary file (a terminal or a pipe would
// block). A length the reader refuses, or an empty text, is left alone.
void Rewrite(const uint8_t* data, size_t size) {
  const std::string given(reinterpret_cast<const char*>(data), size);
  stream = testutil::WithFontDesc(given, fuzz::FixtureConfig());
}

void Cleanup() {
  using pass2::Pass2;
  for (int i = 0; i < Pass2.fontCount; ++i) FreeFont(Pass2.streamFonts[i]);
  FILE* out = Pass2.output;
  if (out != nullptr && out != stdout) fclose(out);
  Pass2 = {};
  pass2::ResetPainter();
  pass2::ResetGreyOutput();
  pass2::ResetPageReader();
  pass2::ResetPipeline();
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
  int fd = fuzz::MemoryFile(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The size picks the grey block, so that the painter meets factors
  // other than the default.
  std::string x = std::to_string(1 + size % 8), y = std::to_string(1 + (size / 8) % 8);
  // One input in four is painted on two threads, which the run joins
  // before it ends, however it ends.
  const char* threads = (size / 64) % 4 == 0 ? "2" : "1";
  // -G: a figure record's PostScript file is never handed to Ghostscript,
  // whose time limit is a minute.
  const char* argv[] = {"pagerast2", "-d", "-s", "-G", "-j", threads, "-x", x.c_str(), "-y", y.c_str(), path.c_str(), nullptr};
  optind = 0;  // a full restart of getopt
  if (setjmp(fuzz::landing) == 0) pass2::Main(11, const_cast<char**>(argv));
  // A panic or a fatal error is a normal end here, but not one that loses
  // the pages before it.
  fuzz::CheckNoPageLost(pass2::Pass2.pagesRead, pass2::Pass2.pagesWritten);
  Cleanup();
  return 0;
}
