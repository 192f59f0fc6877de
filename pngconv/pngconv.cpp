// The pagerast-png command line: options, names, limits and the image loop.
#include "pngconv/pngconv.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pngconv/png_writer.h"
#include "pngconv/rle_reader.h"

namespace pngconv {

namespace {

// Reads RLE images from one input in turn, encodes each wanted one and writes it to a numbered
// file of its own. Options are gathered first; the prefix is settled after them, since it depends
// on both -o and the input's name. One image, one encoder and one byte buffer serve the whole
// loop, so each round reuses what the last one left. The first failure ends the loop with status
// 1, and files already written stay.
constexpr const char* kName = "pagerast-png";
constexpr const char* kUsage = "Usage: pagerast-png [-i] [-v] [-o prefix] [-p page] [-x n] [-y n] [file.rle]\n";

struct Options {
  std::string prefix;     // empty: derived from the input's name
  std::string input;      // empty: standard input
  Tone tone = Tone::kInkOnWhite;
  long page = 0;          // 0: every image
  long xFactor = 5, yFactor = 5;  // dots a pixel, as pagerast2 was told: the files' pixels per inch
  bool verbose = false;
};

int Usage() {
  fputs(kUsage, stderr);
  return 1;
}

// An option not known, or one without its value: a line naming it, then
// the usage line.
int BadOption(const char* format, const std::string& word) {
  fprintf(stderr, "%s: ", kName);
  // format is used as a printf format and must hold exactly one %s, for word; callers pass
  // literals.
  fprintf(stderr, format, word.c_str());
  fputc('\n', stderr);
  return Usage();
}

void PrintHelp() {
  printf("%s", kUsage);
  printf(
      "Writes each image of an RLE file (standard input without a file) as\n"
      "PREFIX-1.png, PREFIX-2.png, ...: grey, ink dark on white.\n"
      "  -o prefix  name the output files prefix-N.png (default: the input's name\n"
      "             without .rle, or \"page\" for standard input)\n"
      "  -i         keep the raw ink values (no ink black, full ink white)\n"
      "  -p page    convert only image number page (1 is the first)\n"
      "  -v         name every file written, with its size, on standard error\n"
      "  -x n, -y n the dots a pixel across and down pagerast2 was given (default\n"
      "             5 and 5): the files say the pixels per inch they make\n"
      "  -h, --help print this help\n");
}

// A page number: decimal digits only, 1 or more, of sensible size.
bool ParsePage(const char* text, long& page) {
  // Comparing the digit span with the whole length refuses signs, blanks and trailing letters.
  // Nine digits at most (999999999) keep strtol within a 32-bit long.
  if (*text == '\0' || strspn(text, "0123456789") != strlen(text) || strlen(text) > 9) return false;
  page = strtol(text, nullptr, 10);
  // "0" passes the digit test and is refused here, after page was set, so a caller must drop the
  // value on false.
  return page >= 1;
}

// Dots a pixel: a whole number from 1 to 255.
bool ParseFactor(const char* text, long& factor) {
  return ParsePage(text, factor) && factor <= 255;
}

}  // namespace

int DrawnDotsPerInch(const RleImage& image) {
  static constexpr char kNote[] = "Note=Created from DVI file at ";
  for (const std::string& comment : image.comments) {
    // rfind from position 0 can match only at the start, so this is a prefix test. The first
    // comment that passes every test decides.
    if (comment.rfind(kNote, 0) != 0) continue;
    // sizeof counts the array's closing NUL, hence the 1 taken off.
    const char* digits = comment.c_str() + sizeof kNote - 1;
    const size_t length = strspn(digits, "0123456789");
    // The rest must match to the last character, and six digits at most fit an int. A note that
    // fails is passed over, not reported.
    if (length == 0 || length > 6 || strcmp(digits + length, " dots/inch") != 0) continue;
    return static_cast<int>(strtol(digits, nullptr, 10));
  }
  return 300;
}

std::string DefaultPrefix(const std::string& input) {
  if (input.empty() || input == "-") return "page";
  const std::string suffix = ".rle";
  size_t slash = input.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Strictly greater, so a file named just ".rle" keeps its name instead of leaving an empty one.
  // For "a/b.rle", 7 - 2 = 5 is more than 4 and the prefix is "a/b".
  if (input.size() - base > suffix.size() && input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
    return input.substr(0, input.size() - suffix.size());
  // The input's folder stays in the prefix, so by default the files land beside the input.
  return input;
}

std::string OutputPrefix(const std::string& option, const std::string& input) {
  if (option.empty()) return DefaultPrefix(input);
  struct stat st {};
  // A final slash decides without asking the file system, so a folder that does not exist is only
  // noticed when the first file is written. stat follows links, so a link to a folder counts as
  // one.
  const bool folder = option.back() == '/' || (stat(option.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  if (!folder) return option;
  std::string base = DefaultPrefix(input);
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // With option "out" and input "in/a.rle" the result is "out/a", given that "out" is a folder.
  return option + (option.back() == '/' ? "" : "/") + base;
}

int PngConvMain(int argc, char** argv) {
  Options options;
  // Silences getopt's own messages; BadOption prints ours instead.
  opterr = 0;
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  // A leading ':' tells a missing value (':') from an unknown option ('?').
  int c;
  while ((c = getopt_long(argc, argv, ":ho:ip:vx:y:", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        PrintHelp();
        return 0;
      case 'o':
        // An empty value would look to OutputPrefix like no -o at all, so it is refused here.
        if (*optarg == '\0') return Usage();
        options.prefix = optarg;
        break;
      case 'i':
        options.tone = Tone::kRaw;
        break;
      case 'p':
        if (!ParsePage(optarg, options.page)) return Usage();
        break;
      case 'v':
        options.verbose = true;
        break;
      case 'x':
      case 'y':
        if (!ParseFactor(optarg, c == 'x' ? options.xFactor : options.yFactor)) return Usage();
        break;
      case ':':
        return BadOption("option %s wants a value", std::string("-") + static_cast<char>(optopt));
      default:
        // A long option is named as it was given (optopt 0, or 'h' for
        // --help=value); a short one alone.
        if (optopt == 0 || optopt == 'h') return BadOption("unknown option %s", argv[optind - 1]);
        return BadOption("unknown option %s", std::string("-") + static_cast<char>(optopt));
    }
  }
  if (argc - optind > 1) return Usage();
  if (optind < argc && strcmp(argv[optind], "-") != 0) options.input = argv[optind];
  // Only now are both -o and the input known, whichever came first.
  options.prefix = OutputPrefix(options.prefix, options.input);

  FILE* stream = stdin;
  std::string shownName = "standard input";
  if (!options.input.empty()) {
    shownName = options.input;
    stream = fopen(options.input.c_str(), "rb");
    if (stream == nullptr) {
      fprintf(stderr, "%s: can't open %s: %s\n", kName, options.input.c_str(), strerror(errno));
      return 1;
    }
  }
  // Points into shownName, which must not change from here on.
  const char* name = shownName.c_str();

  ByteInput in = ByteInput::FromStream(stream);
  RleImage image;
  PngEncoder encoder;
  std::vector<uint8_t> bytes;
  long number = 0;
  int status = 0;
  uint64_t declared = 0;  // pixels of the images read so far
  for (;;) {
    // The allowance is worked out afresh for every image: bytes read so far raise it, pixels
    // already declared use it up.
    ReadResult result = ReadImage(in, image, kMaxPixels, PixelAllowance(in.Offset(), declared));
    unsigned long long at = result.offset;
    if (result.status == ReadStatus::kEnd) {
      if (number == 0) {
        fprintf(stderr, "%s: %s: not a well-formed RLE file (no image at byte %llu)\n", kName, name, at);
        status = 1;
      } else if (options.page > number) {
        // A page that was found would have left the loop already, so reaching the end with a
        // larger number means it does not exist.
        fprintf(stderr, "%s: %s: there is no image %ld (the file has %ld)\n", kName, name, options.page, number);
        status = 1;
      }
      break;
    }
    if (result.status == ReadStatus::kMalformed) {
      fprintf(stderr, "%s: %s: not a well-formed RLE file (%s at byte %llu)\n", kName, name,
              result.reason.c_str(), at);
      status = 1;
      break;
    }
    if (result.status == ReadStatus::kUnsupported || result.status == ReadStatus::kTooLarge) {
      // number counts only images read in full, so the one that failed is number + 1.
      fprintf(stderr, "%s: %s: cannot convert image %ld (%s at byte %llu)\n", kName, name, number + 1,
              result.reason.c_str(), at);
      status = 1;
      break;
    }
    if (result.status == ReadStatus::kReadError) {
      fprintf(stderr, "%s: %s: read error at byte %llu: %s\n", kName, name, at, strerror(result.errorNumber));
      status = 1;
      break;
    }
    ++number;
    // Counted after the read, because only then is it known whether the image stayed blank and is
    // charged at the lower rate.
    declared += DeclaredPixels(image);
    // Unwanted images are still read whole: nothing but their operations tells where the next one
    // starts.
    if (options.page != 0 && number != options.page) continue;
    std::string out = options.prefix + "-" + std::to_string(number) + ".png";
    std::string error;
    const int dpi = DrawnDotsPerInch(image);
    // Both densities must be set before encoding, which puts them in the file. 300 dots an inch at
    // 5 a pixel is 60 pixels an inch.
    image.xPixelsPerMetre = PixelsPerMetre(dpi, static_cast<int>(options.xFactor));
    image.yPixelsPerMetre = PixelsPerMetre(dpi, static_cast<int>(options.yFactor));
    // A blank image is never held: its file comes from its size alone.
    const bool encoded = image.blank ? encoder.EncodeUniform(image, static_cast<uint8_t>(image.background),
                                                             options.tone, bytes, error)
                                     : encoder.Encode(image, options.tone, bytes, error);
    if (!encoded || !WriteFileBytes(out, bytes.data(), bytes.size(), error)) {
      fprintf(stderr, "%s: can't write %s: %s\n", kName, out.c_str(), error.c_str());
      status = 1;
      break;
    }
    if (options.verbose) fprintf(stderr, "%s: %d by %d pixels\n", out.c_str(), image.width, image.height);
    // Input after the wanted page is not read, so errors there go unreported. Page 0 never
    // matches, as number is at least 1 here.
    if (number == options.page) break;
  }
  if (stream != stdin) fclose(stream);
  return status;
}

}  // namespace pngconv
