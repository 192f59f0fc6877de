// pagerast-dvipng: reads a preview tool's command line, answers --version
// and --help, and checks every option and file name before any work.
#include "frontend/dvipng_program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "frontend/dvipng_batch_line.h"
#include "frontend/dvipng_names.h"
#include "frontend/dvipng_options.h"
#include "frontend/dvipng_version.h"
#include "frontend/preview_run.h"
#include "frontend/stop_signals.h"
#include "frontend/two_passes.h"

namespace frontend {

namespace {

constexpr const char* kName = "pagerast-dvipng";
constexpr const char* kUsage = "Usage: pagerast-dvipng [OPTION]... FILENAME[.dvi]...\n";

void Say(const std::string& message) { fprintf(stderr, "%s: %s\n", kName, message.c_str()); }

void PrintHelp() {
  printf("%s", kUsage);
  printf(
      "Reads dvipng's command line, as preview tools write it: one or two\n"
      "dashes, a value glued on (-D120) or in the next word, a switch turned\n"
      "off by a trailing 0 (--depth0), options before or after the files.\n"
      "  -D N           pixels per inch (default 100)\n"
      "  -Q k           dots per pixel across and down, 1 to 8 (default 4)\n"
      "  -T tight|bbox|W,H  the ink alone, the ink and the origin (default),\n"
      "                 or a window W x H from the origin\n"
      "  -O x,y         the origin's place in a -T W,H window\n"
      "  -o NAME        the files: %%d or %%0Nd the page's number, %%f the DVI's\n"
      "                 name (default FILE%%d.png in the current folder)\n"
      "  -p N, -l N, -pp LIST   the first page, the last page, a list of pages\n"
      "  --depth, --height, --width   report them for each page\n"
      "  --dvinum       number pages by \\count0\n"
      "  -q             no brackets in the reports\n"
      "  -picky         drop a page that has a warning;  --strict  stop at one\n"
      "  -fg SPEC, -bg SPEC   ink and background colours (-bg Transparent)\n"
      "  --gamma G, -z 0..9, --truecolor, -bd N|SPEC   PNG options\n"
      "  --freetype[0], --mode MODE, --bdpi N, -M      fonts\n"
      "  --follow, --batch, --noghostscript\n"
      "  --version, --help\n"
      "Lengths are in in, cm, mm, pt, bp, pc, dd, cc or sp.\n");
}

}  // namespace

void Complain(const std::string& message) { Say(message); }

namespace {

// Reads the words into options (which hold what came before them),
// saying each warning; false after saying why they cannot be read.
bool ReadWords(const std::vector<std::string>& words, PreviewOptions& options) {
  std::vector<std::string> warnings;
  std::string reason;
  const bool read = ReadPreviewCommandLine(words, PreviewFlavour::Dvipng, options, warnings, reason);
  for (const std::string& warning : warnings) Say(warning);
  if (!read) Say(reason);
  return read;
}

// Checks every file's names, then renders each in turn; a failing one does
// not stop the others, a stop signal stops them all. The run's status.
int RenderFiles(const PreviewOptions& options) {
  std::string reason;
  std::vector<PreviewNames> names(options.files.size());
  for (size_t i = 0; i < options.files.size(); ++i)
    if (!ChoosePreviewNames(options.output, options.files[i], PreviewFlavour::Dvipng, names[i], reason)) {
      Say(reason);
      return 1;
    }
  int status = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const PreviewNames& of = names[i];
    // A wholly inked pixel is solid, as preview tools read images.
    const PreviewRunEnding ending =
        RenderPreviews(options, options.files[i], [&of](long number) { return of.FileName(number); }, {{}, {"-E"}});
    if (ending.stopped || CaughtSignal() != 0) EndBySignal(CaughtSignal());
    if (ending.status != 0) status = 1;
  }
  return status;
}

// One line of --batch input, on top of the command line's options: its
// status.
int RunBatchLine(const std::string& line, const PreviewOptions& base) {
  std::vector<std::string> words;
  std::string reason;
  if (!SplitArgumentLine(line, words, reason)) {
    Say(reason);
    return 1;
  }
  PreviewOptions options = base;
  if (!ReadWords(words, options)) return 1;
  if (options.version) {
    fputs(VersionText(), stdout);
    return 0;
  }
  if (options.batch) {
    Say("--batch: a line of the batch cannot start another");
    return 1;
  }
  if (options.files.empty()) {
    Say("no DVI file given");
    return 1;
  }
  for (const std::string& file : options.files)
    if (file == "-") {
      Say("a line of the batch cannot read its DVI file from standard input, which holds the batch");
      return 1;
    }
  return RenderFiles(options);
}

// --batch: each line of standard input an argument list, answered by its
// reports and "done STATUS".
int RunBatch(PreviewOptions base) {
  base.files.clear();
  base.batch = false;
  std::string line;
  bool cut = false;  // the line is longer than a batch line may be: the rest is passed over
  for (int c; (c = getchar()) != EOF || !line.empty() || cut;) {
    if (c != '\n' && c != EOF) {
      if (static_cast<int64_t>(line.size()) < budget::MaxBatchLineBytes)
        line.push_back(static_cast<char>(c));
      else
        cut = true;
      continue;
    }
    int status;
    if (cut) {
      Say("a line of the batch is longer than " + std::to_string(budget::MaxBatchLineBytes) + " bytes");
      status = 1;
    } else {
      status = RunBatchLine(line, base);
    }
    printf("done %d\n", status);
    fflush(stdout);
    line.clear();
    cut = false;
    if (c == EOF) break;
  }
  return 0;
}

}  // namespace

int DvipngMain(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  PreviewOptions options = DefaultPreviewOptions(PreviewFlavour::Dvipng);
  if (!ReadWords(words, options)) return 1;
  if (options.version) {
    fputs(VersionText(), stdout);
    return 0;
  }
  if (options.help) {
    PrintHelp();
    return 0;
  }
  fputs(BannerLine(), stdout);
  fflush(stdout);
  if (options.files.empty() && !options.batch) {
    Say("no DVI file given");
    fputs(kUsage, stderr);
    return 1;
  }
  CatchStopSignals();
  if (options.batch) {
    if (!options.files.empty()) {
      Say("--batch reads its files from standard input; leave the file names off the command line");
      return 1;
    }
    return RunBatch(options);
  }
  return RenderFiles(options);
}

}  // namespace frontend
