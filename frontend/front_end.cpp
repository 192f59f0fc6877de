// The pagerast command: a DVI file in, one PNG file per page out, the two
// passes run for the user.
#include "frontend/front_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/thread_count.h"
#include "frontend/two_passes.h"

namespace frontend {

namespace {

constexpr const char* kName = "pagerast";
constexpr const char* kVersion = "pagerast 0.1\n";
constexpr const char* kUsage =
    "Usage: pagerast [-r dpi] [-o prefix|dir/] [-p page] [-l page] [-pp pages] [-h] [-c] [-m mag] [-j threads] [-q] "
    "[--rle] "
    "file[.dvi] ...\n";

// Filled by ParseOptions and only read by Render, once for each document. In the strings, empty
// means the option was not given: Render then leaves it off the pass's command line, so the pass
// keeps its own default.
struct Options {
  std::vector<std::string> inputs;
  std::string output;  // -o as given; empty: the input's name in this folder
  // 300 divided by this is the resolution: 5 gives 60 pixels per inch, 2 gives 150, 1 gives 300.
  // Pass two gets the same number as -x and -y.
  int factor = 5;      // dots per pixel both ways
  bool landscape = false;
  bool centre = false;
  std::string magnification;
  std::string first, last, pages;  // -p, -l, -pp: passed to pagerast1
  bool quiet = false;
  std::string threads;  // -j: passed to pagerast2
  bool rle = false;
};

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
      "ink dark on white), running pagerast1 and pagerast2.\n"
      "  -r dpi     pixels per inch: 60 (the default), 150 or 300\n"
      "  -o prefix  name the files prefix-N.png; a folder (ending in /) puts\n"
      "             FILE-N.png there\n"
      "  -p page    start at the first page whose \\count0 is page (=N: the Nth page)\n"
      "  -l page    stop after the first page from there whose \\count0 is page\n"
      "  -pp pages  only these pages, by \\count0 (=N: by position): 1-3,7,=10-\n"
      "  -h         landscape: the page turned a quarter\n"
      "  -c         centre the page's text horizontally\n"
      "  -m mag     magnification in thousandths (1000: as TeX set it)\n"
      "  -j threads pages painted at once (default: one per processor)\n"
      "  -q         no progress output\n"
      "  --rle      write the RLE images to FILE.rle instead of PNG files\n"
      "  --help     print this help;  --version  print the version\n");
}

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// for whatever reason counts as no folder.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular files only, links to them included: a pipe or a device is refused as input.
bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Drops the folder part and one ".dvi" ending: "a/paper.dvi" gives "paper". The ending goes only
// when something stands before it, so a file called just ".dvi" keeps its name instead of ending
// up with none.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dvi") == 0) base.resize(base.size() - 4);
  return base;
}

// The folder the running program lies in, with its slash, or "".
std::string OwnFolder() {
  char self[4096];
  // readlink does not end the text with a null byte, so the string below is built from the length
  // it returns.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A pass: beside this program (an installed tree), in its folder of the
// build tree (NAME/NAME beside frontend/), else by name on PATH.
std::string PassProgram(const char* name) {
  // When the folder is unknown neither candidate is tried: without it they would be taken relative
  // to the user's current folder.
  std::string own = OwnFolder();
  for (const std::string& candidate : {own + name, own + "../" + name + "/" + name})
    if (!own.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  // A bare name has no slash, which makes execvp search PATH for it when the pass is started.
  return name;
}

// Removes a scratch folder and the files in it.
void RemoveFolder(const std::string& folder) {
  // Empties the folder first because rmdir removes only an empty one. It does not descend into
  // subfolders, and failures are not reported.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((folder + "/" + e->d_name).c_str());
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// True means go on and render. False means the program ends now with exitStatus: 0 after --help or
// --version, 1 after a bad option or when no file is named. On true exitStatus is left untouched.
bool ParseOptions(int argc, char** argv, Options& o, int& exitStatus) {
  // "-pp" is spelt with one dash, as dvips has it.
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-pp") == 0) argv[i] = const_cast<char*>("--pp");
  // Without the respelling above, getopt would read "-pp" as -p with the value "p". The capital
  // letters returned here are absent from the short option string, so 'P' (page list) and 'p'
  // (first page) stay apart in the switch.
  static const option longOptions[] = {{"rle", no_argument, nullptr, 'R'},
                                       {"pp", required_argument, nullptr, 'P'},
                                       {"help", no_argument, nullptr, 'H'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; an unknown option or a missing value reaches the default case,
  // which prints the usage.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "r:o:hcm:qp:l:j:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'r':
        if (strcmp(optarg, "60") == 0) {
          o.factor = 5;
        } else if (strcmp(optarg, "150") == 0) {
          o.factor = 2;
        } else if (strcmp(optarg, "300") == 0) {
          o.factor = 1;
        } else {
          Complain(std::string("-r ") + optarg + ": the resolutions are 60, 150 and 300 pixels per inch");
          exitStatus = 1;
          return false;
        }
        break;
      case 'o': o.output = optarg; break;
      case 'p': o.first = optarg; break;
      case 'l': o.last = optarg; break;
      case 'P': o.pages = optarg; break;
      case 'h': o.landscape = true; break;
      case 'c': o.centre = true; break;
      case 'm': o.magnification = optarg; break;
      case 'q': o.quiet = true; break;
      case 'j':
        // A result of 0 means the text was refused. The number itself is not kept: pass two is
        // handed the text and reads it again.
        if (ParseThreadCount(optarg) == 0) {
          Complain(std::string("-j wants a number of threads from 1 to ") + std::to_string(budget::MaxPaintThreads) +
                   ", not \"" + optarg + "\"");
          exitStatus = 1;
          return false;
        }
        o.threads = optarg;
        break;
      case 'R': o.rle = true; break;
      case 'H': PrintHelp(); exitStatus = 0; return false;
      case 'V': fputs(kVersion, stdout); exitStatus = 0; return false;
      default: exitStatus = Usage(); return false;
    }
  }
  if (optind >= argc) {
    exitStatus = Usage();
    return false;
  }
  // GNU getopt_long normally moves file names behind the options as it goes, so what is left from
  // optind on are the inputs, even if some stood before an option.
  for (int i = optind; i < argc; ++i) o.inputs.push_back(argv[i]);
  return true;
}

// One document: 0 when every page was written, else 1 (after a message).
int Render(const Options& o, std::string input) {
  int status = 0;
  // "paper" finds paper.dvi.
  if (!IsFile(input) && IsFile(input + ".dvi")) input += ".dvi";
  if (!IsFile(input)) {
    Complain("cannot find " + input + (IsDirectory(input) ? " (a folder, not a DVI file)" : ""));
    return 1;
  }
  // For paper.dvi: no -o gives "paper", "-o out/" gives "out/paper", and "-o out" gives
  // "out/paper" if out is a folder, otherwise the plain prefix "out".
  std::string prefix = o.output;
  if (prefix.empty()) prefix = BaseName(input);
  else if (prefix.back() == '/' || IsDirectory(prefix))
    prefix += (prefix.back() == '/' ? "" : "/") + BaseName(input);
  size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash);
  // Checked before any pass starts, so a mistyped folder costs no rendering time.
  if (!IsDirectory(folder)) {
    Complain("cannot write into " + folder + ": no such folder");
    return 1;
  }

  // The first entry is the name used in messages, not the path that is run; PassProgram finds that
  // separately.
  std::vector<std::string> one = {"pagerast1"};
  if (o.quiet) one.push_back("-s");
  if (o.landscape) one.push_back("-h");
  if (o.centre) one.push_back("-c");
  if (!o.magnification.empty()) one.insert(one.end(), {"-m", o.magnification});
  if (!o.first.empty()) one.insert(one.end(), {"-p", o.first});
  if (!o.last.empty()) one.insert(one.end(), {"-l", o.last});
  if (!o.pages.empty()) one.insert(one.end(), {"-P", o.pages});
  one.push_back(input);

  // The images go to a scratch folder beside their place and are moved
  // there only when the second pass has written them all.
  std::string scratch = folder + "/.pagerast-XXXXXX";
  std::vector<char> scratchName(scratch.begin(), scratch.end());
  scratchName.push_back('\0');
  // mkdtemp writes the chosen name over the X's, hence the writable, null-terminated copy, which
  // is read back into scratch afterwards.
  if (mkdtemp(scratchName.data()) == nullptr) {
    Complain("cannot write into " + folder + ": " + strerror(errno));
    return 1;
  }
  scratch = scratchName.data();
  const std::string base = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string factor = std::to_string(o.factor);
  std::vector<std::string> two = {"pagerast2", "-x", factor, "-y", factor};
  if (o.quiet) two.push_back("-s");
  if (!o.threads.empty()) two.insert(two.end(), {"-j", o.threads});
  // 1 stands for "no file opened": RunPasses is then given -1 and pass two keeps this process's
  // standard output. With --rle it becomes the descriptor of the image file.
  int out = 1;
  if (o.rle) {
    out = open((scratch + "/" + base + ".rle").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
      Complain("cannot write " + prefix + ".rle: " + strerror(errno));
      RemoveFolder(scratch);
      return 1;
    }
  } else {
    two.insert(two.end(), {"-o", scratch + "/" + base});
  }
  // Both passes at once: pass two paints the first pages while pass one
  // reads the rest of the document.
  status = RunPasses(Pass{PassProgram("pagerast1"), one}, Pass{PassProgram("pagerast2"), two}, out == 1 ? -1 : out,
                     o.quiet);
  if (out != 1) close(out);

  // The names are collected before the first rename, since moving files out of a folder while
  // readdir walks it may upset the listing. The count also serves the closing message.
  std::vector<std::string> made;
  if (DIR* dir = opendir(scratch.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') made.push_back(e->d_name);
    closedir(dir);
  }
  if (status == 0) {
    for (const std::string& name : made) {
      // The scratch folder lies inside the target folder, so this is a move within one file system
      // and not a copy. An existing file of that name is replaced. If a move fails, the pages
      // already moved stay and the others go with the scratch folder.
      if (rename((scratch + "/" + name).c_str(), (folder + "/" + name).c_str()) != 0) {
        Complain("cannot write " + folder + "/" + name + ": " + strerror(errno));
        status = 1;
        break;
      }
    }
  }
  // Reached on success and failure alike: after a full move the folder is empty, after a failed
  // pass it still holds the partial output, which is deleted here.
  RemoveFolder(scratch);
  if (status == 0 && !o.quiet) {
    if (o.rle)
      fprintf(stderr, "%s: wrote %s.rle\n", kName, prefix.c_str());
    else
      fprintf(stderr, "%s: wrote %zu page(s) as %s-N.png\n", kName, made.size(), prefix.c_str());
  }
  return status == 0 ? 0 : 1;
}

}  // namespace

// Outside the unnamed namespace because two_passes.cpp calls it too, through the declaration in
// two_passes.h.
void Complain(const std::string& message) { fprintf(stderr, "%s: %s\n", kName, message.c_str()); }

int Main(int argc, char** argv) {
  Options o;
  int status = 0;
  if (!ParseOptions(argc, argv, o, status)) return status;
  // Several documents would all be written under one -o prefix.
  if (o.inputs.size() > 1 && !o.output.empty() && o.output.back() != '/' && !IsDirectory(o.output)) {
    Complain("-o " + o.output + " names the files of one document; give a folder (ending in /) for several");
    return 1;
  }
  // Each document in turn; a failing one does not stop the others.
  for (const std::string& input : o.inputs)
    if (Render(o, input) != 0) status = 1;
  return status;
}

}  // namespace frontend
