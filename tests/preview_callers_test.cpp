// The tools that preview formulas, each with its own dvipng command line,
// run on the committed snippets (tests/fixtures/snippets/) through the
// program under test and through dvipng, side by side in two folders, and
// their results read back as each tool reads them: its expression on
// standard output, its file names, the alpha channel. Both must give the
// same exit status and the same files; image sizes within 2 pixels and
// depth and height within 1 where the image is cut to the ink, within 1
// where preview.sty's tightpage box sets it; the same colours region by
// region; a transparent background with no light fringe where one is asked.
//
// The program under test is pagerast-dvipng, or the one the environment
// names in PREVIEW_PROGRAM_UNDER_TEST (set it to dvipng to check the
// harness itself: dvipng against dvipng passes everything).
#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/png_rgba.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

// A program named on PATH, as a path; "" when there is none.
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ProgramUnderTest() {
  const char* named = std::getenv("PREVIEW_PROGRAM_UNDER_TEST");
  return named && *named ? OnPath(named) : std::string(PAGERAST_DVIPNG_BIN);
}

std::string Snippet(const std::string& name) { return testutil::Fixture("snippets/" + name); }

// Runs the program in the folder, as a tool does from its scratch folder.
testutil::RunResult RunIn(const std::string& folder, const std::string& program,
                          const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder, program};
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::Run(argv);
}

// Why the comparison cannot run here, or nothing.
std::optional<std::string> SkipReason() {
  if (OnPath("dvipng").empty()) return "dvipng is not installed: nothing to compare with";
  return std::nullopt;
}

#define SKIP_UNLESS_COMPARABLE()                                                                    \
  do {                                                                                              \
    if (ProgramUnderTest().empty()) GTEST_FAIL() << "PREVIEW_PROGRAM_UNDER_TEST names no program"; \
    const std::optional<std::string> why = SkipReason();                                            \
    if (why) GTEST_SKIP() << *why;                                                                  \
  } while (0)

// ---------------------------------------------------------------- reports

// Every match of an extended POSIX expression in the text, each as its
// groups (the whole match first). The C library's matcher: std::regex
// trips a false warning of GCC 12 in the sanitizer build.
std::vector<std::vector<std::string>> AllMatches(const std::string& text, const char* pattern) {
  regex_t re;
  std::vector<std::vector<std::string>> all;
  if (regcomp(&re, pattern, REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad expression " << pattern;
    return all;
  }
  regmatch_t m[5];
  size_t from = 0;
  while (from <= text.size() && regexec(&re, text.c_str() + from, 5, m, from ? REG_NOTBOL : 0) == 0) {
    std::vector<std::string> groups;
    for (const regmatch_t& g : m)
      groups.push_back(g.rm_so < 0 ? "" : text.substr(from + g.rm_so, static_cast<size_t>(g.rm_eo - g.rm_so)));
    all.push_back(groups);
    from += static_cast<size_t>(std::max<regoff_t>(m[0].rm_eo, 1));
  }
  regfree(&re);
  return all;
}

// What a tool takes from one page's report.
struct PageReport {
  long page = 0;
  std::optional<long> depth, height;
};

// How a tool reads standard output.
enum class Reader {
  kNone,         // it reads nothing there
  kSphinx,       // \[\d+ depth=(-?\d+)\], the first match
  kDepthHeight,  // LyX: [N depth=D height=H] for each page
  kOrg,          // Org's newer previews: [N ...depth=D height=H] as each page is done
  kPageNumbers,  // AUCTeX: [N as each page is done
};

std::vector<PageReport> ReadReports(Reader reader, const std::string& out) {
  std::vector<PageReport> pages;
  switch (reader) {
    case Reader::kNone:
      break;
    case Reader::kSphinx:
      for (const auto& m : AllMatches(out, "\\[[0-9]+ depth=(-?[0-9]+)\\]")) {
        pages.push_back({1, std::stol(m[1]), std::nullopt});
        break;
      }
      break;
    case Reader::kDepthHeight:
      for (const auto& m : AllMatches(out, "\\[([0-9]+) depth=(-?[0-9]+) height=(-?[0-9]+)\\]"))
        pages.push_back({std::stol(m[1]), std::stol(m[2]), std::stol(m[3])});
      break;
    case Reader::kOrg:
      for (const auto& m : AllMatches(out, "\\[([0-9]+)[^]]*depth=(-?[0-9]+) height=(-?[0-9]+)\\]"))
        pages.push_back({std::stol(m[1]), std::stol(m[2]), std::stol(m[3])});
      break;
    case Reader::kPageNumbers:
      for (const auto& m : AllMatches(out, "\\[([0-9]+)")) pages.push_back({std::stol(m[1]), {}, {}});
      break;
  }
  return pages;
}

// dvipng reports a page without ink with its unset box (depth 2^31 - 1);
// we report depth 0 and height 1, the 1 x 1 image it is.
bool Unset(const PageReport& r) { return r.depth && std::labs(*r.depth) > (1L << 30); }

// ---------------------------------------------------------------- images

enum class Crop { kInk, kTightpage };

struct Image {
  testutil::RgbaPng png;
  const uint8_t* At(uint32_t x, uint32_t y) const { return &png.rgba[(static_cast<size_t>(y) * png.width + x) * 4]; }
};

Image Load(const std::string& path) {
  const std::string bytes = testutil::ReadFile(path);
  Image image;
  image.png = testutil::DecodeRgbaPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return image;
}

// A pixel as it shows over any background: its colours weighed by its
// alpha, and its alpha.
using Shown = std::array<double, 4>;

Shown ShownAt(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.At(x, y);
  return {p[0] * p[3] / 255.0, p[1] * p[3] / 255.0, p[2] * p[3] / 255.0, p[3] * 1.0};
}

double Distance(const Shown& a, const Shown& b) {
  double d = 0;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

// What an image shows: its background (the pixel it holds most), how much
// ink it holds (each pixel counted by how far it stands from the
// background, 0 to 1), the ink's share in each quarter, and its pure
// colours: those it holds at least four times, and on a thirtieth of its
// inked pixels, that are no blend of the background with a colour
// farther from it.
struct InkSummary {
  Shown background{};
  double ink = 0;
  std::array<double, 4> quarters{};
  std::vector<Shown> pure;
  std::vector<Shown> all;  // every colour it holds
};

InkSummary Summarise(const Image& image) {
  InkSummary s;
  const uint32_t w = image.png.width, h = image.png.height;
  std::map<Shown, size_t> counts;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) ++counts[ShownAt(image, x, y)];
  size_t most = 0;
  for (const auto& [pixel, count] : counts) {
    s.all.push_back(pixel);
    if (count > most) s.background = pixel, most = count;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double weight = Distance(ShownAt(image, x, y), s.background) / 255.0;
      s.ink += weight;
      s.quarters[(y * 2 >= h ? 2 : 0) + (x * 2 >= w ? 1 : 0)] += weight;
    }
  if (s.ink > 0)
    for (double& q : s.quarters) q /= s.ink;
  // A colour of a few fringe pixels is no colour of the snippet's (dvipng
  // blends a glyph's edges over a coloured box with the page's colour).
  size_t inked = 0;
  for (const auto& [pixel, count] : counts)
    if (Distance(pixel, s.background) > 24) inked += count;
  std::vector<Shown> frequent;
  for (const auto& [pixel, count] : counts)
    if (count >= std::max<size_t>(4, inked / 30) && Distance(pixel, s.background) > 24) frequent.push_back(pixel);
  for (const Shown& c : frequent) {
    bool blend = false;
    for (const Shown& d : frequent) {
      const double far = Distance(d, s.background);
      if (far <= Distance(c, s.background)) continue;
      // The point of the line from the background to d nearest to c.
      double t = 0, norm = 0;
      for (int i = 0; i < 4; ++i) {
        t += (c[i] - s.background[i]) * (d[i] - s.background[i]);
        norm += (d[i] - s.background[i]) * (d[i] - s.background[i]);
      }
      t = std::clamp(t / norm, 0.0, 1.0);
      Shown on{};
      for (int i = 0; i < 4; ++i) on[i] = s.background[i] + t * (d[i] - s.background[i]);
      if (Distance(on, c) <= 16) blend = true;
    }
    if (!blend) s.pure.push_back(c);
  }
  return s;
}

// Whether the image holds a colour within `slack` of c.
bool Holds(const InkSummary& s, const Shown& c, double slack) {
  return std::any_of(s.all.begin(), s.all.end(), [&](const Shown& p) { return Distance(p, c) <= slack; });
}

// The same background, about as much ink, every pure colour of each in
// the other, laid out alike. Glyphs are drawn from the same outlines in
// both, but ours are sampled on a finer grid of dots and dvipng's by
// FreeType's own antialiasing, so their edges differ a little: their
// blends are not compared, and where the ink lies only on images large
// enough that a pixel's shift does not move it between quarters.
void ExpectSameColours(const Image& ours, const Image& theirs, const std::string& what) {
  const InkSummary a = Summarise(ours), b = Summarise(theirs);
  static const char* const kChannel[] = {"red", "green", "blue", "alpha"};
  if (ours.png.width * ours.png.height >= 16 && theirs.png.width * theirs.png.height >= 16) {
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.background[c], b.background[c], 2) << what << ": background " << kChannel[c];
  }
  // About as much ink: a fifth either way, and a row and a column of
  // pixels more or less (a box's edge a pixel further out).
  EXPECT_NEAR(a.ink, b.ink, 0.2 * b.ink + theirs.png.width + theirs.png.height) << what << ": ink";
  const auto name = [](const Shown& c) {
    return "(" + std::to_string(std::lround(c[0])) + ", " + std::to_string(std::lround(c[1])) + ", " +
           std::to_string(std::lround(c[2])) + ", " + std::to_string(std::lround(c[3])) + ")";
  };
  // A sliver of the page itself may show beside a box in one and not in
  // the other, as their rules round to pixels.
  const auto page = [](const Shown& c) { return Distance(c, Shown{255, 255, 255, 255}) <= 12; };
  for (const Shown& c : b.pure)
    EXPECT_TRUE(page(c) || Holds(a, c, 12)) << what << ": dvipng's colour " << name(c) << " is missing";
  for (const Shown& c : a.pure)
    EXPECT_TRUE(page(c) || Holds(b, c, 12)) << what << ": our colour " << name(c) << " is not dvipng's";
  if (std::min(ours.png.width, theirs.png.width) < 64 || std::min(ours.png.height, theirs.png.height) < 64) return;
  for (int q = 0; q < 4; ++q) EXPECT_NEAR(a.quarters[q], b.quarters[q], 0.1) << what << ": ink in quarter " << q;
}

// A transparent background without a light fringe: every pixel that is
// not wholly transparent carries the ink's own colour, none the ink
// blended with the background, and (past a few pixels of ink) some are
// wholly transparent.
void ExpectTransparentWithoutHalo(const Image& image, const std::array<int, 3>& ink, const std::string& what) {
  size_t clear = 0, fringe = 0, shown = 0;
  for (uint32_t y = 0; y < image.png.height; ++y)
    for (uint32_t x = 0; x < image.png.width; ++x) {
      const uint8_t* p = image.At(x, y);
      if (p[3] == 0) {
        ++clear;
        continue;
      }
      ++shown;
      for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - ink[c]) > 24) {
          ++fringe;
          break;
        }
    }
  if (static_cast<size_t>(image.png.width) * image.png.height >= 64) {
    EXPECT_GT(clear, 0u) << what << ": no transparent pixel";
  }
  EXPECT_EQ(fringe, 0u) << what << ": " << fringe << " of " << shown << " pixels not wholly transparent are not the ink's colour ("
                        << ink[0] << ", " << ink[1] << ", " << ink[2] << ")";
}

// ---------------------------------------------------------------- callers

struct Call {
  const char* tool;
  std::vector<std::string> args;  // "{dpi}" stands for the resolution, glued or not
  std::string fixture;            // under tests/fixtures/snippets/
  std::string dviName;            // the DVI's name in the tool's folder
  std::vector<std::string> images;  // the files the tool then reads
  Reader reader = Reader::kNone;
  Crop crop = Crop::kInk;
  std::vector<int> dpis = {0};    // 0: the argument list sets no resolution
  bool transparent = false;
  std::optional<std::array<int, 3>> ink = std::nullopt;  // the one ink colour, when the snippet has one
  std::vector<std::string> folders = {};  // made beforehand, as the tool makes them
  int status = 0;                 // dvipng's exit status
};

std::vector<std::string> WithDpi(const std::vector<std::string>& args, int dpi) {
  std::vector<std::string> out;
  for (std::string a : args) {
    const size_t at = a.find("{dpi}");
    if (at != std::string::npos) a.replace(at, 5, std::to_string(dpi));
    out.push_back(a);
  }
  return out;
}

std::string Describe(const Call& call, int dpi) {
  std::string text = std::string(call.tool) + " on " + call.fixture + (dpi ? " at " + std::to_string(dpi) : "") + ":";
  for (const std::string& a : WithDpi(call.args, dpi)) text += " " + a;
  return text;
}

// A folder with the tool's DVI in it, and what the program left there.
struct Outcome {
  testutil::TempDir dir;
  testutil::RunResult run;
  std::set<std::string> files;
};

void RunCall(const Call& call, int dpi, const std::string& program, Outcome& outcome) {
  for (const std::string& f : call.folders) fs::create_directories(outcome.dir.File(f));
  fs::copy_file(Snippet(call.fixture), outcome.dir.File(call.dviName));
  outcome.run = RunIn(outcome.dir.path(), program, WithDpi(call.args, dpi));
  for (const auto& entry : fs::recursive_directory_iterator(outcome.dir.path()))
    if (entry.is_regular_file()) outcome.files.insert(fs::relative(entry.path(), outcome.dir.path()).string());
}

void Compare(const Call& call, int dpi) {
  const std::string what = Describe(call, dpi);
  SCOPED_TRACE(what);
  Outcome ours, theirs;
  RunCall(call, dpi, ProgramUnderTest(), ours);
  RunCall(call, dpi, OnPath("dvipng"), theirs);
  ASSERT_EQ(theirs.run.status, call.status) << "dvipng: " << theirs.run.err;
  EXPECT_EQ(ours.run.status, theirs.run.status) << ours.run.err;
  EXPECT_EQ(ours.files, theirs.files);

  const std::vector<PageReport> ourPages = ReadReports(call.reader, ours.run.out);
  const std::vector<PageReport> theirPages = ReadReports(call.reader, theirs.run.out);
  ASSERT_EQ(ourPages.size(), theirPages.size()) << "ours:\n" << ours.run.out << "\ndvipng's:\n" << theirs.run.out;
  if (call.reader != Reader::kNone) {
    EXPECT_FALSE(theirPages.empty()) << theirs.run.out;
  } else {
    // Page reports, or none (-q), as dvipng gives them; the banner names
    // the program and differs.
    EXPECT_EQ(ours.run.out.find('[') == std::string::npos, theirs.run.out.find('[') == std::string::npos)
        << "ours:\n" << ours.run.out << "\ndvipng's:\n" << theirs.run.out;
  }
  // Tightpage boxes are TeX's own and match to the pixel; an ink crop's
  // rows above and below the baseline follow the glyphs' edges, hinted on
  // our dots and by FreeType's antialiasing in dvipng's.
  const long reportSlack = call.crop == Crop::kTightpage ? 1 : 2;
  for (size_t i = 0; i < ourPages.size(); ++i) {
    const PageReport &a = ourPages[i], &b = theirPages[i];
    EXPECT_EQ(a.page, b.page);
    if (Unset(b) && !Unset(a)) {
      EXPECT_EQ(a.depth, 0) << "page " << a.page << " has no ink";
      if (b.height) {
        EXPECT_EQ(a.height, 1) << "page " << a.page << " has no ink";
      }
      continue;
    }
    if (b.depth) {
      ASSERT_TRUE(a.depth) << "page " << a.page;
      EXPECT_LE(std::labs(*a.depth - *b.depth), reportSlack) << "depth of page " << a.page << ": " << *a.depth
                                                             << ", dvipng " << *b.depth;
    }
    if (b.height) {
      ASSERT_TRUE(a.height) << "page " << a.page;
      EXPECT_LE(std::labs(*a.height - *b.height), reportSlack) << "height of page " << a.page << ": " << *a.height
                                                               << ", dvipng " << *b.height;
    }
  }

  const double sizeSlack = call.crop == Crop::kTightpage ? 1 : 2;
  for (const std::string& name : call.images) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(theirs.files.count(name)) << "dvipng wrote no " << name;
    ASSERT_TRUE(ours.files.count(name)) << "no " << name << " for the tool to read";
    const Image a = Load(ours.dir.File(name)), b = Load(theirs.dir.File(name));
    ASSERT_TRUE(a.png.ok) << a.png.error;
    ASSERT_TRUE(b.png.ok) << b.png.error;
    EXPECT_NEAR(a.png.width, b.png.width, sizeSlack) << "width";
    EXPECT_NEAR(a.png.height, b.png.height, sizeSlack) << "height";
    ExpectSameColours(a, b, name);
    if (call.transparent) {
      if (call.ink) {
        ExpectTransparentWithoutHalo(b, *call.ink, "dvipng's " + name);
        ExpectTransparentWithoutHalo(a, *call.ink, name);
      } else {
        EXPECT_EQ(a.png.colourType == 6 || a.png.transparentEntries > 0,
                  b.png.colourType == 6 || b.png.transparentEntries > 0)
            << "transparency";
      }
    }
  }
}

void CompareAll(const std::vector<Call>& calls) {
  for (const Call& call : calls)
    for (int dpi : call.dpis) Compare(call, dpi);
}

std::vector<std::string> Numbered(const char* pattern, std::vector<int> pages) {
  std::vector<std::string> names;
  char buf[64];
  for (int p : pages) {
    std::snprintf(buf, sizeof buf, pattern, p);
    names.push_back(buf);
  }
  return names;
}

std::vector<int> OneTo(int n) {
  std::vector<int> pages;
  for (int p = 1; p <= n; ++p) pages.push_back(p);
  return pages;
}

const std::array<int, 3> kBlack = {0, 0, 0};
const std::array<int, 3> kRed = {255, 0, 0};

// Sphinx's imgmath: one formula under [active] preview, transparent, its
// depth read from standard output.
TEST(PreviewCallers, Sphinx) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> args = {"-o", "math.png", "-T", "tight", "-z9", "-gamma", "1.5", "-D", "110",
                                         "-bg", "Transparent", "--depth", "math.dvi"};
  std::vector<Call> calls;
  for (const char* snippet : {"p01", "p07", "p13", "p26", "p28", "p29"})
    calls.push_back({"Sphinx", args, std::string("single/") + snippet + ".dvi", "math.dvi", {"math.png"},
                     Reader::kSphinx, Crop::kInk, {0}, true, kBlack});
  calls.push_back({"Sphinx", args, "single/p19.dvi", "math.dvi", {"math.png"}, Reader::kSphinx, Crop::kInk, {0}, true,
                   std::nullopt});
  CompareAll(calls);
}

// matplotlib's usetex: one plain page, transparent, at the figure's
// resolution; it takes the alpha channel as the glyphs' coverage.
TEST(PreviewCallers, Matplotlib) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> args = {"-bg", "Transparent", "-D", "{dpi}", "-T", "tight", "-o", "tex.png",
                                         "tex.dvi"};
  CompareAll({
      {"matplotlib", args, "single/s01.dvi", "tex.dvi", {"tex.png"}, Reader::kNone, Crop::kInk, {96, 120, 150, 300},
       true, kBlack},
      {"matplotlib", args, "single/s18.dvi", "tex.dvi", {"tex.png"}, Reader::kNone, Crop::kInk, {120}, true, kRed},
      {"matplotlib", args, "single/s25.dvi", "tex.dvi", {"tex.png"}, Reader::kNone, Crop::kInk, {150}, true, kBlack},
      {"matplotlib", args, "single/s26.dvi", "tex.dvi", {"tex.png"}, Reader::kNone, Crop::kInk, {300}, true, kBlack},
      {"matplotlib", args, "single/s30.dvi", "tex.dvi", {"tex.png"}, Reader::kNone, Crop::kInk, {96}, true,
       std::nullopt},
  });
}

// matplotlib checks "dvipng -version" for a line "dvipng ... VERSION",
// VERSION at least 1.6.
TEST(PreviewCallers, MatplotlibVersionCheck) {
  const std::string program = ProgramUnderTest();
  ASSERT_FALSE(program.empty()) << "PREVIEW_PROGRAM_UNDER_TEST names no program on PATH";
  const testutil::RunResult r = testutil::Run({program, "-version"});
  EXPECT_EQ(r.status, 0);
  const auto m = AllMatches(r.out, "(^|\n)dvipng( [^\n]*)? ([^ \n]+)");
  ASSERT_FALSE(m.empty()) << r.out;
  const std::string version = m[0][3];
  const size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  const int major = std::atoi(version.c_str()), minor = std::atoi(version.c_str() + dot + 1);
  EXPECT_TRUE(major > 1 || (major == 1 && minor >= 6)) << version;
}

// Org mode: org.el's one formula a file, with and without a transparent
// background; and Org's newer previews, every snippet of one file, read
// as each page is reported.
TEST(PreviewCallers, Org) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> old = {"-D", "{dpi}.0", "-T", "tight", "-o", "org-ltx.png", "org-ltx.dvi"};
  std::vector<std::string> oldClear = old;
  oldClear.insert(oldClear.begin() + 4, {"-bg", "Transparent"});
  const std::vector<std::string> newer = {"--follow", "-D", "134.39999999999998", "-T", "tight", "--depth",
                                          "--height", "-o", "org-ltx-%09d.png", "org-ltx.dvi"};
  std::vector<std::string> newerAt = newer;
  newerAt[2] = "{dpi}.0";
  const std::vector<std::string> pages = Numbered("org-ltx-%09d.png", OneTo(30));
  CompareAll({
      {"Org", oldClear, "single/s08.dvi", "org-ltx.dvi", {"org-ltx.png"}, Reader::kNone, Crop::kInk, {140}, true,
       kBlack},
      {"Org", old, "single/s15.dvi", "org-ltx.dvi", {"org-ltx.png"}, Reader::kNone, Crop::kInk, {120}},
      {"Org", old, "single/s21.dvi", "org-ltx.dvi", {"org-ltx.png"}, Reader::kNone, Crop::kInk, {150}},
      {"Org's newer previews", newer, "tightpage.dvi", "org-ltx.dvi", pages, Reader::kOrg, Crop::kTightpage},
      {"Org's newer previews", newerAt, "plain.dvi", "org-ltx.dvi", pages, Reader::kOrg, Crop::kInk,
       {96, 120, 150, 300}},
      {"Org's newer previews", newerAt, "preview.dvi", "org-ltx.dvi", pages, Reader::kOrg, Crop::kInk, {96, 300}},
  });
}

// AUCTeX's preview-latex: every snippet of one tightpage file, options
// after the file name and glued, its own colours, at each resolution; it
// redoes any snippet whose file is missing, and takes a missing file for a
// snippet -picky dropped.
TEST(PreviewCallers, Auctex) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> args = {"-picky", "-noghostscript", "_region_.dvi", "-o", "_region_.prv/prev%03d.png",
                                         "--bg", "rgb 1.0 1.0 0.9", "--fg", "rgb 0.1 0.1 0.4", "-D{dpi}"};
  CompareAll({
      {"AUCTeX", args, "tightpage.dvi", "_region_.dvi", Numbered("_region_.prv/prev%03d.png", OneTo(30)),
       Reader::kPageNumbers, Crop::kTightpage, {96, 120, 150, 300}, false, std::nullopt, {"_region_.prv"}},
      {"AUCTeX", args, "colour-tightpage.dvi", "_region_.dvi", Numbered("_region_.prv/prev%03d.png", OneTo(5)),
       Reader::kPageNumbers, Crop::kTightpage, {150}, false, std::nullopt, {"_region_.prv"}},
      // A special no previewer knows: -picky leaves that page out, and the
      // run fails; a src: special changes nothing.
      {"AUCTeX", args, "picky.dvi", "_region_.dvi", {"_region_.prv/prev001.png", "_region_.prv/prev003.png"},
       Reader::kPageNumbers, Crop::kTightpage, {120}, false, std::nullopt, {"_region_.prv"}, 1},
  });
}

// LyX's instant preview: some pages of one [active] preview file, depth
// and height read for each (a negative height is an empty image), the
// files named after the DVI.
TEST(PreviewCallers, Lyx) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> args = {"-Ttight", "-depth", "-height", "-D", "{dpi}", "-fg", "rgb 0 0 0",
                                         "-bg", "rgb 1 1 1", "-pp", "4-12,14,30", "lyxpreview.dvi"};
  CompareAll({{"LyX", args, "preview.dvi", "lyxpreview.dvi",
               Numbered("lyxpreview%d.png", {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 30}), Reader::kDepthHeight, Crop::kInk,
               {96, 120, 150, 300}}});
}

// Anki, IPython, SymPy, Zim and texvc: one plain page a file, each with
// its own options and names.
TEST(PreviewCallers, OneFormulaTools) {
  SKIP_UNLESS_COMPARABLE();
  const std::vector<std::string> anki = {"-D", "200", "-T", "tight", "-bg", "Transparent", "tmp.dvi", "-o", "tmp.png"};
  const std::vector<std::string> ipython = {"-T", "tight", "-D", "150", "-z", "9", "-bg", "Transparent",
                                            "-o", "tmp.png", "tmp.dvi", "-fg", "RGB 30 60 200"};
  const std::vector<std::string> sympy = {"-T", "tight", "-z", "9", "--truecolor", "-o", "texput.png", "texput.dvi"};
  const std::vector<std::string> zim = {"-q", "-bg", "Transparent", "-T", "tight", "-o", "equation.png",
                                        "equation.dvi"};
  const std::vector<std::string> texvc = {"-gamma", "1.5", "-D", "120", "-T", "tight", "--strict", "tmp.dvi",
                                          "-o", "0123abcd.png"};
  const std::array<int, 3> ipythonInk = {30, 60, 200};
  CompareAll({
      {"Anki", anki, "single/s11.dvi", "tmp.dvi", {"tmp.png"}, Reader::kNone, Crop::kInk, {0}, true, kBlack},
      {"Anki", anki, "single/s20.dvi", "tmp.dvi", {"tmp.png"}, Reader::kNone, Crop::kInk, {0}, true},
      {"Anki", anki, "single/s23.dvi", "tmp.dvi", {"tmp.png"}, Reader::kNone, Crop::kInk, {0}, true, kBlack},
      {"IPython", ipython, "single/s02.dvi", "tmp.dvi", {"tmp.png"}, Reader::kNone, Crop::kInk, {0}, true,
       ipythonInk},
      {"IPython", ipython, "single/s09.dvi", "tmp.dvi", {"tmp.png"}, Reader::kNone, Crop::kInk, {0}, true,
       ipythonInk},
      {"SymPy", sympy, "single/s04.dvi", "texput.dvi", {"texput.png"}},
      {"SymPy", sympy, "single/s16.dvi", "texput.dvi", {"texput.png"}},
      {"SymPy", sympy, "single/s21.dvi", "texput.dvi", {"texput.png"}},
      {"Zim", zim, "single/s10.dvi", "equation.dvi", {"equation.png"}, Reader::kNone, Crop::kInk, {0}, true, kBlack},
      {"Zim", zim, "single/s24.dvi", "equation.dvi", {"equation.png"}, Reader::kNone, Crop::kInk, {0}, true, kBlack},
      {"texvc", texvc, "single/s05.dvi", "tmp.dvi", {"0123abcd.png"}},
      {"texvc", texvc, "single/s14.dvi", "tmp.dvi", {"0123abcd.png"}},
      {"texvc", texvc, "single/s28.dvi", "tmp.dvi", {"0123abcd.png"}},
      {"texvc", texvc, "lmodern.dvi", "tmp.dvi", {"0123abcd.png"}},
  });
}

// SymPy asks for true colour: RGB or RGBA files from both.
TEST(PreviewCallers, SympyTrueColour) {
  SKIP_UNLESS_COMPARABLE();
  for (const char* snippet : {"single/s04.dvi", "single/s21.dvi"}) {
    SCOPED_TRACE(snippet);
    for (const std::string& program : {ProgramUnderTest(), OnPath("dvipng")}) {
      testutil::TempDir dir;
      fs::copy_file(Snippet(snippet), dir.File("texput.dvi"));
      const testutil::RunResult r =
          RunIn(dir.path(), program, {"-T", "tight", "-z", "9", "--truecolor", "-o", "texput.png", "texput.dvi"});
      ASSERT_EQ(r.status, 0) << program << ": " << r.err;
      const Image image = Load(dir.File("texput.png"));
      ASSERT_TRUE(image.png.ok) << image.png.error;
      EXPECT_TRUE(image.png.colourType == 2 || image.png.colourType == 6) << program << ": colour type "
                                                                          << image.png.colourType;
    }
  }
}

}  // namespace
