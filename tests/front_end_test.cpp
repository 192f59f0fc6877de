// The pagerast command: both passes run for the user, PNG files (or the RLE
// images) where asked, the passes' own files, and nothing left behind when
// a pass fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/front_end_tree.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::RunResult;

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string desc = testutil::FixtureFontDesc();
    fontdesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontdesc_, desc);
    fs::create_directories(dir_.File("work"));
    fs::copy_file(testutil::Fixture("dvi/fonts.dvi"), dir_.File("work/paper.dvi"));
    command_ = testutil::MakeFrontEndTree(dir_.File("bin"));
  }

  // Runs a shell command in work/ with the fixtures' fonts.
  RunResult Shell(const std::string& command) {
    return testutil::Run({"/bin/sh", "-c", "cd '" + dir_.File("work") + "' && " + command}, "",
                         {"TEXFONTDESC=" + fontdesc_});
  }

  // The files of a folder, by name.
  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  // What the two passes make of paper.dvi by hand, as PNG files prefix-N.png.
  void ByHand(const std::string& pass2Options, const std::string& prefix) {
    RunResult r = Shell(std::string(PAGERAST1_BIN) + " -s paper.dvi | " + PAGERAST2_BIN + " -s " + pass2Options +
                        " -o '" + prefix + "'");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  testutil::TempDir dir_;
  std::string fontdesc_;
  std::string command_;  // the command, with its passes beside it
};

TEST_F(FrontEnd, OneCommandWritesThePagesAsPng) {
  RunResult r = Shell(command_ + " paper");  // paper finds paper.dvi
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("pagerast: wrote 3 page(s) as paper-N.png\n"), std::string::npos) << r.err;
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", "paper-1.png", "paper-2.png", "paper-3.png"}));
  fs::create_directories(dir_.File("hand"));
  ByHand("", dir_.File("hand/p"));
  for (int p = 1; p <= 3; ++p)
    EXPECT_TRUE(ReadFile(dir_.File("work/paper-" + std::to_string(p) + ".png")) ==
                ReadFile(dir_.File("hand/p-" + std::to_string(p) + ".png")))
        << p;
}

// Figures are drawn beside the document; --noghostscript (and
// -noghostscript, as AUCTeX writes it) hands pass two -G: the EPS figures
// are warned of and left out, the pictures drawn, the same files as the
// passes make by hand.
TEST_F(FrontEnd, FiguresAndNoGhostscript) {
  for (const char* file : {"figure-page.dvi", "box.eps", "photo.png", "photo.jpg"})
    fs::copy_file(testutil::Fixture(std::string("figures/") + file), dir_.File(std::string("work/") + file));
  fs::create_directories(dir_.File("hand"));
  RunResult one = Shell(std::string(PAGERAST1_BIN) + " -s figure-page.dvi | " + PAGERAST2_BIN + " -s -G -o '" +
                        dir_.File("hand/p") + "'");
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* option : {"--noghostscript", "-noghostscript"}) {
    SCOPED_TRACE(option);
    RunResult r = Shell(command_ + " -q " + option + " figure-page");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("box.eps\" not drawn: PostScript figures are not drawn without Ghostscript"),
              std::string::npos)
        << r.err;
    for (int p = 1; p <= 4; ++p)
      EXPECT_TRUE(ReadFile(dir_.File("work/figure-page-" + std::to_string(p) + ".png")) ==
                  ReadFile(dir_.File("hand/p-" + std::to_string(p) + ".png")))
          << p;
  }
}

TEST_F(FrontEnd, ResolutionFolderPrefixAndRle) {
  struct Case {
    std::string options;
    std::string pass2;  // the same pages by hand
    std::string folder, prefix;
  } const cases[] = {
      {"-q -r 300 -o out/", "-x 1 -y 1", "out", "paper"},
      {"-q -r 150 -o out2", "-x 2 -y 2", "out2", "paper"},  // an existing folder
      {"-q -h -c -o out3/landscape", "", "out3", "landscape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::create_directories(dir_.File("work/" + c.folder));
    RunResult r = Shell(command_ + " " + c.options + " paper.dvi");
    ASSERT_EQ(r.status, 0) << r.err;
    // -q leaves the first pass's warnings (the turned page is too high).
    if (c.options.find("-h") == std::string::npos) {
      EXPECT_EQ(r.err, "");
    }
    std::string hand = dir_.File("hand-" + c.folder);
    fs::create_directories(hand);
    if (c.options.find("-h") != std::string::npos) {
      ASSERT_EQ(Shell(std::string(PAGERAST1_BIN) + " -s -e -h -c paper.dvi | " + PAGERAST2_BIN + " -s -o '" + hand +
                      "/p'")
                    .status,
                0);
    } else {
      ByHand(c.pass2, hand + "/p");
    }
    EXPECT_EQ(Files(dir_.File("work/" + c.folder)).size(), 3u);
    for (int p = 1; p <= 3; ++p)
      EXPECT_TRUE(ReadFile(dir_.File("work/" + c.folder + "/" + c.prefix + "-" + std::to_string(p) + ".png")) ==
                  ReadFile(hand + "/p-" + std::to_string(p) + ".png"))
          << p;
  }
  RunResult rle = Shell(command_ + " -q --rle paper.dvi");
  ASSERT_EQ(rle.status, 0) << rle.err;
  RunResult pipe = Shell(std::string(PAGERAST1_BIN) + " -s paper.dvi | " + PAGERAST2_BIN + " -s");
  EXPECT_TRUE(ReadFile(dir_.File("work/paper.rle")) == pipe.out);
}

// -pp, -p and -l choose pages as dvips does; each file is named by its
// page's place in the document, whatever was chosen. A choice of no page
// is an error that leaves nothing.
TEST_F(FrontEnd, PagesAreChosenByNumberOrPositionAndNamedByPlace) {
  fs::create_directories(dir_.File("hand"));
  ByHand("", dir_.File("hand/p"));
  struct Case {
    std::string options;
    std::set<int> places;  // of paper.dvi's three
  } const cases[] = {
      {"-pp 3,1", {1, 3}},
      {"-p 2", {2, 3}},
      {"-p =1 -l 2", {1, 2}},
      {"-pp =3", {3}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string folder = "sel" + std::to_string(run++);
    fs::create_directories(dir_.File("work/" + folder));
    RunResult r = Shell(command_ + " -q " + c.options + " -o " + folder + "/ paper");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected;
    for (int place : c.places) expected.insert("paper-" + std::to_string(place) + ".png");
    ASSERT_EQ(Files(dir_.File("work/" + folder)), expected);
    for (int place : c.places)
      EXPECT_TRUE(ReadFile(dir_.File("work/" + folder + "/paper-" + std::to_string(place) + ".png")) ==
                  ReadFile(dir_.File("hand/p-" + std::to_string(place) + ".png")))
          << place;
    fs::remove_all(dir_.File("work/" + folder));
  }
  // The page at place 7 of a longer document, alone.
  fs::copy_file(testutil::Fixture("dvi/long.dvi"), dir_.File("work/long.dvi"));
  RunResult seventh = Shell(command_ + " -pp 7 long.dvi");
  ASSERT_EQ(seventh.status, 0) << seventh.err;
  EXPECT_NE(seventh.err.find("pagerast: wrote 1 page(s) as long-N.png\n"), std::string::npos) << seventh.err;
  EXPECT_TRUE(fs::exists(dir_.File("work/long-7.png")));
  EXPECT_FALSE(fs::exists(dir_.File("work/long-1.png")));
  fs::remove(dir_.File("work/long.dvi"));
  fs::remove(dir_.File("work/long-7.png"));

  RunResult none = Shell(command_ + " -q -pp 9 paper");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "pagerast1: no page of paper.dvi is among the pages asked for\n");
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
}

// Several documents in turn: a failing one is reported and the others are
// still written; the status says that one failed.
TEST_F(FrontEnd, SeveralDocumentsInTurn) {
  fs::copy_file(testutil::Fixture("dvi/rules.dvi"), dir_.File("work/rules.dvi"));
  fs::copy_file(testutil::Fixture("dvi/missing.dvi"), dir_.File("work/missing.dvi"));
  fs::create_directories(dir_.File("work/out"));
  RunResult r = Shell(command_ + " -q -o out/ paper missing rules.dvi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pagerast1: 1 missing font prevents output (sorry)"), std::string::npos) << r.err;
  std::set<std::string> files = Files(dir_.File("work/out"));
  EXPECT_EQ(files, (std::set<std::string>{"paper-1.png", "paper-2.png", "paper-3.png", "rules-1.png", "rules-2.png"}));
  EXPECT_EQ(Shell(command_ + " -q -o out/ rules paper").status, 0);
}

// A document the first pass refuses: its messages alone, status 1, and no
// file of the run left anywhere.
TEST_F(FrontEnd, AFailingPassLeavesNothingBehind) {
  fs::copy_file(testutil::Fixture("dvi/missing.dvi"), dir_.File("work/missing.dvi"));
  RunResult r = Shell(command_ + " -q missing.dvi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pagerast1: no font for pgxnone10"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pagerast2"), std::string::npos) << r.err;
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", "missing.dvi"}));
  // The second pass failing (it has no fonts of its own): no scratch
  // folder or file of the run is left either.
  testutil::WriteFile(dir_.File("rle-only"), "font pk versatec 2 " + std::string(FIXTURE_DIR) + "/pk/%f.%dpk\n");
  RunResult two = testutil::Run({"/bin/sh", "-c", "cd '" + dir_.File("work") + "' && " + command_ + " -q paper"}, "",
                                {"TEXFONTDESC=" + dir_.File("rle-only")});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("pagerast2: (there are no fonts for the RLE engine!)"), std::string::npos) << two.err;
  // A long document: pass two ends before pass one has written its
  // stream, and pass one's broken pipe is not what the user is told.
  fs::copy_file(testutil::Fixture("dvi/long.dvi"), dir_.File("work/long.dvi"));
  RunResult cut = testutil::Run({"/bin/sh", "-c", "cd '" + dir_.File("work") + "' && " + command_ + " -q long"}, "",
                                {"TEXFONTDESC=" + dir_.File("rle-only")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("pagerast2: (there are no fonts for the RLE engine!)"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find("killed"), std::string::npos) << cut.err;
  fs::remove(dir_.File("work/long.dvi"));
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", "missing.dvi"}));
}

// The passes' own -L and -S, once they have them: a file is named by its
// page's place even where \count0 says otherwise, and the specials that
// change nothing on the image (LaTeX's header= and papersize=) are passed
// over silently.
TEST_F(FrontEnd, PlacesAndSpecialsFromThePassesThemselves) {
  testutil::DviBuilder b;
  b.maxHeight = 100 << 16;
  b.maxWidth = 100 << 16;
  for (int32_t count : {10, 20, 30}) {
    b.Bop(count);
    b.Special("header=x.ps");
    b.Special("papersize=8.5in,11in");
    b.Down(50 << 16);
    b.PutRule(2 << 16, count << 16);
    b.Eop();
  }
  testutil::WriteFile(dir_.File("work/counted.dvi"), b.Finish());
  RunResult r = Shell(command_ + " -q -pp =2,=3 counted");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Files(dir_.File("work")),
            (std::set<std::string>{"paper.dvi", "counted.dvi", "counted-2.png", "counted-3.png"}));
}

// A file that cannot be moved into place: the pages before it are
// written, and one line says which.
TEST_F(FrontEnd, AMoveThatFailsSaysWhichPagesWereWritten) {
  struct Case {
    std::string blocked;  // a folder where this page's file would go
    std::set<std::string> written;
    std::string err;
  } const cases[] = {
      {"paper-2.png", {"paper-1.png"}, "pagerast: cannot write paper-2.png: Is a directory (pages written: 1)\n"},
      {"paper-1.png", {}, "pagerast: cannot write paper-1.png: Is a directory (no page written)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    fs::create_directories(dir_.File("work/" + c.blocked + "/inside"));
    RunResult r = Shell(command_ + " -q paper");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    std::set<std::string> expected = c.written;
    expected.insert({"paper.dvi", c.blocked});
    EXPECT_EQ(Files(dir_.File("work")), expected);
    fs::remove_all(dir_.File("work/" + c.blocked));
    for (const std::string& name : c.written) fs::remove(dir_.File("work/" + name));
  }
}

// While one run writes a document's names, another that would write the
// same ones is refused and writes nothing; other names are free.
TEST_F(FrontEnd, OneRunAtATimeWritesTheSameNames) {
  const std::string lockFile = dir_.File("work/.paper.pagerast-lock");
  const int held = open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult refused = Shell(command_ + " -q paper");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pagerast: another pagerast run is writing paper-N.png now (it holds .paper.pagerast-lock)\n");
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", ".paper.pagerast-lock"}));
  fs::create_directories(dir_.File("work/out"));
  RunResult folder = Shell(command_ + " -q -o out/ paper");
  EXPECT_EQ(folder.status, 0) << folder.err;
  RunResult other = Shell(command_ + " -q -o other paper");
  EXPECT_EQ(other.status, 0) << other.err;
  close(held);
  RunResult after = Shell(command_ + " -q paper");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_FALSE(fs::exists(lockFile));  // the last run to hold it removed it
  EXPECT_EQ(Files(dir_.File("work")),
            (std::set<std::string>{"paper.dvi", "out", "paper-1.png", "paper-2.png", "paper-3.png", "other-1.png",
                                   "other-2.png", "other-3.png"}));
  EXPECT_EQ(Files(dir_.File("work/out")), (std::set<std::string>{"paper-1.png", "paper-2.png", "paper-3.png"}));
}

TEST_F(FrontEnd, UsageAndErrors) {
  const std::string usage =
      "Usage: pagerast [-r dpi | -D ppi [-Q k]] [-o prefix|dir/] [-p page] [-l page] [-pp pages] [-h [--upright]] [-c] "
      "[-m mag] [-j threads] [-q] [-v] [--mode mode] [--bdpi dpi] [-fg colour] [-bg colour] [--gamma g] [--rle] "
      "[--noghostscript] [-T tight|bbox|W,H] [-O x,y] [--depth] [--height] [--width] [--dvinum] [--picky] [--strict] "
      "file[.dvi] ...\n";
  struct Case {
    std::string args;
    int status;
    std::string err;
  } const cases[] = {
      {"", 1, usage},
      {"-x paper", 1, "pagerast: unknown option -x\n" + usage},
      {"-qz paper", 1, "pagerast: unknown option -z\n" + usage},
      {"--bogus paper", 1, "pagerast: unknown option --bogus\n" + usage},
      {"--bogus=3 paper", 1, "pagerast: unknown option --bogus\n" + usage},
      {"--rle=3 paper", 1, "pagerast: option --rle takes no value\n" + usage},
      {"-R paper", 1, "pagerast: unknown option -R\n" + usage},
      {"paper -o", 1, "pagerast: option -o wants a value\n" + usage},
      {"paper -pp", 1, "pagerast: option -pp wants a value\n" + usage},
      {"-o prefix paper paper", 1,
       "pagerast: -o prefix names the files of one document; give a folder (ending in /) for several\n"},
      {"-r 100 paper", 1, "pagerast: -r 100: the resolutions are 60, 150 and 300 pixels per inch\n"},
      {"nosuch", 1, "pagerast: cannot find nosuch\n"},
      {"-j 0 paper", 1, "pagerast: -j wants a number of threads from 1 to 64, not \"0\"\n"},
      {"-j -3 paper", 1, "pagerast: -j wants a number of threads from 1 to 64, not \"-3\"\n"},
      {"-j 65 paper", 1, "pagerast: -j wants a number of threads from 1 to 64, not \"65\"\n"},
      {"-j 99999999999999999999 paper", 1,
       "pagerast: -j wants a number of threads from 1 to 64, not \"99999999999999999999\"\n"},
      {"-o nowhere/ paper", 1, "pagerast: cannot write into nowhere: no such folder\n"},
      {"--version", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = Shell(command_ + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Shell(command_ + " --version").out, "pagerast 0.1\n");
  EXPECT_EQ(Shell(command_ + " --help").out.rfind(usage, 0), 0u);
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
}

// What a run says: the passes' progress, the font list only with -v, and
// with -q only warnings.
TEST_F(FrontEnd, ProgressAndTheFontListOnlyWhenAsked) {
  struct Case {
    std::string options;
    std::string err;
  } const cases[] = {
      {"", "[1] [2] [3]\n...\npagerast: wrote 3 page(s) as paper-N.png\n"},
      {"-q", ""},
      {"-q -v", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = Shell(command_ + " " + c.options + " paper");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  RunResult verbose = Shell(command_ + " -v paper");
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  ASSERT_EQ(verbose.err.rfind("[1] [2] [3]\n[fonts:\n", 0), 0u) << verbose.err;
  EXPECT_NE(verbose.err.find("]\n...\npagerast: wrote 3 page(s) as paper-N.png\n"), std::string::npos) << verbose.err;
}

// -o as a prefix, a pattern with the page's place, or the one file of a
// one-page run; names that begin with a dot are names like any other.
TEST_F(FrontEnd, OutputNamesPatternsAndExactNames) {
  fs::create_directories(dir_.File("hand"));
  ByHand("", dir_.File("hand/p"));
  fs::copy_file(dir_.File("work/paper.dvi"), dir_.File("work/.paper.dvi"));
  struct Case {
    std::string args;
    std::map<std::string, int> files;  // name in out/: the place of its page
    std::string said;                  // the last line without -q
  } const cases[] = {
      {"-o out/page%d.png paper", {{"page1.png", 1}, {"page2.png", 2}, {"page3.png", 3}},
       "wrote 3 page(s) as out/page%d.png"},
      {"-o out/p%03d.png -pp 2,3 paper", {{"p002.png", 2}, {"p003.png", 3}}, "wrote 2 page(s) as out/p%03d.png"},
      {"-o 'out/a%%b-%01d' -pp =1 paper", {{"a%b-1", 1}}, "wrote 1 page(s) as out/a%%b-%01d"},
      {"-o out/one.png -pp =2 paper", {{"one.png", 2}}, "wrote out/one.png"},
      {"-o out/50%%.png -pp =3 paper", {{"50%.png", 3}}, "wrote out/50%.png"},
      {"-o out/x.png.d paper", {{"x.png.d-1.png", 1}, {"x.png.d-2.png", 2}, {"x.png.d-3.png", 3}},
       "wrote 3 page(s) as out/x.png.d-N.png"},
      {"-o out/ .paper.dvi", {{".paper-1.png", 1}, {".paper-2.png", 2}, {".paper-3.png", 3}},
       "wrote 3 page(s) as out/.paper-N.png"},
      {"-o out/.copy -pp 1 paper", {{".copy-1.png", 1}}, "wrote 1 page(s) as out/.copy-N.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(dir_.File("work/out"));
    fs::create_directories(dir_.File("work/out"));
    RunResult r = Shell(command_ + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\npagerast: " + c.said + "\n"), std::string::npos) << r.err;
    std::set<std::string> names;
    for (const auto& [name, place] : c.files) {
      names.insert(name);
      EXPECT_TRUE(ReadFile(dir_.File("work/out/" + name)) ==
                  ReadFile(dir_.File("hand/p-" + std::to_string(place) + ".png")))
          << name;
    }
    EXPECT_EQ(Files(dir_.File("work/out")), names);
  }
  // The RLE images: one file, under a prefix or an exact name, dot or not.
  RunResult pipe = Shell(std::string(PAGERAST1_BIN) + " -s paper.dvi | " + PAGERAST2_BIN + " -s");
  for (const std::string name : {".copy", "copy.rle"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_.File("work/out"));
    fs::create_directories(dir_.File("work/out"));
    RunResult r = Shell(command_ + " --rle -o out/" + name + " .paper.dvi");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = name == "copy.rle" ? name : name + ".rle";
    EXPECT_NE(r.err.find("\npagerast: wrote out/" + file + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(Files(dir_.File("work/out")), (std::set<std::string>{file}));
    EXPECT_TRUE(ReadFile(dir_.File("work/out/" + file)) == pipe.out);
  }
  fs::remove(dir_.File("work/.paper.dvi"));
  fs::remove_all(dir_.File("work/out"));

  // Names that cannot be made are refused in one line, and nothing is written.
  struct Refusal {
    std::string args;
    std::string err;
  } const refusals[] = {
      {"-o x.png paper",
       "pagerast: -o x.png names one file, but 3 pages were rendered; put %d in the name for the page's place\n"},
      {"-o 'p%s.png' paper", "pagerast: -o p%s.png: %s is none of %d, %0Nd (N from 1 to 9) and %%\n"},
      {"-o 'p%5d.png' paper", "pagerast: -o p%5d.png: %5d is none of %d, %0Nd (N from 1 to 9) and %%\n"},
      {"-o 'p%010d.png' paper", "pagerast: -o p%010d.png: %010 is none of %d, %0Nd (N from 1 to 9) and %%\n"},
      {"-o 'p%' paper", "pagerast: -o p%: % is none of %d, %0Nd (N from 1 to 9) and %%\n"},
      {"--rle -o 'p%d.rle' paper",
       "pagerast: -o p%d.rle: the RLE images of a document go into one file; leave out the page's place\n"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.args);
    RunResult r = Shell(command_ + " -q " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
  }
}

// A document from standard input or a pipe: copied for the first pass,
// which seeks, and named stdin unless -o names it.
TEST_F(FrontEnd, DocumentsFromStandardInputAndPipes) {
  fs::create_directories(dir_.File("hand"));
  ByHand("", dir_.File("hand/p"));
  struct Case {
    std::string command;  // for bash, in work/
    std::string prefix;
  } const cases[] = {
      {"cat paper.dvi | @ -", "stdin"},
      {"cat paper.dvi | @ /dev/stdin", "stdin"},
      {"@ <(cat paper.dvi)", "stdin"},
      {"@ - < paper.dvi", "stdin"},
      {"cat paper.dvi | @ -o piped -", "piped"},
      {"mkfifo fifo.dvi && { timeout 30 sh -c 'cat paper.dvi > fifo.dvi' & @ fifo; }; rm fifo.dvi", "fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string command = c.command;
    for (size_t at; (at = command.find('@')) != std::string::npos;) command.replace(at, 1, command_ + " -q");
    RunResult r = testutil::Run({"/bin/bash", "-c", "cd '" + dir_.File("work") + "' && " + command}, "",
                                {"TEXFONTDESC=" + fontdesc_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int p = 1; p <= 3; ++p) {
      const std::string name = c.prefix + "-" + std::to_string(p) + ".png";
      EXPECT_TRUE(ReadFile(dir_.File("work/" + name)) == ReadFile(dir_.File("hand/p-" + std::to_string(p) + ".png")))
          << name;
      fs::remove(dir_.File("work/" + name));
    }
    EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
  }
  // What is not a DVI file is pass one's to refuse; a pipe that does not
  // end stops at the bound; a terminal is not waited on.
  RunResult text = Shell("echo hello | " + command_ + " -q -");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("pagerast1: "), std::string::npos) << text.err;
  RunResult endless = Shell("head -c 300000000 /dev/zero 2>/dev/null | " + command_ + " -q -");
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err, "pagerast: standard input holds more than 256 MB, more than a DVI file pagerast reads\n");
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
}

}  // namespace
