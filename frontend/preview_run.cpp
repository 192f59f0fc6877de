// The previews of one DVI file: the passes' command lines, the page lines
// they write, the files moved into place and the reports.
#include "frontend/preview_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "frontend/colour_options.h"
#include "frontend/document_input.h"
#include "frontend/dvipng_geometry.h"
#include "frontend/dvipng_report.h"
#include "frontend/pass_programs.h"
#include "frontend/resolution.h"
#include "frontend/stop_signals.h"
#include "frontend/two_passes.h"

namespace frontend {

namespace {

// Whole numbers of a page line, separated by single blanks; false for
// anything else.
bool ReadNumbers(const std::string& line, std::vector<long long>& numbers, size_t count) {
  numbers.clear();
  const char* p = line.c_str();
  while (numbers.size() < count) {
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(p, &end, 10);
    if (end == p || errno != 0) return false;
    numbers.push_back(value);
    p = end;
    if (numbers.size() < count) {
      if (*p != ' ') return false;
      ++p;
    }
  }
  return *p == '\0';
}

// What pass one says of a page it wrote.
struct PageFacts {
  long long place, count0, width, height, depth;
  bool warned;
};

// What pass two says of a page whose file it wrote.
struct PageDone {
  long long number;
  bool warned;
};

// The pages of one run as the passes tell of them: each moved into place
// (or dropped) and reported once both have.
class PreviewPages final : public PassLineHearer {
 public:
  PreviewPages(const PreviewOptions& o, const PageFileNamer& nameOf, const std::string& scratch)
      : options_(o), nameOf_(nameOf), scratch_(scratch), reports_(ReportChoiceOf(o)) {}

  void FromPassOne(const std::string& line) override {
    std::vector<long long> n;
    if (!ReadNumbers(line, n, 6) || n[0] < 1 || (n[5] != 0 && n[5] != 1)) return Broken("pagerast1");
    facts_.push_back({n[0], n[1], n[2], n[3], n[4], n[5] == 1});
    Settle();
  }

  void FromPassTwo(const std::string& line) override {
    std::vector<long long> n;
    if (!ReadNumbers(line, n, 2) || n[0] != pagesDone_ + static_cast<long long>(done_.size()) + 1 ||
        (n[1] != 0 && n[1] != 1))
      return Broken("pagerast2");
    done_.push_back({n[0], n[1] == 1});
    Settle();
  }

  bool WantsStop() const override { return stop_; }

  bool Failed() const { return failed_; }
  bool AnyPage() const { return pagesDone_ > 0; }

  // After both passes succeeded: every page they wrote was settled.
  bool AllSettled() {
    if (facts_.empty() && done_.empty()) return true;
    Broken(done_.empty() ? "pagerast2" : "pagerast1");
    return false;
  }

 private:
  void Broken(const char* pass) {
    if (!stop_) Complain(std::string(pass) + " told of its pages in a form this program does not read");
    failed_ = stop_ = true;
  }

  void StopForWarning() {
    failed_ = stop_ = true;
  }

  // Each page both passes have told of, in order. Under --strict a page
  // pass one warned of ends the run once the pages before it are settled,
  // before it is painted.
  void Settle() {
    while (!stop_ && !facts_.empty()) {
      if (options_.strict && facts_.front().warned) return StopForWarning();
      if (done_.empty()) return;
      const PageFacts f = facts_.front();
      const PageDone d = done_.front();
      facts_.pop_front();
      done_.pop_front();
      ++pagesDone_;
      const std::string made = scratch_ + "/page-" + std::to_string(d.number) + ".png";
      if (options_.strict && d.warned) {
        unlink(made.c_str());
        StopForWarning();
        return;
      }
      PageReportFacts report{f.place, static_cast<int32_t>(f.count0), f.depth, f.height, f.width, true};
      if (options_.picky && (f.warned || d.warned)) {
        unlink(made.c_str());
        report.rendered = false;
        failed_ = true;
      } else {
        const std::string name = nameOf_(static_cast<long>(options_.dvinum ? f.count0 : f.place));
        if (rename(made.c_str(), name.c_str()) != 0) {
          Complain("cannot write " + name + ": " + strerror(errno));
          failed_ = stop_ = true;
          return;
        }
      }
      const std::string piece = PageReport(report, reports_);
      fputs(piece.c_str(), stdout);
      fflush(stdout);
    }
  }

  const PreviewOptions& options_;
  const PageFileNamer& nameOf_;
  const std::string& scratch_;
  const ReportChoice reports_;
  std::deque<PageFacts> facts_;
  std::deque<PageDone> done_;
  long long pagesDone_ = 0;
  bool failed_ = false;
  bool stop_ = false;
};

// The folder a file name lies in ("." for none).
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

const char* CropArgument(const PreviewOptions& o, int pixelsPerInch, std::string& window) {
  switch (o.crop) {
    case CropKind::Tight: return "tight";
    case CropKind::Bbox: return "bbox";
    case CropKind::Window: {
      const CropChoice c = CropOf(o, pixelsPerInch);
      window = std::to_string(c.windowWidth) + "," + std::to_string(c.windowHeight) + "," +
               std::to_string(c.offsetX) + "," + std::to_string(c.offsetY);
      return window.c_str();
    }
    case CropKind::Page: break;
  }
  return nullptr;
}

// The font configuration pass one reads (it hands it to pass two in the
// stream): outlines first with --freetype, and by default unless
// TEXFONTDESC names one; with --freetype0 the one TEXFONTDESC names or the
// installed one, PK files first. Empty: the passes' own choice.
std::string FontConfigFor(const PreviewOptions& o) {
  const bool outlines = o.freetype.value_or(getenv("TEXFONTDESC") == nullptr);
  if (!outlines) return "";
  const std::string config = OutlineFontConfig();
  static bool told = false;
  if (config.empty() && o.freetype.has_value() && !told) {
    Complain("--freetype: the outlines-first font configuration texlive-outlines.fontdesc is not installed; "
             "fonts are looked for as the installed configuration says");
    told = true;
  }
  return config;
}

// Whether a DVI file's bytes end as TeX ends one: the postamble's pointer,
// the identification byte and at least four bytes 223.
bool EndsAsTeXEndsIt(const std::string& path, off_t size) {
  if (size < 8) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char tail[8];
  const bool read = pread(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail)) ==
                    static_cast<ssize_t>(sizeof tail);
  close(fd);
  return read && tail[4] == 223 && tail[5] == 223 && tail[6] == 223 && tail[7] == 223;
}

// --follow: waits while TeX is still writing the file (it does not yet
// end as a DVI file ends, or it grew a moment ago), at most
// budget::FollowIdleSeconds without a change; then it is read whole.
void WaitForTheWholeFile(const std::string& path) {
  constexpr int kTickMilliseconds = 20;
  off_t lastSize = -1;
  int idleTicks = 0;
  for (;;) {
    struct stat st {};
    const bool there = stat(path.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) return;  // a pipe or a device: read as it comes
    const off_t size = there ? st.st_size : -1;
    if (size == lastSize && there && EndsAsTeXEndsIt(path, size)) return;
    idleTicks = size == lastSize ? idleTicks + 1 : 0;
    if (idleTicks * kTickMilliseconds >= budget::FollowIdleSeconds * 1000 || CaughtSignal() != 0) return;
    lastSize = size;
    pollfd signal = {CaughtSignalFd(), POLLIN, 0};
    poll(&signal, 1, kTickMilliseconds);
  }
}

}  // namespace

PreviewRunEnding RenderPreviews(const PreviewOptions& o, const std::string& file, const PageFileNamer& nameOf,
                                const PassExtras& extras) {
  PreviewRunEnding ending;
  ending.status = 1;
  std::string reason;
  Device device;
  if (!ChooseDevice(o.resolution, device, reason)) {
    Complain(reason);
    return ending;
  }
  ColourChoice colours;
  if ((!o.foreground.empty() && !TakeColour(o.foreground.c_str(), false, colours.foreground, reason)) ||
      (!o.background.empty() && !TakeColour(o.background.c_str(), true, colours.background, reason))) {
    Complain(reason);
    return ending;
  }
  if (o.gamma > 0) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", o.gamma);
    if (!TakeGamma(text, colours.gamma, reason)) {
      Complain(reason);
      return ending;
    }
  }
  if (o.follow && file != "-") WaitForTheWholeFile(file);
  DocumentInput input;
  if (!FindDocument(file, input, reason)) {
    Complain(reason);
    return ending;
  }
  const std::string folder = FolderOf(nameOf(1));
  if (!IsDirectory(folder)) {
    Complain("cannot write into " + folder + ": no such folder");
    return ending;
  }
  const std::string scratch = MakeScratchFolder(folder);
  if (scratch.empty()) return ending;

  const int pixelsPerInch = device.dpi / device.reduction;
  std::string window;
  Pass one{PassProgram("pagerast1"), {"pagerast1", "-S", "-s", "-R", std::to_string(kPlacesFd)}};
  const char* crop = CropArgument(o, pixelsPerInch, window);
  if (crop != nullptr) one.argv.insert(one.argv.end(), {"-C", crop, "-Q", std::to_string(device.reduction)});
  one.argv.insert(one.argv.end(), {"-r", std::to_string(device.dpi)});
  if (!o.mode.empty()) one.argv.insert(one.argv.end(), {"-M", o.mode});
  if (o.baseDpi > 0) one.argv.insert(one.argv.end(), {"-B", std::to_string(o.baseDpi)});
  if (!o.first.empty()) one.argv.insert(one.argv.end(), {"-p", o.first});
  if (!o.last.empty()) one.argv.insert(one.argv.end(), {"-l", o.last});
  if (!o.pages.empty()) one.argv.insert(one.argv.end(), {"-P", o.pages});
  if (const std::string config = FontConfigFor(o); !config.empty()) one.environment.emplace_back("TEXFONTDESC", config);
  one.argv.insert(one.argv.end(), extras.one.begin(), extras.one.end());
  // -M: no font is made, by either pass.
  if (!o.makeFonts) one.environment.emplace_back("MKTEXPK", "0");

  const std::string factor = std::to_string(device.reduction);
  Pass two{PassProgram("pagerast2"),
           {"pagerast2", "-x", factor, "-y", factor, "-F", "-s", "-o", scratch + "/page", "-R",
            std::to_string(kPageDoneFd)}};
  if (!o.ghostscript) two.argv.push_back("-G");
  // Pass one hints a cut page's outline glyphs on the pixels' grid for
  // their boxes; pass two draws them so.
  if (crop != nullptr && device.reduction > 1) two.argv.push_back("-P");
  if (o.truecolor) two.argv.push_back("-T");
  if (o.compression >= 0) two.argv.insert(two.argv.end(), {"-z", std::to_string(o.compression)});
  two.argv.insert(two.argv.end(), extras.two.begin(), extras.two.end());
  if (!o.makeFonts) two.environment.emplace_back("MKTEXPK", "0");
  AddColourArguments(colours, two.argv);

  if (input.stream) {
    // Pass one seeks: it reads a copy, as its standard input.
    one.in = CopyStreamDocument(input, scratch, reason);
    if (one.in < 0) {
      if (CaughtSignal() == 0) Complain(reason);
      RemoveFolder(scratch);
      ending.stopped = CaughtSignal() != 0;
      return ending;
    }
  } else {
    one.argv.insert(one.argv.end(), {"--", input.path});
  }

  PreviewPages pages(o, nameOf, scratch);
  const PassesOutcome run = RunPassesHearing(one, two, true, pages);
  if (one.in >= 0) close(one.in);
  RemoveFolder(scratch);
  fputs(ReportsEnd(ReportChoiceOf(o), pages.AnyPage()).c_str(), stdout);
  fflush(stdout);
  ending.stopped = run.stopSignal != 0;
  const bool sound = run.status == 0 && !pages.Failed() && pages.AllSettled();
  ending.status = sound ? 0 : 1;
  return ending;
}

}  // namespace frontend
