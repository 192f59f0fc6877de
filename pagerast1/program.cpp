// The first pass's entry: command line, stream head and the pages.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font_search.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/page_selection.h"
#include "pagerast1/page_skipping.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"

namespace pass1 {

namespace {

char stderrBuffer[512];
const char* const kStdinName = "`stdin'";

[[noreturn]] void Usage() {
  fprintf(stderr, "Usage: %s [-c] [-h] [-m mag] [-s] [file]\n", ProgramName);
  fflush(stderr);
  exit(1);
}

}  // namespace

int Main(int argc, char** argv) {
  setvbuf(stderr, stderrBuffer, _IOFBF, sizeof stderrBuffer);
  ProgramName = argv[0];
  Dvi.userMag = 1000;
  Dvi.maxDrift = 2;
  InputName = kStdinName;

  // The usage line is the whole report; getopt's own message would only
  // repeat it.
  opterr = 0;
  int c;
  std::string reason;
  while ((c = getopt(argc, argv, "cd:hm:sDp:l:P:")) != -1) {
    switch (c) {
      case 'c': ++Settings.centre; break;
      case 'h': ++Settings.landscape; break;
      case 'm': Dvi.userMag = atoi(optarg); break;
      case 's': ++Settings.silent; break;
      case 'd': Dvi.maxDrift = atoi(optarg); break;
      case 'D': ++Settings.debug; break;
      case 'p':
        if (!SetFirstPage(optarg, reason)) ReportFatal(0, "-p %s: %s", optarg, reason.c_str());
        break;
      case 'l':
        if (!SetLastPage(optarg, reason)) ReportFatal(0, "-l %s: %s", optarg, reason.c_str());
        break;
      case 'P':
        if (!SetPageList(optarg, reason)) ReportFatal(0, "-P %s: %s", optarg, reason.c_str());
        break;
      default: Usage();
    }
  }

  // The page stream is binary and only the second pass reads it.
  if (isatty(STDOUT_FILENO))
    ReportFatal(0, "will not write the page stream to a terminal; pipe it to pagerast2: %s paper.dvi | pagerast2 "
                   "> paper.rle",
                ProgramName);

  // Standard output is a byte stream already on this platform. A larger
  // pipe lets this pass run ahead of the second instead of waiting for it.
  StreamSetOutput(stdout);
  WidenPipe(STDOUT_FILENO);

  FILE* input = stdin;
  if (optind < argc) {
    InputName = argv[optind];
    input = fopen(argv[optind], "rb");
    if (input == nullptr) ReportFatal(-1, "can't open %s", argv[optind]);
  }

  // The stream carries the configuration this pass reads: TEXFONTDESC, or
  // the installed one when that is what serves; "" leaves the second pass
  // to the same default.
  const char* fontDesc = getenv("TEXFONTDESC");
  if (fontDesc == nullptr) {
    fontDesc = InstalledFontConfig();
    if (fontDesc == nullptr || strlen(fontDesc) > pagestream::MaxFontDescLength) fontDesc = "";
  }
  const size_t descLength = strlen(fontDesc);
  constexpr size_t maxDescLength = pagestream::MaxFontDescLength;
  if (descLength > maxDescLength)
    ReportFatal(0, "TEXFONTDESC is %zu bytes long; the second pass takes at most %zu",
                descLength, maxDescLength);

  WriteStreamHeader(Settings.landscape != 0, fontDesc, descLength);

  ReadDviInfo(input, DefineStreamFont, DeviceDpi, 0, 0);
  if (fontCount == 0) WriteConversionBlock(StreamConversion());
  WriteEndOfFonts();

  ComputeGeometry();
  WritePageSize(Geometry.pageRows, Geometry.pageColumns);
  // The head goes out at once, so that the second pass can open its fonts
  // while the pages are being interpreted.
  StreamPush();
  SetStartPosition();
  AllocatePageObjects();

  // With pages chosen, the run ends after the last of them.
  while (!RunIsOver(Dvi.input) && InterpretPage() != 0) {
  }
  StreamFinish();
  if (PagesChosen() && PagesSelected() == 0)
    ReportFatal(0, "no page of %s is among the pages asked for", InputDisplayName());
  return 0;
}

}  // namespace pass1
