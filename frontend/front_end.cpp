// The pagerast command: a DVI file in, one PNG file per page out, the two
// passes run for the user.
#include "frontend/front_end.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/device.h"
#include "base/thread_count.h"
#include "fonts/metafont_mode.h"
#include "frontend/colour_options.h"
#include "frontend/document_input.h"
#include "frontend/dvipng_options.h"
#include "frontend/output_lock.h"
#include "frontend/output_names.h"
#include "frontend/pass_programs.h"
#include "frontend/preview_run.h"
#include "frontend/resolution.h"
#include "frontend/stop_signals.h"
#include "frontend/two_passes.h"

namespace frontend {

namespace {

constexpr const char* kName = "pagerast";
constexpr const char* kVersion = "pagerast 0.1\n";
constexpr const char* kUsage =
    "Usage: pagerast [-r dpi | -D ppi [-Q k]] [-o prefix|dir/] [-p page] [-l page] [-pp pages] [-h [--upright]] [-c] "
    "[-m mag] [-j threads] [-q] [-v] [--mode mode] [--bdpi dpi] [-fg colour] [-bg colour] [--gamma g] [--rle] "
    "[--noghostscript] [-T tight|bbox|W,H] [-O x,y] [--depth] [--height] [--width] [--dvinum] [--picky] [--strict] "
    "file[.dvi] ...\n";

struct Options {
  std::vector<std::string> inputs;
  std::string output;  // -o as given; empty: the input's name in this folder
  ResolutionChoice resolution;    // -r, -D, -Q
  Device device = DefaultDevice;  // what they make: pages drawn at dpi, reduced k x k
  const char* mfMode = nullptr;   // --mode, or null: the device's
  int32_t modeDpi = 0;            // --bdpi, or 0: the device's
  bool landscape = false;
  bool upright = false;  // --upright: -h's page drawn as it reads, not turned
  bool centre = false;
  std::string magnification;
  std::string first, last, pages;  // -p, -l, -pp: passed to pagerast1
  bool quiet = false;
  bool verbose = false;  // -v: pass two lists its font files
  std::string threads;  // -j: passed to pagerast2
  ColourChoice colours;  // -fg, -bg, --gamma: passed to pagerast2
  bool rle = false;
  bool noGhostscript = false;  // --noghostscript: no PostScript figures drawn (pagerast2 -G)
  // -T, -O, --depth, --height, --width, --dvinum, --picky, --strict as
  // given: the previews' options, read as pagerast-dvipng reads them.
  std::vector<std::string> previewWords;
  PreviewOptions preview = DefaultPreviewOptions(PreviewFlavour::Pagerast);
  // Whether they ask for previews: pages cut or reported as preview tools
  // want them, each written as it is done.
  bool Previews() const {
    const PreviewOptions& p = preview;
    return p.crop != CropKind::Page || p.depth || p.height || p.width || p.picky || p.strict;
  }
};

// How one document's run ended.
enum class Ending { Written, Failed, Stopped };

// Returns the exit status for a wrong call, so that a caller can print the usage and set its
// status in one step.
int Usage() {
  fputs(kUsage, stderr);
  return 1;
}

void PrintHelp() {
  printf("%s", kUsage);
  printf(
      "Renders every page of a DVI file as FILE-1.png, FILE-2.png, ... (grey,\n"
      "ink dark on white), running pagerast1 and pagerast2; N is the page's\n"
      "place in the document. A file - is standard input (its files are\n"
      "stdin-N.png); pipes are read too.\n"
      "  -r dpi     pixels per inch: 60 (the default), 150 or 300\n"
      "  -D N       N pixels per inch, drawn at N x k dots per inch and reduced\n"
      "             k x k (k = 4, or -Q's)\n"
      "  -Q k       dots per pixel across and down, 1 to 8 (-Q 1: one dot a pixel)\n"
      "  --mode M   METAFONT mode missing PK fonts are made in (default cx)\n"
      "  --bdpi B   that mode's own resolution (default 300)\n"
      "  -o prefix  name the files prefix-N.png; a folder (ending in /) puts\n"
      "             FILE-N.png there; page%%d.png or page%%03d.png puts the place\n"
      "             in the name; x.png names the one page of a one-page run\n"
      "  -p page    start at the first page whose \\count0 is page (=N: the Nth page)\n"
      "  -l page    stop after the first page from there whose \\count0 is page\n"
      "  -pp pages  only these pages, by \\count0 (=N: by position): 1-3,7,=10-\n"
      "  -h         landscape: the page turned a quarter\n"
      "  --upright  with -h, the page upright and as wide as it is, not turned\n"
      "  -c         centre the page's text horizontally\n"
      "  -m mag     magnification in thousandths (1000: as TeX set it)\n"
      "  -j threads pages painted at once (default: one per processor)\n"
      "  -q         no progress output\n"
      "  -v         list the font files the second pass reads\n"
      "  -fg colour the colour of text with none of its own (default black):\n"
      "             rgb R G B, RGB R G B, gray G, cmyk C M Y K, hsb H S B,\n"
      "             HTML RRGGBB, #RRGGBB or a dvips colour name\n"
      "  -bg colour the page's colour unless the page gives one (default white);\n"
      "             Transparent: no background, alpha from the ink's coverage;\n"
      "             transparent: pixels of the background colour fully transparent\n"
      "  --gamma g  shape the coverage of the ink as 1 - (1 - c)^g (default 1)\n"
      "  --rle      write the RLE images to FILE.rle instead of PNG files\n"
      "  --noghostscript  draw no EPS or PostScript figures (each is warned of);\n"
      "             also -noghostscript\n"
      "  -T tight   each page's image the smallest box that holds its ink; -T bbox:\n"
      "             that box and the DVI origin's pixel; -T W,H: a window W x H\n"
      "             whose top-left is the origin (lengths in in, cm, mm, pt, bp,\n"
      "             pc, dd, cc or sp); preview.sty's tightpage boxes are kept\n"
      "  -O x,y     where the origin lies in a -T W,H window\n"
      "  --depth, --height, --width  print [N depth=D height=H width=W] for each\n"
      "             page on standard output as it is written\n"
      "  --dvinum   name and report pages by \\count0\n"
      "  --picky    leave out a page that has a warning (reported as not rendered);\n"
      "             also -picky;  --strict  stop at the first warning\n"
      "  --help     print this help;  --version  print the version\n");
}

// The option word as the user wrote it: -pp is read as --pp, -fg and -bg
// as --fg and --bg.
std::string OptionWord(const char* word) {
  std::string text(word);
  const size_t equals = text.find('=');
  if (text.rfind("--", 0) == 0 && equals != std::string::npos) text.resize(equals);
  return text == "--pp" ? "-pp" : text == "--fg" ? "-fg" : text == "--bg" ? "-bg" : text;
}

bool ParseOptions(int argc, char** argv, Options& o, int& exitStatus) {
  // "-pp" is spelt with one dash, as dvips has it; "-fg" and "-bg" too, as
  // dvipng has them.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-pp") == 0) argv[i] = const_cast<char*>("--pp");
    if (strcmp(argv[i], "-fg") == 0) argv[i] = const_cast<char*>("--fg");
    if (strcmp(argv[i], "-bg") == 0) argv[i] = const_cast<char*>("--bg");
    if (strcmp(argv[i], "-noghostscript") == 0) argv[i] = const_cast<char*>("--noghostscript");
    if (strcmp(argv[i], "-picky") == 0) argv[i] = const_cast<char*>("--picky");
  }
  // Long options have values no letter has, so that a fault in one is
  // told apart from a fault in a letter.
  enum { kRle = 256, kPages, kHelp, kVersionOption, kMode, kModeDpi, kUpright, kForeground, kBackground, kGamma,
         kNoGhostscript, kDepth, kHeight, kWidth, kDvinum, kPicky, kStrict };
  static const option longOptions[] = {{"rle", no_argument, nullptr, kRle},
                                       {"upright", no_argument, nullptr, kUpright},
                                       {"pp", required_argument, nullptr, kPages},
                                       {"help", no_argument, nullptr, kHelp},
                                       {"version", no_argument, nullptr, kVersionOption},
                                       {"mode", required_argument, nullptr, kMode},
                                       {"bdpi", required_argument, nullptr, kModeDpi},
                                       {"fg", required_argument, nullptr, kForeground},
                                       {"bg", required_argument, nullptr, kBackground},
                                       {"gamma", required_argument, nullptr, kGamma},
                                       {"noghostscript", no_argument, nullptr, kNoGhostscript},
                                       {"depth", no_argument, nullptr, kDepth},
                                       {"height", no_argument, nullptr, kHeight},
                                       {"width", no_argument, nullptr, kWidth},
                                       {"dvinum", no_argument, nullptr, kDvinum},
                                       {"picky", no_argument, nullptr, kPicky},
                                       {"strict", no_argument, nullptr, kStrict},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:D:Q:o:hcm:qvp:l:j:T:O:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'r':
        if (!TakeOldResolution(optarg, o.resolution)) {
          Complain(std::string("-r ") + optarg + ": the resolutions are 60, 150 and 300 pixels per inch");
          exitStatus = 1;
          return false;
        }
        break;
      case 'D':
      case 'Q': {
        std::string reason;
        if (!(c == 'D' ? TakePixelsPerInch(optarg, o.resolution, reason)
                       : TakeDotsPerPixel(optarg, o.resolution, reason))) {
          Complain(reason);
          exitStatus = 1;
          return false;
        }
        break;
      }
      case 'o': o.output = optarg; break;
      case 'p': o.first = optarg; break;
      case 'l': o.last = optarg; break;
      case kPages: o.pages = optarg; break;
      case 'h': o.landscape = true; break;
      case 'c': o.centre = true; break;
      case 'm': o.magnification = optarg; break;
      case 'q': o.quiet = true; break;
      case 'v': o.verbose = true; break;
      case 'j':
        if (ParseThreadCount(optarg) == 0) {
          Complain(std::string("-j wants a number of threads from 1 to ") + std::to_string(budget::MaxPaintThreads) +
                   ", not \"" + optarg + "\"");
          exitStatus = 1;
          return false;
        }
        o.threads = optarg;
        break;
      case kRle: o.rle = true; break;
      case kUpright: o.upright = true; break;
      case kMode:
      case kModeDpi:
        if (c == kMode ? !IsMetafontModeName(optarg) : ModeResolution(optarg) < 1) {
          Complain(c == kMode ? BadModeName("--mode", optarg) : BadModeResolution("--bdpi", optarg));
          exitStatus = 1;
          return false;
        }
        if (c == kMode) o.mfMode = optarg;
        else o.modeDpi = ModeResolution(optarg);
        break;
      case kNoGhostscript: o.noGhostscript = true; break;
      case 'T':
      case 'O': o.previewWords.insert(o.previewWords.end(), {c == 'T' ? "-T" : "-O", optarg}); break;
      case kDepth: o.previewWords.push_back("--depth"); break;
      case kHeight: o.previewWords.push_back("--height"); break;
      case kWidth: o.previewWords.push_back("--width"); break;
      case kDvinum: o.previewWords.push_back("--dvinum"); break;
      case kPicky: o.previewWords.push_back("--picky"); break;
      case kStrict: o.previewWords.push_back("--strict"); break;
      case kForeground:
      case kBackground:
      case kGamma: {
        std::string reason;
        if (!(c == kGamma ? TakeGamma(optarg, o.colours.gamma, reason)
                          : TakeColour(optarg, c == kBackground,
                                       c == kBackground ? o.colours.background : o.colours.foreground, reason))) {
          Complain(reason);
          exitStatus = 1;
          return false;
        }
        break;
      }
      case kHelp: PrintHelp(); exitStatus = 0; return false;
      case kVersionOption: fputs(kVersion, stdout); exitStatus = 0; return false;
      default: {
        // A letter, or a long option's word (its value, or 0 when unknown).
        const bool isLong = optopt == 0 || optopt >= kRle;
        const std::string word = isLong ? OptionWord(argv[optind - 1]) : std::string("-") + static_cast<char>(optopt);
        if (c == ':')
          Complain("option " + word + " wants a value");
        else if (isLong && optopt != 0)
          Complain("option " + word + " takes no value");
        else
          Complain("unknown option " + word);
        exitStatus = Usage();
        return false;
      }
    }
  }
  if (optind >= argc) {
    exitStatus = Usage();
    return false;
  }
  std::string reason;
  if (!ChooseDevice(o.resolution, o.device, reason)) {
    Complain(reason);
    exitStatus = 1;
    return false;
  }
  if (o.mfMode != nullptr) o.device.mfMode = o.mfMode;
  if (o.modeDpi != 0) o.device.modeDpi = o.modeDpi;
  std::vector<std::string> warnings;
  if (!ReadPreviewCommandLine(o.previewWords, PreviewFlavour::Pagerast, o.preview, warnings, reason)) {
    Complain(reason);
    exitStatus = 1;
    return false;
  }
  if (o.Previews() && (o.rle || o.landscape || o.centre)) {
    Complain(std::string("-T, -O, --depth, --height, --width, --picky and --strict cut and report pages as "
                         "previews, which ") + (o.rle ? "--rle" : o.landscape ? "-h" : "-c") + " does not go with");
    exitStatus = 1;
    return false;
  }
  for (int i = optind; i < argc; ++i) o.inputs.push_back(argv[i]);
  return true;
}

// Pages by place, as ranges: 1-3,7.
std::string PlaceList(const std::vector<int32_t>& places, size_t count) {
  std::string list;
  for (size_t i = 0; i < count;) {
    size_t j = i;
    while (j + 1 < count && places[j + 1] == places[j] + 1) ++j;
    if (!list.empty()) list.push_back(',');
    list.append(std::to_string(places[i]));
    if (j > i) {
      list.push_back('-');
      list.append(std::to_string(places[j]));
    }
    i = j + 1;
  }
  return list;
}

// Moves the finished files from the scratch folder to their names, in
// order; at the first that cannot be moved, says in one line which pages
// were written. The RLE images are one file.
bool MoveIntoPlace(const OutputNames& names, const std::string& scratch, const std::vector<int32_t>& places) {
  if (names.rle) {
    const std::string target = names.folder + "/" + names.FileName(1);
    if (rename((scratch + "/pages.rle").c_str(), target.c_str()) == 0) return true;
    Complain("cannot write " + names.shown + names.FileName(1) + ": " + strerror(errno));
    return false;
  }
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string made = scratch + "/page-" + std::to_string(i + 1) + ".png";
    const std::string name = names.FileName(places[i]);
    if (rename(made.c_str(), (names.folder + "/" + name).c_str()) == 0) continue;
    const std::string reason = strerror(errno);
    const std::string written = i == 0 ? "no page written" : "pages written: " + PlaceList(places, i);
    Complain("cannot write " + names.shown + name + ": " + reason + " (" + written + ")");
    return false;
  }
  return true;
}

// Pass one as the options want it, without its input: it gives the place
// of every page it writes, passes silently over the specials that change
// nothing on the image, and widens the paper to a page wider than it, so
// that nothing is cut. A landscape page drawn upright is such a page.
Pass PassOne(const Options& o) {
  Pass one{PassProgram("pagerast1"), {"pagerast1", "-S", "-L", std::to_string(kPlacesFd), "-e"}};
  if (o.quiet) one.argv.push_back("-s");
  if (o.landscape && !o.upright) one.argv.push_back("-h");
  if (o.centre) one.argv.push_back("-c");
  if (!o.magnification.empty()) one.argv.insert(one.argv.end(), {"-m", o.magnification});
  // Pages are drawn at the default resolution unless told otherwise.
  if (o.device.dpi != DefaultDevice.dpi) one.argv.insert(one.argv.end(), {"-r", std::to_string(o.device.dpi)});
  if (strcmp(o.device.mfMode, DefaultDevice.mfMode) != 0) one.argv.insert(one.argv.end(), {"-M", o.device.mfMode});
  if (o.device.modeDpi != DefaultDevice.modeDpi)
    one.argv.insert(one.argv.end(), {"-B", std::to_string(o.device.modeDpi)});
  if (!o.first.empty()) one.argv.insert(one.argv.end(), {"-p", o.first});
  if (!o.last.empty()) one.argv.insert(one.argv.end(), {"-l", o.last});
  if (!o.pages.empty()) one.argv.insert(one.argv.end(), {"-P", o.pages});
  return one;
}

// Pass two as the options want it, without its output; its font list only
// with -v.
Pass PassTwo(const Options& o) {
  const std::string factor = std::to_string(o.device.reduction);
  Pass two{PassProgram("pagerast2"), {"pagerast2", "-x", factor, "-y", factor}};
  if (o.quiet) two.argv.push_back("-s");
  if (!o.verbose) two.argv.push_back("-F");
  if (!o.threads.empty()) two.argv.insert(two.argv.end(), {"-j", o.threads});
  if (o.noGhostscript) two.argv.push_back("-G");
  AddColourArguments(o.colours, two.argv);
  return two;
}

// The document the argument names and its files' names; false after a
// message.
bool FindDocumentAndNames(const Options& o, const std::string& argument, DocumentInput& input, OutputNames& names) {
  std::string reason;
  if (FindDocument(argument, input, reason) &&
      ChooseOutputNames(o.output, input.name, o.rle, !o.output.empty() && IsDirectory(o.output), names, reason))
    return true;
  Complain(reason);
  return false;
}

// One document as previews: each page cut and reported as -T and the
// report options ask, and moved to its name as soon as it is done.
Ending RenderAsPreviews(const Options& o, const std::string& argument) {
  DocumentInput input;
  OutputNames names;
  if (!FindDocumentAndNames(o, argument, input, names)) return Ending::Failed;
  PreviewOptions p = o.preview;
  p.resolution = o.resolution;
  p.mode = o.mfMode != nullptr ? o.mfMode : "";
  p.baseDpi = o.modeDpi;
  p.first = o.first;
  p.last = o.last;
  p.pages = o.pages;
  p.foreground = o.colours.foreground;
  p.background = o.colours.background;
  if (!o.colours.gamma.empty()) p.gamma = strtod(o.colours.gamma.c_str(), nullptr);
  p.ghostscript = !o.noGhostscript;
  p.freetype = false;  // the fonts as pagerast's configuration has them
  PassExtras extras;
  extras.one.push_back("-e");
  if (!o.magnification.empty()) extras.one.insert(extras.one.end(), {"-m", o.magnification});
  if (!o.threads.empty()) extras.two.insert(extras.two.end(), {"-j", o.threads});
  const PreviewRunEnding ending = RenderPreviews(
      p, argument, [&names](long number) { return names.folder + "/" + names.FileName(number); }, extras);
  if (ending.stopped || CaughtSignal() != 0) return Ending::Stopped;
  return ending.status == 0 ? Ending::Written : Ending::Failed;
}

// One document. Its files are written into a scratch folder beside their
// place and moved there only when both passes have succeeded.
Ending Render(const Options& o, const std::string& argument) {
  if (o.Previews()) return RenderAsPreviews(o, argument);
  DocumentInput input;
  OutputNames names;
  if (!FindDocumentAndNames(o, argument, input, names)) return Ending::Failed;
  std::string reason;
  if (!IsDirectory(names.folder)) {
    Complain("cannot write into " + names.folder + ": no such folder");
    return Ending::Failed;
  }
  // One run at a time writes these names.
  OutputLock lock;
  if (!lock.Take(names.folder, names.shown, names.base, names.Shown(), reason)) {
    Complain(reason);
    return Ending::Failed;
  }
  const std::string scratch = MakeScratchFolder(names.folder);
  if (scratch.empty()) return Ending::Failed;
  auto end = [&](Ending ending) {
    RemoveFolder(scratch);
    return CaughtSignal() != 0 ? Ending::Stopped : ending;
  };

  Pass one = PassOne(o);
  if (input.stream) {
    // Pass one seeks: it reads a copy, as its standard input.
    one.in = CopyStreamDocument(input, scratch, reason);
    if (one.in < 0) {
      if (CaughtSignal() == 0) Complain(reason);
      return end(Ending::Failed);
    }
  } else {
    one.argv.insert(one.argv.end(), {"--", input.path});
  }

  Pass two = PassTwo(o);
  if (o.rle) {
    two.out = open((scratch + "/pages.rle").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (two.out < 0) {
      Complain("cannot write " + names.Shown() + ": " + strerror(errno));
      if (one.in >= 0) close(one.in);
      return end(Ending::Failed);
    }
  } else {
    two.argv.insert(two.argv.end(), {"-o", scratch + "/page"});
  }
  if (CaughtSignal() != 0) {
    if (one.in >= 0) close(one.in);
    if (two.out >= 0) close(two.out);
    return end(Ending::Failed);
  }
  // Both passes at once: pass two paints the first pages while pass one
  // reads the rest of the document.
  const PassesOutcome run = RunPasses(one, two, o.quiet);
  if (one.in >= 0) close(one.in);
  if (two.out >= 0) close(two.out);
  if (run.stopSignal != 0 || run.status != 0) return end(Ending::Failed);

  if (names.kind == OutputNames::Kind::Exact && !o.rle && run.places.size() > 1) {
    Complain("-o " + o.output + " names one file, but " + std::to_string(run.places.size()) +
             " pages were rendered; put %d in the name for the page's place");
    return end(Ending::Failed);
  }
  if (!MoveIntoPlace(names, scratch, run.places)) return end(Ending::Failed);
  if (!o.quiet) {
    if (o.rle || (names.kind == OutputNames::Kind::Exact && run.places.size() == 1))
      fprintf(stderr, "%s: wrote %s\n", kName, names.Shown().c_str());
    else
      fprintf(stderr, "%s: wrote %zu page(s) as %s\n", kName, run.places.size(), names.Shown().c_str());
  }
  return end(Ending::Written);
}

// Descriptors 0 to 2 are open, so that no pipe of ours takes one of them.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) _exit(1);
}

}  // namespace

// Outside the unnamed namespace because two_passes.cpp calls it too, through the declaration in
// two_passes.h.
void Complain(const std::string& message) { fprintf(stderr, "%s: %s\n", kName, message.c_str()); }

int Main(int argc, char** argv) {
  OpenStandardDescriptors();
  Options o;
  int status = 0;
  if (!ParseOptions(argc, argv, o, status)) return status;
  // Several documents would all be written under one -o prefix.
  if (o.inputs.size() > 1 && !o.output.empty() && o.output.back() != '/' && !IsDirectory(o.output)) {
    Complain("-o " + o.output + " names the files of one document; give a folder (ending in /) for several");
    return 1;
  }
  CatchStopSignals();
  // Each document in turn; a failing one does not stop the others, a
  // stop signal stops them all.
  for (const std::string& input : o.inputs) {
    const Ending ending = Render(o, input);
    if (ending == Ending::Stopped || CaughtSignal() != 0) EndBySignal(CaughtSignal());
    if (ending == Ending::Failed) status = 1;
  }
  return status;
}

}  // namespace frontend
