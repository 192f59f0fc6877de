// The programs as `cmake --install --prefix DIR` puts them anywhere: with
// no variable set they read the configuration installed beside them, in
// share/pagerast under their own prefix, even after the tree is moved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::RunResult;

const std::string kBuildDir = PAGERAST_BUILD_DIR;

// The environment of a user who set nothing: no configuration named, a
// home of their own, nothing made by TeX Live.
const std::vector<std::string> kNothingSet = {"TEXFONTDESC", "PAGERAST_PKPATH", "TEXMFVAR", "TEXMFHOME",
                                              "VARTEXFONTS", "TEXMFCACHE", "MKTEXPK=0"};

class Install : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/imports/lib/tex/fontdesc", F_OK) == 0)
      GTEST_SKIP() << "this system has the built-in default configuration, which wins";
  }

  // Installs the build into DIR/prefix; the prefix's path.
  std::string InstallInto(const std::string& prefix) {
    const std::string path = dir_.File(prefix);
    RunResult r = testutil::Run({PAGERAST_CMAKE, "--install", kBuildDir, "--prefix", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return path;
  }

  // Runs a shell command in DIR as that user.
  RunResult Shell(const std::string& command) {
    std::vector<std::string> env = kNothingSet;
    env.push_back("HOME=" + dir_.File("home"));
    return testutil::Run({"/bin/sh", "-c", "cd '" + dir_.path() + "' && " + command}, "", env);
  }

  testutil::TempDir dir_;
};

TEST_F(Install, EveryPrefixReadsItsOwnConfiguration) {
  const std::string dvi = testutil::Fixture("dvi/fonts.dvi");
  const std::string a = InstallInto("a");
  const std::string b = InstallInto("b/deeper");
  for (const std::string& prefix : {a, b})
    ASSERT_TRUE(std::filesystem::exists(prefix + "/share/pagerast/texlive.fontdesc")) << prefix;

  // b's configuration is made one of the fixtures' fonts: the passes of b
  // name those files, so it is b's own file they read, through the one
  // command and pass by pass.
  testutil::WriteFile(b + "/share/pagerast/texlive.fontdesc", testutil::FixtureFontDesc());
  const std::string fixturePk = std::string(FIXTURE_DIR) + "/pk/cmbx10.360pk";
  RunResult passes = Shell("'" + b + "/bin/pagerast1' -D '" + dvi + "' | '" + b + "/bin/pagerast2' -s > b.rle");
  ASSERT_EQ(passes.status, 0) << passes.err;
  EXPECT_NE(passes.err.find("[cmbx10 scaled 1200 -> " + fixturePk + "]"), std::string::npos) << passes.err;
  RunResult front = Shell("mkdir pages-b && '" + b + "/bin/pagerast' -q -o pages-b/ '" + dvi + "'");
  ASSERT_EQ(front.status, 0) << front.err;
  EXPECT_EQ(front.err, "");
  EXPECT_FALSE(testutil::FilesIn(dir_.File("pages-b")).empty());

  // Moved elsewhere, the tree still finds its own file.
  std::filesystem::rename(dir_.File("b"), dir_.File("moved"));
  const std::string moved = dir_.File("moved/deeper");
  RunResult after = Shell("'" + moved + "/bin/pagerast1' -D '" + dvi + "' | '" + moved + "/bin/pagerast2' -s > m.rle");
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.err.find(fixturePk), std::string::npos) << after.err;
  EXPECT_TRUE(testutil::ReadFile(dir_.File("m.rle")) == testutil::ReadFile(dir_.File("b.rle")));

  // TEXFONTDESC still wins over the installed file.
  testutil::WriteFile(dir_.File("empty.fontdesc"), "");
  RunResult named = Shell("TEXFONTDESC=empty.fontdesc '" + moved + "/bin/pagerast1' '" + dvi + "' > /dev/null");
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("(there are no fonts for the versatec engine!)"), std::string::npos) << named.err;

  // a keeps the shipped TeX Live configuration: the one command renders
  // the document with TeX Live's fonts and no variable set.
  if (testutil::Run({"/bin/sh", "-c", "kpsewhich cmr10.tfm"}).status != 0) GTEST_SKIP() << "TeX Live is not installed";
  RunResult live = Shell("mkdir pages-a && '" + a + "/bin/pagerast' -q -o pages-a/ '" + dvi + "'");
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(live.err.find("font configuration"), std::string::npos) << live.err;
  EXPECT_FALSE(testutil::FilesIn(dir_.File("pages-a")).empty());
}

}  // namespace
