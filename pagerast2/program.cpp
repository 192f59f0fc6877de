// The second pass's entry: command line, input, the image header and the
// run from the stream head to the last page.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report.h"
#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"

namespace pass2 {

PassTwoState Pass2;

namespace {

[[noreturn]] void Usage() {
  fprintf(stderr, "Usage: %s [-d] [-s] [-t] [file]\n", ProgramName);
  fflush(stderr);
  exit(1);
}

// The painting needs an output pixel's dots to fit one band byte across and
// a dot count to fit a grey byte.
bool FactorsUsable(int x, int y) {
  return x >= 1 && x <= 8 && y >= 1 && static_cast<int64_t>(x) * y <= 255;
}

void ParseOptions(int argc, char** argv) {
  PassTwoSettings& s = Pass2.settings;
  s = PassTwoSettings{0, 0, 0, 0, 5, 5, nullptr};
  opterr = 0;  // the usage line says all there is to say
  int c;
  while ((c = getopt(argc, argv, "dstDx:y:o:")) != -1) {
    switch (c) {
      case 'd': s.discard++; break;
      case 's': s.silent++; break;
      case 't':
        s.tape++;
        ReportWarning("tape option not yet implemented");
        break;
      case 'D': s.debug++; break;
      case 'x': s.xFactor = atoi(optarg); break;
      case 'y': s.yFactor = atoi(optarg); break;
      case 'o': s.pngPrefix = optarg; break;
      default: Usage();
    }
  }
  if (!FactorsUsable(s.xFactor, s.yFactor)) Usage();
}

void SetUpImage(char** argv) {
  const PassTwoSettings& s = Pass2.settings;
  FILE* out = stdout;
  if (s.discard) {
    fputs("Output will be discarded\n", stderr);
    fflush(stderr);
    out = fopen("/dev/null", "wb");
    if (out == nullptr) ReportFatal(-1, "cannot open %s", "/dev/null");
  }
  // Images run to tens of megabytes: hand them to the system in large writes.
  static char outputBuffer[1 << 16];
  setvbuf(out, outputBuffer, _IOFBF, sizeof outputBuffer);
  Pass2.output = out;
  Pass2.image = s.pngPrefix != nullptr && !s.discard ? PngImageOutput(s.pngPrefix) : RleImageOutput(out, argv);
  // Every row carries outputWidth values, so the last column declared is
  // never written.
  Pass2.outputWidth = (Pass2.pageColumns - 1) / s.xFactor;
  Pass2.imageShape = ImageShape{Pass2.outputWidth + 1, (Pass2.pageRows - 1) / s.yFactor + 1, 1, true};
  Pass2.image->BeginImage(Pass2.imageShape);
}

}  // namespace

int Main(int argc, char** argv) {
  ProgramName = argv[0];
  ParseOptions(argc, argv);
  if (!Pass2.settings.discard && Pass2.settings.pngPrefix == nullptr && isatty(STDOUT_FILENO))
    ReportFatal(0, "will not write RLE images to a terminal; redirect them (pagerast2 > paper.rle) or pipe them to "
                   "pagerast-png");
  const PassTwoSettings& s = Pass2.settings;

  Pass2.input = stdin;
  if (optind < argc) {
    if (freopen(argv[optind], "rb", stdin) == nullptr) ReportFatal(0, "can't open %s", argv[optind]);
    Pass2.input = stdin;
  }
  static char inputBuffer[1 << 16];
  setvbuf(Pass2.input, inputBuffer, _IOFBF, sizeof inputBuffer);

  ReadStreamHead();
  SetUpImage(argv);
  Pass2.greyFactor = static_cast<int>(255.0 / (s.xFactor * s.yFactor));

  PrepareBand();
  PaintPages();
  CheckRecordsEnd();
  FinishImage();

  FILE* out = Pass2.output;
  if (fflush(out) != 0 || ferror(out)) ReportFatal(-1, "error writing the images");
  if (!s.silent) fputc('\n', stderr);
  return 0;
}

}  // namespace pass2
