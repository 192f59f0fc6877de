// The second pass's entry: command line, page stream header, fonts and the
// image header.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvi/units.h"
#include "base/report.h"
#include "base/bigendian_input.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "base/complaints.h"
#include "pagerast2/pass_two.h"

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
  s = PassTwoSettings{0, 0, 0, 0, 5, 5};
  opterr = 0;  // the usage line says all there is to say
  int c;
  while ((c = getopt(argc, argv, "dstDx:y:")) != -1) {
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
      default: Usage();
    }
  }
  if (!FactorsUsable(s.xFactor, s.yFactor)) Usage();
}

[[noreturn]] void BadStream(const char* what, long value) {
  ReportFatal(0, "bad page stream: %s (%ld)", what, value);
}

// Reads n bytes of text into out (n + 1 bytes), ending the run at end of file.
void ReadText(FILE* in, char* out, int32_t n) {
  if (n > 0 && fread(out, 1, static_cast<size_t>(n), in) != static_cast<size_t>(n))
    ReportFatal(0, "unexpected EOF, help");
  out[n] = '\0';
}

// The last non-empty component of a path.
const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' && p[1] != '\0') last = p + 1;
  return last;
}

void ReadStreamFonts() {
  const PassTwoSettings& s = Pass2.settings;
  FILE* in = Pass2.input;
  if (!s.silent) fputs("[fonts:\n", stderr);
  char name[MaxFontNameLength + 1];
  while (ReadSigned1(in) == 1) {
    if (Pass2.fontCount >= MaxFonts) BadStream("more font records than fonts allowed", Pass2.fontCount + 1);
    ReadSigned4(in);  // the first pass's checksum; the font file is checked there
    int32_t scaledSize = ReadSigned4(in);
    int32_t designSize = ReadSigned4(in);
    int32_t length = ReadSigned4(in);
    if (length < 0 || length > MaxFontNameLength) BadStream("font name length", length);
    ReadText(in, name, length);
    if (scaledSize <= 0 || designSize <= 0) BadStream("font size", scaledSize <= 0 ? scaledSize : designSize);
    const char* path = nullptr;
    Font* font = FindRasterFont(name, scaledSize, designSize, "RLE", &path);
    if (font == nullptr) {
      ComplainNoFont(name, scaledSize, designSize, "RLE", path);
      ExitProgram(1);
    }
    if (s.debug >= 1) {
      fprintf(stderr, "[%s -> %s]\n", FontDisplayName(font), path);
      fflush(stderr);
    }
    if (!s.silent) fprintf(stderr, " %s\n", LastComponent(path));
    Pass2.streamFonts[Pass2.fontCount++] = font;
  }
  if (!s.silent) fputs("]\n", stderr);
}

void ReadStreamHead() {
  FILE* in = Pass2.input;
  int header = getc(in);
  if ((header >> 1) != 2) ReportFatal(0, "input file is not version %d", 2);
  Pass2.landscape = header & 1;
  Pass2.wantedRotation = Pass2.landscape ? 3 : 0;

  int32_t length = ReadSigned4(in);
  if (length < 0 || length > MaxFontDescLength) BadStream("font description length", length);
  char fontDesc[MaxFontDescLength + 1];
  ReadText(in, fontDesc, length);

  int32_t conv[5];
  for (int32_t& v : conv) v = ReadSigned4(in);
  if (conv[0] <= 0 || conv[2] <= 0 || conv[3] <= 0) BadStream("unit conversion", conv[0]);
  ConversionSetup(&TheConversion, conv[0], conv[1], conv[2], conv[3], conv[4]);

  FontConfigInit(fontDesc[0] != '\0' ? fontDesc : nullptr);
  ReadStreamFonts();

  Pass2.pageRows = ReadSigned4(in);
  Pass2.pageColumns = ReadSigned4(in);
  if (Pass2.pageRows < 1 || Pass2.pageRows > MaxPageRows) BadStream("page rows", Pass2.pageRows);
  if (Pass2.pageColumns < 1 || Pass2.pageColumns > PageShortSide)
    BadStream("page columns", Pass2.pageColumns);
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
  Pass2.image = RleImageOutput(out, argv);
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
  FinishImage();

  FILE* out = Pass2.output;
  if (fflush(out) != 0 || ferror(out)) ReportFatal(-1, "error writing the images");
  if (!s.silent) fputc('\n', stderr);
  return 0;
}

}  // namespace pass2
