// The pagerast command: both passes run for the user, PNG files (or the RLE
// images) where asked, the passes' own files, and nothing left behind when
// a pass fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::RunResult;

const std::string kCommand = PAGERAST_BIN;

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string desc = testutil::FixtureFontDesc();
    fontdesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontdesc_, desc);
    fs::create_directories(dir_.File("work"));
    fs::copy_file(testutil::Fixture("dvi/fonts.dvi"), dir_.File("work/paper.dvi"));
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
};

TEST_F(FrontEnd, OneCommandWritesThePagesAsPng) {
  RunResult r = Shell(kCommand + " paper");  // paper finds paper.dvi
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
    RunResult r = Shell(kCommand + " " + c.options + " paper.dvi");
    ASSERT_EQ(r.status, 0) << r.err;
    // -q leaves the first pass's warnings (the turned page is too high).
    if (c.options.find("-h") == std::string::npos) {
      EXPECT_EQ(r.err, "");
    }
    std::string hand = dir_.File("hand-" + c.folder);
    fs::create_directories(hand);
    if (c.options.find("-h") != std::string::npos) {
      ASSERT_EQ(Shell(std::string(PAGERAST1_BIN) + " -s -h -c paper.dvi | " + PAGERAST2_BIN + " -s -o '" + hand +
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
  RunResult rle = Shell(kCommand + " -q --rle paper.dvi");
  ASSERT_EQ(rle.status, 0) << rle.err;
  RunResult pipe = Shell(std::string(PAGERAST1_BIN) + " -s paper.dvi | " + PAGERAST2_BIN + " -s");
  EXPECT_TRUE(ReadFile(dir_.File("work/paper.rle")) == pipe.out);
}

// -pp, -p and -l choose pages as dvips does; the files are numbered in the
// order written. A choice of no page is an error that leaves nothing.
TEST_F(FrontEnd, PagesAreChosenByNumberOrPosition) {
  fs::create_directories(dir_.File("hand"));
  ByHand("", dir_.File("hand/p"));
  struct Case {
    std::string options;
    std::vector<int> pages;  // of paper.dvi's three, in the order written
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
    RunResult r = Shell(kCommand + " -q " + c.options + " -o " + folder + "/ paper");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Files(dir_.File("work/" + folder)).size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i)
      EXPECT_TRUE(ReadFile(dir_.File("work/" + folder + "/paper-" + std::to_string(i + 1) + ".png")) ==
                  ReadFile(dir_.File("hand/p-" + std::to_string(c.pages[i]) + ".png")))
          << i;
  }
  RunResult none = Shell(kCommand + " -q -pp 9 paper");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "pagerast1: no page of paper.dvi is among the pages asked for\n");
  EXPECT_EQ(Files(dir_.File("work")).count("paper-1.png"), 0u);
}

// Several documents in turn: a failing one is reported and the others are
// still written; the status says that one failed.
TEST_F(FrontEnd, SeveralDocumentsInTurn) {
  fs::copy_file(testutil::Fixture("dvi/rules.dvi"), dir_.File("work/rules.dvi"));
  fs::copy_file(testutil::Fixture("dvi/missing.dvi"), dir_.File("work/missing.dvi"));
  fs::create_directories(dir_.File("work/out"));
  RunResult r = Shell(kCommand + " -q -o out/ paper missing rules.dvi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pagerast1: 1 missing font prevents output (sorry)"), std::string::npos) << r.err;
  std::set<std::string> files = Files(dir_.File("work/out"));
  EXPECT_EQ(files, (std::set<std::string>{"paper-1.png", "paper-2.png", "paper-3.png", "rules-1.png", "rules-2.png"}));
  EXPECT_EQ(Shell(kCommand + " -q -o out/ rules paper").status, 0);
}

// A document the first pass refuses: its messages alone, status 1, and no
// file of the run left anywhere.
TEST_F(FrontEnd, AFailingPassLeavesNothingBehind) {
  fs::copy_file(testutil::Fixture("dvi/missing.dvi"), dir_.File("work/missing.dvi"));
  RunResult r = Shell(kCommand + " -q missing.dvi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pagerast1: no font for pgxnone10"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pagerast2"), std::string::npos) << r.err;
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", "missing.dvi"}));
  // The second pass failing (it has no fonts of its own): no scratch
  // folder or file of the run is left either.
  testutil::WriteFile(dir_.File("rle-only"), "font pk versatec 2 " + std::string(FIXTURE_DIR) + "/pk/%f.%dpk\n");
  RunResult two = testutil::Run({"/bin/sh", "-c", "cd '" + dir_.File("work") + "' && " + kCommand + " -q paper"}, "",
                                {"TEXFONTDESC=" + dir_.File("rle-only")});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("pagerast2: (there are no fonts for the RLE engine!)"), std::string::npos) << two.err;
  // A long document: pass two ends before pass one has written its
  // stream, and pass one's broken pipe is not what the user is told.
  fs::copy_file(testutil::Fixture("dvi/long.dvi"), dir_.File("work/long.dvi"));
  RunResult cut = testutil::Run({"/bin/sh", "-c", "cd '" + dir_.File("work") + "' && " + kCommand + " -q long"}, "",
                                {"TEXFONTDESC=" + dir_.File("rle-only")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("pagerast2: (there are no fonts for the RLE engine!)"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find("killed"), std::string::npos) << cut.err;
  fs::remove(dir_.File("work/long.dvi"));
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi", "missing.dvi"}));
}

TEST_F(FrontEnd, UsageAndErrors) {
  const std::string usage =
      "Usage: pagerast [-r dpi] [-o prefix|dir/] [-p page] [-l page] [-pp pages] [-h] [-c] [-m mag] [-j threads] "
      "[-q] [--rle] file[.dvi] ...\n";
  struct Case {
    std::string args;
    int status;
    std::string err;
  } const cases[] = {
      {"", 1, usage},
      {"-x paper", 1, usage},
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
    RunResult r = Shell(kCommand + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Shell(kCommand + " --version").out, "pagerast 0.1\n");
  EXPECT_EQ(Shell(kCommand + " --help").out.rfind(usage, 0), 0u);
  EXPECT_EQ(Files(dir_.File("work")), (std::set<std::string>{"paper.dvi"}));
}

}  // namespace
