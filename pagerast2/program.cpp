// The second pass's entry: command line, input, the image header and the
// run from the stream head to the last page.
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/report.h"
#include "base/thread_count.h"
#include "base/whole_number.h"
#include "colour/colour_reader.h"
#include "pagerast2/page_reports.h"
#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"
#include "pngconv/zlib_deflate.h"

namespace pass2 {

PassTwoState Pass2;

namespace {

[[noreturn]] void Usage() {
  fprintf(stderr, "Usage: %s [-d] [-s] [-t] [file]\n", ProgramName);
  fflush(stderr);
  exit(1);
}

// An option the program does not know, or one whose value is missing: a
// line naming it, then the usage line.
[[noreturn]] void BadOption(const char* format, const char* word) {
  fprintf(stderr, "%s: ", ProgramName);
  fprintf(stderr, format, word);
  fputc('\n', stderr);
  Usage();
}

void PrintHelp() {
  printf("Usage: %s [-d] [-s] [-t] [file]\n", ProgramName);
  printf(
      "Paints the pages of a page stream from pagerast1 (standard input without a\n"
      "file) and writes them as RLE images on standard output.\n"
      "  -x n       dots per output pixel across, 1 to 8 (default 5)\n"
      "  -y n       dots per output pixel down (default 5; x times y at most 255)\n"
      "  -o prefix  write PNG files prefix-1.png, prefix-2.png, ... instead\n"
      "  -f colour  the ink of text no colour special colours (PNG files; default black)\n"
      "  -b colour  the background of pages without their own (PNG files; default white),\n"
      "             or Transparent (alpha from the ink's coverage) or transparent\n"
      "  -g gamma   coverage c painted as 1 - (1 - c)^gamma (PNG files; default 1)\n"
      "  -E         a pixel's coverage is the part of its dots inked, a wholly inked\n"
      "             pixel solid (PNG files; without it a pixel's grey value is its\n"
      "             inked dots times 255 / (x * y), rounded down)\n"
      "  -P         outline glyphs hinted on the grid of output pixels, as\n"
      "             pagerast1 -C -Q hints their boxes (give both or neither)\n"
      "  -T         PNG files always RGB (RGBA with alpha), never grey or a palette\n"
      "  -z level   PNG files compressed by zlib at this level, 0 to 9 (default: our\n"
      "             own row deflater, faster)\n"
      "  -G         draw no PostScript figures (no Ghostscript is run; each is warned of)\n"
      "  -R fd      once each page's image is written, the line \"N WARNED\" on descriptor fd\n"
      "             (N the page's number from 1, WARNED 1 when the page met a warning)\n"
      "  -j n       paint n pages at once, 1 to %d (default: one per processor)\n"
      "  -d         discard the images (check the fonts and glyphs only)\n"
      "  -s         silent: no font list and no page marks\n"
      "  -F         no font list (the page marks and warnings stay)\n"
      "  -t         accepted and ignored, with a warning\n"
      "  -D         debugging output (twice: the painting; three times: every record)\n"
      "  --help     print this help\n",
      budget::MaxPaintThreads);
}

// The painting needs an output pixel's dots to fit one band byte across and
// a dot count to fit a grey byte.
bool FactorsUsable(int x, int y) {
  return x >= 1 && x <= 8 && y >= 1 && static_cast<int64_t>(x) * y <= 255;
}

// The processors this process may run on.
int ProcessorsAvailable() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (n < 1) n = 1;
  return n < budget::MaxPaintThreads ? n : budget::MaxPaintThreads;
}

// -j N, refused with a message of its own: the usage line does not say
// which numbers serve.
int ThreadCount(const char* text) {
  const int n = ParseThreadCount(text);
  if (n == 0)
    ReportFatal(0, "-j wants a number of threads from 1 to %d, not \"%s\"", budget::MaxPaintThreads, text);
  return n;
}

// A colour of -f or -b, as 0xRRGGBB; one that cannot be read ends the run
// with the forms that can.
uint32_t ColourOption(const char* text) {
  const std::optional<colour::Rgb> rgb = colour::ReadColour(text);
  if (!rgb) ReportFatal(0, "cannot read colour \"%s\" (forms: %s)", text, colour::kColourForms);
  return colour::PackedRgb(*rgb);
}

void BackgroundOption(const char* text, ColourChoice& choice) {
  if (strcmp(text, "Transparent") == 0) {
    choice.kind = ColourChoice::Background::kTransparentInk;
  } else if (strcmp(text, "transparent") == 0) {
    choice.kind = ColourChoice::Background::kTransparentWhite;
  } else {
    choice.kind = ColourChoice::Background::kColour;
    choice.background = ColourOption(text);
  }
}

// -g: digits with at most one decimal point among them, above 0.
double GammaOption(const char* text) {
  const size_t length = strlen(text);
  const size_t digits = strspn(text, "0123456789");
  const bool point = text[digits] == '.';
  const size_t fraction = point ? strspn(text + digits + 1, "0123456789") : 0;
  const bool wellFormed = length <= 32 && digits + (point ? 1 + fraction : 0) == length && digits + fraction > 0;
  const double gamma = wellFormed ? strtod(text, nullptr) : 0;
  if (!(gamma > 0) || !std::isfinite(gamma)) ReportFatal(0, "-g wants a positive number, not \"%s\"", text);
  return gamma;
}

void ParseOptions(int argc, char** argv) {
  PassTwoSettings& s = Pass2.settings;
  // A pixel is the default device's reduction of dots across and down.
  const int reduction = DefaultDevice.reduction;
  s = PassTwoSettings{0, 0, 0, 0, reduction, reduction, nullptr, 0, 0, 0, -1};
  const char* reportFd = nullptr;
  Pass2.colour = ColourChoice{};
  opterr = 0;  // the messages below say what was wrong
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'H'}, {nullptr, 0, nullptr, 0}};
  // A leading ':' tells a missing value (':') from an unknown option ('?').
  int c;
  while ((c = getopt_long(argc, argv, ":dstFDGEPTx:y:o:j:f:b:g:R:z:", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'H':
        PrintHelp();
        exit(0);
      case 'd': s.discard++; break;
      case 's': s.silent++; break;
      case 'F': s.noFontList++; break;
      case 'G': s.noGhostscript++; break;
      case 'E': Pass2.colour.exactCoverage = true; break;
      case 'P': s.hintOnPixels = true; break;
      case 'T': Pass2.colour.trueColour = true; break;
      case 't':
        s.tape++;
        ReportWarning("tape option not yet implemented");
        break;
      case 'D': s.debug++; break;
      case 'x': s.xFactor = atoi(optarg); break;
      case 'y': s.yFactor = atoi(optarg); break;
      case 'o': s.pngPrefix = optarg; break;
      case 'j': s.threads = ThreadCount(optarg); break;
      case 'f': Pass2.colour.ink = ColourOption(optarg); break;
      case 'b': BackgroundOption(optarg, Pass2.colour); break;
      case 'g': Pass2.colour.gamma = GammaOption(optarg); break;
      case 'R': reportFd = optarg; break;
      case 'z': {
        const int64_t level = WholeNumber(optarg, pngconv::MaxZlibLevel);
        if (level < pngconv::MinZlibLevel)
          ReportFatal(0, "-z wants a zlib compression level from 0 to 9, not \"%s\"", optarg);
        s.zlibLevel = static_cast<int>(level);
        break;
      }
      case ':': {
        const char word[3] = {'-', static_cast<char>(optopt), '\0'};
        BadOption("option %s wants a value", word);
      }
      default: {
        // A long option is named as it was given; a short one alone.
        const char word[3] = {'-', static_cast<char>(optopt), '\0'};
        BadOption("unknown option %s", optopt == 0 || optopt == 'H' ? argv[optind - 1] : word);
      }
    }
  }
  if (s.threads == 0) s.threads = ProcessorsAvailable();
  // The painting trace names rows of the band the page is painted in:
  // one band, page after page, keeps them those of a single painter.
  if (s.debug >= 2) s.threads = 1;
  if (!FactorsUsable(s.xFactor, s.yFactor)) Usage();
  std::string reason;
  const bool imagesOnStandardOutput = s.pngPrefix == nullptr && s.discard == 0;
  if (reportFd != nullptr && !SetPageReportOutput(reportFd, imagesOnStandardOutput, s.reportFd, reason))
    ReportFatal(0, "-R %s: %s", reportFd, reason.c_str());
  // Colour reaches PNG files; RLE images stay grey.
  Pass2.paintsColour = s.pngPrefix != nullptr && s.discard == 0;
}

// Opens where the images go and settles their shape.
ImageDestination* SetUpImages() {
  const PassTwoSettings& s = Pass2.settings;
  FILE* out = stdout;
  if (s.discard) {
    if (!s.silent) {
      fputs("Output will be discarded\n", stderr);
      fflush(stderr);
    }
    out = fopen("/dev/null", "wb");
    if (out == nullptr) ReportFatal(-1, "cannot open %s", "/dev/null");
  }
  // Images run to tens of megabytes: hand them to the system in large writes.
  static char outputBuffer[1 << 16];
  setvbuf(out, outputBuffer, _IOFBF, sizeof outputBuffer);
  Pass2.output = out;
  // Every row carries outputWidth values, so the last column declared is
  // never written.
  PageGeometry& page = Pass2.page;
  page.outputWidth = (page.columns - 1) / s.xFactor;
  page.imageShape =
      ImageShape{page.outputWidth + 1, (page.rows - 1) / s.yFactor + 1, 1, true, Pass2.device.dpi, s.xFactor, s.yFactor};
  page.windowed = false;
  return s.pngPrefix != nullptr && !s.discard ? PngDestination(s.pngPrefix) : RleDestination(out);
}

// A stream without pages still makes one image, an empty one.
void WriteEmptyImage(ImageDestination* destination) {
  std::vector<uint8_t> bytes;
  ImageOutput* image = ThreadImageOutput();
  image->SetBytes(&bytes);
  image->BeginImage(Pass2.page.imageShape);
  image->EndImage();
  image->SetBytes(nullptr);
  std::string error;
  if (!destination->Write(bytes, error)) ReportFatal(0, "%s", error.c_str());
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

  Pass2.argv = argv;
  ReadStreamHead();
  ImageDestination* destination = SetUpImages();
  Pass2.greyFactor = static_cast<int>(255.0 / (s.xFactor * s.yFactor));

  if (RenderPages(destination) == 0) WriteEmptyImage(destination);

  FILE* out = Pass2.output;
  if (fflush(out) != 0 || ferror(out)) ReportFatal(-1, "error writing the images");
  if (!s.silent) fputc('\n', stderr);
  return 0;
}

}  // namespace pass2
