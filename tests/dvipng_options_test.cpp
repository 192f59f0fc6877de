// pagerast-dvipng's command line: every preview tool's own argument list,
// the syntax of one or two dashes, glued values and trailing zeros, and
// the lengths of -T and -O.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/dvipng_lengths.h"
#include "frontend/dvipng_options.h"

namespace frontend {
namespace {

// Every field of the record, one per line, so that a difference shows
// which field it is in.
std::string Describe(const PreviewOptions& o) {
  // The table tests compare two records only through this text, so a field missing here would go
  // unchecked. Fractions print with the stream's six significant digits: 1 / 2.54 shows as
  // 0.393701, and differences beyond that do not count.
  std::ostringstream s;
  s << "files=";
  for (const std::string& f : o.files) s << "[" << f << "]";
  // crop is printed as its number. freetype has three states: unset prints as default, which must
  // stay distinct from a switch turned off.
  s << "\nD=" << o.resolution.pixelsPerInch << " k=" << o.resolution.defaultReduction
    << " Q=" << o.resolution.dotsPerPixel << "\ncrop=" << static_cast<int>(o.crop) << " window=" << o.windowWidth
    << "," << o.windowHeight << " offset=" << o.offsetX << "," << o.offsetY << "\ndepth=" << o.depth
    << " height=" << o.height << " width=" << o.width << " dvinum=" << o.dvinum << " quiet=" << o.quiet
    << "\noutput=" << o.output << " first=" << o.first << " last=" << o.last << " pages=" << o.pages
    << "\npicky=" << o.picky << " strict=" << o.strict
    << " freetype=" << (o.freetype ? (*o.freetype ? "on" : "off") : "default") << " mode=" << o.mode
    << " bdpi=" << o.baseDpi << " makeFonts=" << o.makeFonts << "\nz=" << o.compression
    << " truecolor=" << o.truecolor << " gamma=" << o.gamma << " fg=" << o.foreground << " bg=" << o.background
    << " bd=" << o.borderWidth << "/" << o.borderColour << "\nghostscript=" << o.ghostscript
    << " follow=" << o.follow << " batch=" << o.batch << " version=" << o.version << " help=" << o.help << "\n";
  return s.str();
}

// One command line and the record it should give. expect changes a copy of the defaults instead of
// listing a whole record, so a field that the words should leave alone is checked as well.
struct CommandLineCase {
  // The tool's name in kCallers, a description of the case in kSyntax; it labels the failures.
  const char* caller;
  std::vector<std::string> words;
  std::function<void(PreviewOptions&)> expect;  // the defaults changed as the words should change them
  // A row that leaves this out demands that no warning is given.
  std::vector<std::string> warnings = {};
};

// The argument lists preview tools write, word for word.
const CommandLineCase kCallers[] = {
    {"Sphinx",
     {"-o", "math/abc.png", "-T", "tight", "-z9", "-gamma", "1.5", "-D", "110", "-bg", "Transparent", "--depth",
      "math.dvi"},
     [](PreviewOptions& o) {
       o.output = "math/abc.png";
       o.crop = CropKind::Tight;
       o.compression = 9;
       o.gamma = 1.5;
       o.resolution.pixelsPerInch = 110;
       o.background = "Transparent";
       o.depth = true;
       o.files = {"math.dvi"};
     }},
    {"matplotlib",
     {"-bg", "Transparent", "-D", "100", "-T", "tight", "-o", "/cache/x.png", "/cache/x.dvi"},
     [](PreviewOptions& o) {
       // -D 100 has no line here because 100 is already the default of the Dvipng flavour.
       o.background = "Transparent";
       o.crop = CropKind::Tight;
       o.output = "/cache/x.png";
       o.files = {"/cache/x.dvi"};
     }},
    {"Org", {"-D", "140.0", "-T", "tight", "-bg", "Transparent", "-o", "ltx.png", "ltx.dvi"},
     [](PreviewOptions& o) {
       o.resolution.pixelsPerInch = 140;
       o.crop = CropKind::Tight;
       o.background = "Transparent";
       o.output = "ltx.png";
       o.files = {"ltx.dvi"};
     }},
    {"Org's newer previews",
     {"--follow", "-D", "134.39999999999998", "-T", "tight", "--depth", "--height", "-o", "org-ltx-%09d.png",
      "org-ltx.dvi"},
     [](PreviewOptions& o) {
       o.follow = true;
       // The resolution comes out whole: 134.39999999999998 must give 134.
       o.resolution.pixelsPerInch = 134;
       o.crop = CropKind::Tight;
       o.depth = o.height = true;
       o.output = "org-ltx-%09d.png";
       o.files = {"org-ltx.dvi"};
     }},
    {"AUCTeX",
     {"-picky", "-noghostscript", "_region_.dvi", "-o", "_region_.prv/tmp/prev%03d.png", "--bg",
      "rgb 1.0 1.0 0.9", "--fg", "rgb 0.0 0.0 0.0", "-D120"},
     [](PreviewOptions& o) {
       o.picky = true;
       // The "no" form clears the field and takes no value, so the next word is the file.
       o.ghostscript = false;
       o.files = {"_region_.dvi"};
       o.output = "_region_.prv/tmp/prev%03d.png";
       // A colour with spaces arrives as one word and is kept as text, not turned into numbers.
       o.background = "rgb 1.0 1.0 0.9";
       o.foreground = "rgb 0.0 0.0 0.0";
       o.resolution.pixelsPerInch = 120;
     }},
    {"LyX",
     {"-Ttight", "-depth", "-height", "-D", "115", "-fg", "rgb 0 0 0", "-bg", "rgb 1 1 1", "-pp", "4-12,14",
      "lyxpreview.dvi"},
     [](PreviewOptions& o) {
       o.crop = CropKind::Tight;
       o.depth = o.height = true;
       o.resolution.pixelsPerInch = 115;
       o.foreground = "rgb 0 0 0";
       o.background = "rgb 1 1 1";
       // -pp has to be told from -p: read as -p with the glued value p, it would leave 4-12,14 to
       // be taken as a file.
       o.pages = "4-12,14";
       o.files = {"lyxpreview.dvi"};
     }},
    {"Anki", {"-D", "200", "-T", "tight", "-bg", "Transparent", "tmp.dvi", "-o", "tmp.png"},
     [](PreviewOptions& o) {
       o.resolution.pixelsPerInch = 200;
       o.crop = CropKind::Tight;
       o.background = "Transparent";
       o.files = {"tmp.dvi"};
       o.output = "tmp.png";
     }},
    {"IPython",
     {"-T", "tight", "-D", "150", "-z", "9", "-bg", "Transparent", "-o", "/tmp/x/tmp.png", "/tmp/x/tmp.dvi", "-fg",
      "RGB 255 0 0"},
     [](PreviewOptions& o) {
       o.crop = CropKind::Tight;
       o.resolution.pixelsPerInch = 150;
       o.compression = 9;
       o.background = "Transparent";
       o.output = "/tmp/x/tmp.png";
       o.files = {"/tmp/x/tmp.dvi"};
       o.foreground = "RGB 255 0 0";
     }},
    {"SymPy", {"-T", "tight", "-z", "9", "--truecolor", "-o", "texput.png", "texput.dvi"},
     [](PreviewOptions& o) {
       o.crop = CropKind::Tight;
       o.compression = 9;
       o.truecolor = true;
       o.output = "texput.png";
       o.files = {"texput.dvi"};
     }},
    {"Zim", {"-q", "-bg", "Transparent", "-T", "tight", "-o", "eq.png", "eq.dvi"},
     [](PreviewOptions& o) {
       o.quiet = true;
       o.background = "Transparent";
       o.crop = CropKind::Tight;
       o.output = "eq.png";
       o.files = {"eq.dvi"};
     }},
    {"texvc", {"-gamma", "1.5", "-D", "120", "-T", "tight", "--strict", "/tmp/t1.dvi", "-o", "/tmp/final.png"},
     [](PreviewOptions& o) {
       o.gamma = 1.5;
       o.resolution.pixelsPerInch = 120;
       o.crop = CropKind::Tight;
       o.strict = true;
       o.files = {"/tmp/t1.dvi"};
       o.output = "/tmp/final.png";
     }},
};

// got and want start from the same defaults; the reader changes one and the row changes the other,
// so their texts agree only when the words did what the row says and nothing more.
TEST(DvipngCommandLine, EveryCallersArgumentListReadsAsMeant) {
  for (const CommandLineCase& c : kCallers) {
    PreviewOptions got = DefaultPreviewOptions(PreviewFlavour::Dvipng);
    std::vector<std::string> warnings;
    std::string reason;
    // A refusal does not stop the loop, so one run shows each caller that fails.
    EXPECT_TRUE(ReadPreviewCommandLine(c.words, PreviewFlavour::Dvipng, got, warnings, reason))
        << c.caller << ": " << reason;
    PreviewOptions want = DefaultPreviewOptions(PreviewFlavour::Dvipng);
    c.expect(want);
    EXPECT_EQ(Describe(got), Describe(want)) << c.caller;
    EXPECT_EQ(warnings, c.warnings) << c.caller;
  }
}

// The syntax itself: dashes, glued values, a trailing 0, files anywhere,
// .dvi added, unknown options warned of and passed over.
const CommandLineCase kSyntax[] = {
    {"defaults", {"x"}, [](PreviewOptions& o) { o.files = {"x.dvi"}; }},
    {"two dashes or one",
     {"--D", "90", "--Ttight", "-dvinum", "--q", "--picky", "x.dvi"},
     [](PreviewOptions& o) {
       o.resolution.pixelsPerInch = 90;
       o.crop = CropKind::Tight;
       // -dvinum is not -D with the value vinum: case counts in option names.
       o.dvinum = o.quiet = o.picky = true;
       o.files = {"x.dvi"};
     }},
    {"glued values",
     {"-bgTransparent", "-fgblack", "-z0", "-Q3", "-oout%d.png", "-p=2", "-l7", "-pp1-3", "-gamma2", "-bd3",
      "-bdpi600", "-modeljfour", "-T2in,1cm", "-O0.5in,3mm", "a"},
     [](PreviewOptions& o) {
       // The longest option name has to win when a value is glued on: -bdpi600 is -bdpi with 600
       // and not -bd with pi600, and -pp1-3 is not -p with p1-3.
       o.background = "Transparent";
       o.foreground = "black";
       o.compression = 0;
       o.resolution.dotsPerPixel = 3;
       o.output = "out%d.png";
       // The = is no separator and stays in the value, which is possible because first is text and
       // not a number.
       o.first = "=2";
       o.last = "7";
       o.pages = "1-3";
       o.gamma = 2;
       o.borderWidth = 3;
       o.baseDpi = 600;
       o.mode = "ljfour";
       // A pair of lengths after -T selects the window crop. Lengths are stored in inches: 1cm is
       // 1 / 2.54, about 0.394, and 3mm is 3 / 25.4, about 0.118.
       o.crop = CropKind::Window;
       o.windowWidth = 2;
       o.windowHeight = 1 / 2.54;
       o.offsetX = 0.5;
       o.offsetY = 3 / 25.4;
       o.files = {"a.dvi"};
     }},
    {"a trailing 0 turns a switch off, the last word wins",
     {"--depth", "--depth0", "--height0", "-width", "--freetype0", "-noghostscript0", "-q0", "--truecolor0", "f"},
     [](PreviewOptions& o) {
       // --depth0 takes back the --depth before it, while -width has no such word after it and
       // stays on. -noghostscript0 undoes the "no" form, so ghostscript keeps its default.
       o.width = true;
       // An explicit off, which Describe prints differently from the unset default.
       o.freetype = false;
       o.files = {"f.dvi"};
     }},
    {"files before, between and after options; -- ends options",
     {"a.dvi", "-D", "72", "b", "--", "-c", "d.dvi"},
     [](PreviewOptions& o) {
       o.resolution.pixelsPerInch = 72;
       // After -- the word -c is a file and gets .dvi, as b does. a.dvi and d.dvi already end in
       // it and stay as they are. The files keep the order of the words.
       o.files = {"a.dvi", "b.dvi", "-c.dvi", "d.dvi"};
     }},
    {"standard input", {"-", "-q"}, [](PreviewOptions& o) {
       // A lone dash is a file name, not an option, and gets no .dvi.
       o.files = {"-"};
       o.quiet = true;
     }},
    {"unknown options warn and the run goes on",
     {"-x", "--frobnicate", "-depthy", "-freetype1", "-D", "80", "x"},
     [](PreviewOptions& o) {
       // An unknown option uses up only its own word, so the -D 80 after these four is still read.
       // -freetype1 is one of them because a trailing 0 is understood on a switch but a trailing 1
       // is not.
       o.resolution.pixelsPerInch = 80;
       o.files = {"x.dvi"};
     },
     {"unknown option -x", "unknown option --frobnicate", "unknown option -depthy", "unknown option -freetype1"}},
    {"fonts, border colour, batch, version",
     {"--freetype", "-M", "-bd", "rgb 1 0 0", "--batch", "-version", "--nogs"},
     [](PreviewOptions& o) {
       o.freetype = true;
       o.makeFonts = false;
       // -bd takes a width or a colour: the 3 of -bd3 goes to borderWidth, this text to
       // borderColour.
       o.borderColour = "rgb 1 0 0";
       // No file is named in this case, and reading must succeed all the same.
       o.batch = o.version = true;
       o.ghostscript = false;
     }},
    {"dvipng's own switches that change nothing here", {"--png", "--palette", "-v", "--nogssafer", "--norawps", "x"},
     [](PreviewOptions& o) { o.files = {"x.dvi"}; }},
    {"a length with no unit is inches, with a warning",
     {"-T", "1,2in", "x"},
     [](PreviewOptions& o) {
       // Only the 1 lacks a unit, so a single warning comes, with -T: in front to say which option
       // held the length.
       o.crop = CropKind::Window;
       o.windowWidth = 1;
       o.windowHeight = 2;
       o.files = {"x.dvi"};
     },
     {"-T: length \"1\" has no unit of in, cm, mm, pt, bp, pc, dd, cc, sp; taken as inches"}},
};

TEST(DvipngCommandLine, SyntaxOfDashesValuesZerosAndFiles) {
  for (const CommandLineCase& c : kSyntax) {
    PreviewOptions got = DefaultPreviewOptions(PreviewFlavour::Dvipng);
    std::vector<std::string> warnings;
    std::string reason;
    EXPECT_TRUE(ReadPreviewCommandLine(c.words, PreviewFlavour::Dvipng, got, warnings, reason))
        << c.caller << ": " << reason;
    PreviewOptions want = DefaultPreviewOptions(PreviewFlavour::Dvipng);
    c.expect(want);
    EXPECT_EQ(Describe(got), Describe(want)) << c.caller;
    EXPECT_EQ(warnings, c.warnings) << c.caller;
  }
}

// A refusal returns false and puts one sentence in reason, naming the option with the dashes it
// was written with.
TEST(DvipngCommandLine, ValuesThatCannotBeReadAreOneLineReasons) {
  const struct {
    std::vector<std::string> words;
    // The wording tells which step failed: loose has no comma and so is no pair, in,1in is a pair
    // whose first half has no number, and 0in,1in reads well but has no width. Some limits are
    // tested just outside: -Q 9 against 1 to 8, -z10 against 0 to 9.
    const char* reason;
  } kCases[] = {
      {{"x", "-D"}, "option -D wants a value"},
      {{"x", "--gamma"}, "option --gamma wants a value"},
      {{"-Dabc", "x"}, "-D wants a positive number of pixels per inch, not \"abc\""},
      {{"-D", "0", "x"}, "-D wants a positive number of pixels per inch, not \"0\""},
      {{"-Q", "9", "x"}, "-Q wants a whole number of dots per pixel from 1 to 8, not \"9\""},
      {{"-z10", "x"}, "-z wants a compression level from 0 to 9, not \"10\""},
      {{"-T", "loose", "x"},
       "-T wants tight, bbox or a width and height: \"loose\" is not a pair of lengths (two joined by a comma: "
       "3.2in,-1cm)"},
      {{"-T", "0in,1in", "x"}, "-T 0in,1in: the width and height must be more than 0"},
      {{"-T", "in,1in", "x"},
       "-T wants tight, bbox or a width and height: \"in\" is not a length (a number and a unit: in, cm, mm, pt, "
       "bp, pc, dd, cc, sp)"},
      {{"-O", "1in", "x"},
       "-O wants the origin's place in the image: \"1in\" is not a pair of lengths (two joined by a comma: "
       "3.2in,-1cm)"},
      {{"--gamma", "-1", "x"}, "--gamma wants a positive number, not \"-1\""},
      {{"--gamma", "1.2.3", "x"}, "--gamma wants a positive number, not \"1.2.3\""},
      {{"--mode", "lj;rm", "x"}, "--mode wants a METAFONT mode (letters, digits and _), not \"lj;rm\""},
      {{"--bdpi", "0", "x"}, "--bdpi wants the mode's resolution, a whole number from 1 to 10000, not \"0\""},
      {{"-bd", "99999", "x"}, "-bd wants a border of at most 1000 pixels, not \"99999\""},
      {{"--gif", "x"}, "--gif: GIF images are not written; leave it out for PNG files"},
  };
  for (const auto& c : kCases) {
    PreviewOptions o = DefaultPreviewOptions(PreviewFlavour::Dvipng);
    std::vector<std::string> warnings;
    std::string reason;
    // Only the result and the reason are checked; what a refused line leaves in o is not.
    EXPECT_FALSE(ReadPreviewCommandLine(c.words, PreviewFlavour::Dvipng, o, warnings, reason)) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(DvipngCommandLine, PagerastsFlavourHasItsOwnDefaultsAndRefusesUnknownOptions) {
  PreviewOptions o = DefaultPreviewOptions(PreviewFlavour::Pagerast);
  EXPECT_EQ(o.resolution.pixelsPerInch, 60);
  EXPECT_EQ(o.resolution.defaultReduction, 5);
  EXPECT_EQ(o.crop, CropKind::Page);
  std::vector<std::string> warnings;
  std::string reason;
  EXPECT_TRUE(ReadPreviewCommandLine({"-Ttight", "--depth", "paper"}, PreviewFlavour::Pagerast, o, warnings, reason));
  EXPECT_EQ(o.crop, CropKind::Tight);
  EXPECT_TRUE(o.depth);
  EXPECT_EQ(o.files, std::vector<std::string>{"paper.dvi"});
  // The word that only brings a warning under Dvipng is a refusal here. It goes to reason and not
  // to warnings, which must be empty after both reads.
  EXPECT_FALSE(ReadPreviewCommandLine({"--frobnicate", "paper"}, PreviewFlavour::Pagerast, o, warnings, reason));
  EXPECT_EQ(reason, "unknown option --frobnicate");
  EXPECT_TRUE(warnings.empty());

  PreviewOptions d = DefaultPreviewOptions(PreviewFlavour::Dvipng);
  EXPECT_EQ(d.resolution.pixelsPerInch, 100);
  EXPECT_EQ(d.resolution.defaultReduction, 4);
  EXPECT_EQ(d.crop, CropKind::Bbox);
}

TEST(DvipngLengths, EveryUnitInInches) {
  const struct {
    const char* text;
    // The expected values follow from 72.27 pt to the inch: a pc is 12 pt, so 6.0225 x 12 = 72.27;
    // 1157 dd are 1238 pt; a cc is 12 dd; a pt is 65536 sp, so 72.27 x 65536 = 4736286.72. Digits
    // on one side of the point are enough, as in +.5in and 7.in.
    double inches;
  } kCases[] = {
      {"1in", 1},          {"2.54cm", 1},       {"25.4mm", 1},    {"72.27pt", 1},  {"72bp", 1},
      {"6.0225pc", 1},     {"1157dd", 1238 / 72.27},             {"1cc", 12 * 1238.0 / 1157 / 72.27},
      {"4736286.72sp", 1}, {"-3.2in", -3.2},    {"+.5in", 0.5},   {"7.in", 7},
  };
  for (const auto& c : kCases) {
    double inches = 0;
    std::string warning, reason;
    ASSERT_TRUE(ReadLengthInches(c.text, inches, warning, reason)) << c.text << ": " << reason;
    // Near, not equal, because the unit conversions are not exact in floating point.
    EXPECT_NEAR(inches, c.inches, 1e-9) << c.text;
    EXPECT_EQ(warning, "") << c.text;
  }
  // The first five hold no digit. 2000000in is well formed and is refused for its size.
  for (const char* bad : {"", "in", "-", ".", "-.cm", "2000000in"}) {
    double inches = 0;
    std::string warning, reason;
    EXPECT_FALSE(ReadLengthInches(bad, inches, warning, reason)) << bad;
  }
  double inches = 0;
  std::string warning, reason;
  // A number with an unknown unit is accepted as inches with a warning, while a unit with no
  // number is refused.
  EXPECT_TRUE(ReadLengthInches("2furlongs", inches, warning, reason));
  EXPECT_EQ(inches, 2);
  EXPECT_EQ(warning, "length \"2furlongs\" has no unit of in, cm, mm, pt, bp, pc, dd, cc, sp; taken as inches");
}

}  // namespace
}  // namespace frontend
