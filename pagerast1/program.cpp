// The first pass's entry: command line, stream head and the pages.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "base/whole_number.h"
#include "fonts/font_search.h"
#include "fonts/metafont_mode.h"
#include "pagerast1/figure_special.h"
#include "pagerast1/fonts_ahead.h"
#include "pagerast1/message_lines.h"
#include "pagerast1/page_crop.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/page_places.h"
#include "pagerast1/page_selection.h"
#include "pagerast1/page_skipping.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/run_work.h"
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

[[noreturn]] void Help() {
  printf("Usage: %s [-c] [-h] [-m mag] [-s] [file]\n", ProgramName);
  printf(
      "Reads a DVI file (standard input without one) and writes its pages as a\n"
      "page stream for pagerast2:  pagerast1 paper.dvi | pagerast2 > paper.rle\n"
      "  -c         centre the text horizontally on the page\n"
      "  -e         a page wider than the paper widens it instead of being cut\n"
      "  -h         landscape: the page turned a quarter turn\n"
      "  -m mag     magnify by mag/1000 on top of the document's magnification\n"
      "  -s         silent: no page numbers on standard error\n"
      "  -d drift   dots a position may stray from its rounded place (default 2)\n"
      "  -r dpi     dots per inch the pages are drawn and the fonts wanted at\n"
      "             (default 300)\n"
      "  -M mode    METAFONT mode missing PK fonts are made in (default cx)\n"
      "  -B dpi     that mode's own resolution (default 300)\n"
      "  -D         debugging output: the font files found (-DD: every object too)\n"
      "  -p page    start at the first page whose \\count0 is page (=N: the Nth page)\n"
      "  -l page    stop after the first page from there whose \\count0 is page\n"
      "  -P pages   only these pages, by \\count0 (=N: by position): 1-3,7,=10-\n"
      "  -S         name each ignored \\special with its page; pass silently over\n"
      "             those that change nothing on the image (header=, papersize=,\n"
      "             !, src:, html:); every message on a line of its own\n"
      "  -L fd      after each page, write its place in the file (1: the first\n"
      "             page) and a newline to the open file descriptor fd\n"
      "  -C crop    cut every page to its preview, in output pixels: tight (the\n"
      "             ink), bbox (the ink and the origin's pixel), or W,H,X,Y (a\n"
      "             window W x H whose top-left pixel is X left of and Y above\n"
      "             the origin's); preview.sty's tightpage boxes win over it\n"
      "  -Q k       dots an output pixel has across and down (1 to 8, default 1)\n"
      "  -R fd      after each page, write \"PLACE COUNT0 WIDTH HEIGHT DEPTH\n"
      "             WARNED\" (its image in output pixels; WARNED 1 when the page\n"
      "             gave a warning) and a newline to the open file descriptor fd\n"
      "  --help     print this help\n");
  fflush(stdout);
  exit(ferror(stdout) ? 1 : 0);
}

// -r N: a whole number of dots per inch, 1 to the budget's most.
int32_t Resolution(const char* text) {
  const int64_t value = WholeNumber(text, budget::MaxDeviceDpi);
  if (value < 1)
    ReportFatal(0, "-r wants a resolution in dots per inch from 1 to %d, not \"%s\"", budget::MaxDeviceDpi, text);
  return static_cast<int32_t>(value);
}

// The option getopt could not take: named, then the usage line.
[[noreturn]] void BadOption(int c, char** argv) {
  const char* word = argv[optind - 1];
  const bool isLong = word != nullptr && word[0] == '-' && word[1] == '-';
  if (c == ':')
    ReportWarning("option -%c wants a value", optopt);
  else if (isLong || optopt == 0)
    ReportWarning("unknown option %s", word);
  else
    ReportWarning("unknown option -%c", optopt);
  Usage();
}

}  // namespace

int Main(int argc, char** argv) {
  setvbuf(stderr, stderrBuffer, _IOFBF, sizeof stderrBuffer);
  ProgramName = argv[0];
  Dvi.userMag = 1000;
  Dvi.maxDrift = 2;
  InputName = kStdinName;

  // The messages below name the option; getopt's own would repeat them.
  opterr = 0;
  static const option longOptions[] = {{"help", no_argument, nullptr, 'H'}, {nullptr, 0, nullptr, 0}};
  int c;
  std::string reason;
  while ((c = getopt_long(argc, argv, ":cd:ehm:r:sDp:l:P:SL:M:B:C:Q:R:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'c': ++Settings.centre; break;
      case 'e': ++Settings.extendPaper; break;
      case 'h': ++Settings.landscape; break;
      case 'm': Dvi.userMag = atoi(optarg); break;
      case 's': ++Settings.silent; break;
      case 'd': Dvi.maxDrift = atoi(optarg); break;
      case 'r': Settings.device.dpi = Resolution(optarg); break;
      case 'M':
        if (!IsMetafontModeName(optarg)) ReportFatal(0, "%s", BadModeName("-M", optarg).c_str());
        Settings.device.mfMode = optarg;
        break;
      case 'B':
        if ((Settings.device.modeDpi = ModeResolution(optarg)) < 1)
          ReportFatal(0, "%s", BadModeResolution("-B", optarg).c_str());
        break;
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
      case 'S': ++Settings.nameSpecials; break;
      case 'L':
        if (!SetPagePlaceOutput(optarg, reason)) ReportFatal(0, "-L %s: %s", optarg, reason.c_str());
        break;
      case 'C':
        if (!ReadCropChoice(optarg, Settings.crop, reason)) ReportFatal(0, "-C %s: %s", optarg, reason.c_str());
        Settings.cropping = true;
        break;
      case 'Q':
        if ((Settings.pixelDots = ReadPixelDots(optarg)) < 1)
          ReportFatal(0, "-Q wants the dots of an output pixel, 1 to %d, not \"%s\"", budget::MaxCropReduction,
                      optarg);
        break;
      case 'R':
        if (!SetPageReportOutput(optarg, reason)) ReportFatal(0, "-R %s: %s", optarg, reason.c_str());
        break;
      case 'H': Help();
      default: BadOption(c, argv);
    }
  }
  if (Settings.nameSpecials != 0) KeepMessagesOnLinesOfTheirOwn();
  // A cut page is placed on a sheet of its own size; it is not turned, and
  // the paper does not grow for it.
  if (Settings.cropping && Settings.landscape != 0) ReportFatal(0, "-C cuts upright pages only; -h turns them");
  if (Settings.cropping) Settings.extendPaper = 0;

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
    Settings.figureFolder = FolderOf(argv[optind]);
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

  // The head goes out now; with -e, once the postamble has told the page's
  // size, before the first font is looked for.
  Settings.fontDesc = fontDesc;
  if (Settings.extendPaper == 0) WriteHeadForPage();

  // The fonts are looked for at the device's resolution, and made in its
  // mode.
  const Device& device = Settings.device;
  // Previews hint outline glyphs on the output pixels' grid.
  if (Settings.cropping && Settings.pixelDots > 1) Settings.device.outlineGrid = Settings.pixelDots;
  SetRunDevice(device);
  ReadDviInfo(input, DefineStreamFont, device.dpi, 0, 0);
  // A document without fonts.
  WriteHeadForPage();
  // Every font's glyphs are there before the first page.
  EndFontsAhead();
  // The run's packets and pages may do work in proportion to the file's
  // size.
  struct stat file {};
  if (fstat(fileno(Dvi.input), &file) == 0 && S_ISREG(file.st_mode)) AllowForDviFile(file.st_size);
  if (fontCount == 0) WriteConversionBlock(StreamConversion(device));
  WriteEndOfFonts();

  if (Settings.cropping)
    ComputeCropGeometry();
  else
    ComputeGeometry(device);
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
