// pagerast-dvipng's runs as a preview tool sees them: the files it writes
// and their names, the page reports on standard output (each image's size
// as its report says), pages dropped by -picky, the run ended by
// --strict, several files, standard input, --batch, --follow, and
// nothing left behind. The snippets are real latex output with TeX Live's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/png_rgba.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "This is pagerast-dvipng 0.1 (dvipng 1.15's command line)\n";

std::string Snippet(const std::string& name) { return std::string(FIXTURE_DIR) + "/snippets/" + name; }

class PreviewProgram : public ::testing::Test {
 protected:
  // Runs the command in the test's folder with TeX Live's fonts.
  testutil::RunResult RunHere(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && shift && exec \"$@\"", dir_.path(), "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::Run(argv, input, {"TEXFONTDESC"});
  }
  void Copy(const std::string& snippet, const std::string& as) { fs::copy_file(Snippet(snippet), dir_.File(as)); }
  std::set<std::string> Files() { return testutil::FilesIn(dir_.path()); }
  testutil::RgbaPng Png(const std::string& name) {
    const std::string bytes = testutil::ReadFile(dir_.File(name));
    return testutil::DecodeRgbaPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  testutil::TempDir dir_;
};

// picky.dvi: three tightpage snippets, the second with a special nothing
// here understands, the first with a src: special, which is silent.
TEST_F(PreviewProgram, PagesWarningsPickyAndStrict) {
  Copy("picky.dvi", "picky.dvi");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::set<std::string> files;  // besides picky.dvi
  } kCases[] = {
      {{"-D", "100", "picky"}, 0, kBanner + "[1] [2] [3] \n", {"picky1.png", "picky2.png", "picky3.png"}},
      // The page with the warning is not written, and its report says so.
      {{"-picky", "-D100", "picky.dvi"}, 1, kBanner + "[1] [2(page not rendered)] [3] \n",
       {"picky1.png", "picky3.png"}},
      // The pages before the warning are written and reported.
      {{"--strict", "-D", "100", "picky.dvi"}, 1, kBanner + "[1] \n", {"picky1.png"}},
      // One name and several pages: each page in turn, as dvipng does.
      {{"-D", "100", "-o", "one.png", "picky.dvi"}, 0, kBanner + "[1] [2] [3] \n", {"one.png"}},
      // Page 3 alone: page 2's special is not met.
      {{"-D", "100", "-o", "p%03d.png", "-pp", "3", "picky.dvi"}, 0, kBanner + "[3] \n", {"p003.png"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    for (const std::string& f : Files())
      if (f != "picky.dvi") fs::remove(dir_.File(f));
    std::vector<std::string> argv = {PAGERAST_DVIPNG_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testutil::RunResult r = RunHere(argv, "");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::set<std::string> files = c.files;
    files.insert("picky.dvi");
    EXPECT_EQ(Files(), files) << "no other file, no scratch folder left";
    if (std::find(c.args.begin(), c.args.end(), "-pp") != c.args.end()) continue;
    EXPECT_NE(r.err.find("unknown.special here"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("src:"), std::string::npos) << "src: specials are silent: " << r.err;
  }
}

// Every page's report tells its image's size: width, and depth + height.
TEST_F(PreviewProgram, ReportsTellTheImagesSizes) {
  Copy("tightpage.dvi", "t.dvi");
  Copy("preview.dvi", "p.dvi");
  const testutil::RunResult r = RunHere({PAGERAST_DVIPNG_BIN, "-D", "120", "-T", "tight", "--width", "--depth",
                                         "--height", "-o", "%f-%02d.png", "-pp", "1-5", "t.dvi", "p.dvi"},
                                        "");
  ASSERT_EQ(r.status, 0) << r.err;
  // One line of reports for each file, in the order asked (depth, height,
  // width whatever the command line's order).
  size_t at = r.out.find('\n') + 1;
  int files = 0;
  for (const char* base : {"t", "p"}) {
    ++files;
    const size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    for (int page = 1; page <= 5; ++page) {
      const std::string head = "[" + std::to_string(page) + " depth=";
      const size_t p = line.find(head);
      ASSERT_NE(p, std::string::npos) << line;
      long depth = 0, height = 0, width = 0;
      ASSERT_EQ(sscanf(line.c_str() + p + head.size(), "%ld height=%ld width=%ld]", &depth, &height, &width), 3)
          << line;
      char name[32];
      snprintf(name, sizeof name, "%s-%02d.png", base, page);
      const testutil::RgbaPng png = Png(name);
      ASSERT_TRUE(png.ok) << name << ": " << png.error;
      EXPECT_EQ(static_cast<long>(png.width), width) << name;
      EXPECT_EQ(static_cast<long>(png.height), depth + height) << name;
    }
  }
  EXPECT_EQ(files, 2);
}

// Standard input is a file of its own name (stdin%d.png); --batch takes an
// argument list a line, on top of the command line's options, and answers
// each with its reports and "done STATUS".
TEST_F(PreviewProgram, StandardInputAndBatch) {
  const testutil::RunResult in = RunHere({PAGERAST_DVIPNG_BIN, "-D", "100", "-T", "tight", "-"},
                                         testutil::ReadFile(Snippet("single/p01.dvi")));
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, kBanner + "[1] \n");
  EXPECT_TRUE(Files().count("stdin1.png"));

  Copy("single/p01.dvi", "a.dvi");
  Copy("single/p02.dvi", "b.dvi");
  const std::string lines =
      "a.dvi --depth -o a.png\n"
      "'b' -o \"b file.png\"\n"
      "missing.dvi\n"
      "a.dvi -o nowhere/a.png\n";
  const testutil::RunResult batch = RunHere({PAGERAST_DVIPNG_BIN, "-D", "100", "-T", "tight", "--batch"}, lines);
  EXPECT_EQ(batch.status, 0) << batch.err;
  ASSERT_EQ(batch.out.rfind(kBanner, 0), 0u) << batch.out;
  const std::string answers = batch.out.substr(kBanner.size());
  EXPECT_NE(answers.find("[1 depth="), std::string::npos) << answers;
  std::vector<std::string> statuses;
  for (size_t at = 0; (at = answers.find("done ", at)) != std::string::npos; at += 5)
    statuses.push_back(answers.substr(at, 6));
  EXPECT_EQ(statuses, (std::vector<std::string>{"done 0", "done 0", "done 1", "done 1"})) << answers;
  EXPECT_TRUE(Files().count("a.png"));
  EXPECT_TRUE(Files().count("b file.png"));
  EXPECT_NE(batch.err.find("cannot find missing.dvi"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("cannot write into nowhere: no such folder"), std::string::npos) << batch.err;
}

// --follow, as Org runs it while latex still writes the file: the file
// is read once it ends as TeX ends a DVI file, not while half of it is
// there.
TEST_F(PreviewProgram, FollowWaitsForTheWholeFile) {
  const std::string whole = testutil::ReadFile(Snippet("preview.dvi"));
  testutil::WriteFile(dir_.File("grow.dvi"), whole.substr(0, whole.size() / 2));
  std::thread tex([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testutil::WriteFile(dir_.File("grow.dvi"), whole);
  });
  const testutil::RunResult r =
      RunHere({PAGERAST_DVIPNG_BIN, "--follow", "-D", "100", "-T", "tight", "-o", "g%02d.png", "grow.dvi"}, "");
  tex.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[30] \n"), std::string::npos) << r.out;
  EXPECT_TRUE(Files().count("g30.png"));
}

}  // namespace
