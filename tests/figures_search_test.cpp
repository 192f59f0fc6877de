// Finding a figure's file: beside the DVI file, then TeX Live's pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures/figure_search.h"
#include "support/testutil.h"

namespace {

TEST(FigureSearch, LooksBesideTheDviFileAndRefusesDangerousNames) {
  testutil::TempDir dir;
  for (const char* name : {"fig.eps", "-x.eps", "`zcat x`", "$(touch y).eps"}) testutil::WriteFile(dir.File(name), "%!");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  testutil::WriteFile(dir.File("sub/inner.png"), "x");
  ASSERT_EQ(mkdir(dir.File("folder.eps").c_str(), 0700), 0);
  struct Case {
    std::string name, folder;
    std::string path;    // "" when not found
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"fig.eps", dir.path(), dir.File("fig.eps"), ""},
      {"fig.eps", dir.path() + "/", dir.File("fig.eps"), ""},
      {"sub/inner.png", dir.path(), dir.File("sub/inner.png"), ""},
      {dir.File("fig.eps"), "/nonexistent", dir.File("fig.eps"), ""},
      // Not a document's name, but a shell's: only beside the DVI file.
      {"$(touch y).eps", dir.path(), dir.File("$(touch y).eps"), ""},
      {"-x.eps", dir.path(), "", "starts with '-'"},
      {"`zcat x`", dir.path(), "", "is a command"},
      {"", dir.path(), "", "no file name"},
      {"a\nb.eps", dir.path(), "", "control character"},
      {"missing.eps", dir.path(), "", "cannot find the figure file missing.eps"},
      {"folder.eps", dir.path(), "", "not a regular file"},
  };
  for (const Case& c : cases) {
    std::string path, reason;
    EXPECT_EQ(figures::FindFigureFile(c.name, c.folder, path, reason), !c.path.empty()) << c.name << ": " << reason;
    if (!c.path.empty()) {
      EXPECT_EQ(path, c.path) << c.name;
    }
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
  struct stat st {};
  EXPECT_NE(stat(dir.File("y").c_str(), &st), 0);
}

TEST(FigureSearch, GivesAPathThatIsNeverAnOption) {
  // The working folder's file is named "./NAME".
  std::string path, reason;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("w.eps"), "%!");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const bool found = figures::FindFigureFile("w.eps", "", path, reason);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(found) << reason;
  EXPECT_EQ(path, "./w.eps");
}

// TeX Live reads TEXPICTS when its search first looks for a picture, so
// the search runs in a fresh copy of the test program.
void SearchTexPicts(const std::string& pictures, const std::string& elsewhere) {
  setenv("TEXPICTS", pictures.c_str(), 1);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"in-texpicts.eps", true},
      {"sub/deeper.eps", true},
      {"odd$name.eps", false},  // there, but no name for TeX Live
      {"$TEXPICTS/in-texpicts.eps", false},
      {"~/in-texpicts.eps", false},
      {"nothing-of-this-name.eps", false},
  };
  int wrong = 0;
  for (const Case& c : cases) {
    std::string path, reason;
    const bool found = figures::FindFigureFile(c.name, elsewhere, path, reason);
    if (found != c.found || (found && path != pictures + "/" + c.name)) {
      fprintf(stderr, "%s: %s%s\n", c.name, found ? "found " : "", found ? path.c_str() : reason.c_str());
      ++wrong;
    }
  }
  exit(wrong);
}

TEST(FigureSearch, AsksTexLiveForPlainNamesOnly) {
  if (system("kpsewhich dvips.def >/dev/null 2>&1") != 0) GTEST_SKIP() << "TeX Live is not installed";
  testutil::TempDir pictures, elsewhere;
  testutil::WriteFile(pictures.File("in-texpicts.eps"), "%!");
  testutil::WriteFile(pictures.File("odd$name.eps"), "%!");
  ASSERT_EQ(mkdir(pictures.File("sub").c_str(), 0700), 0);
  testutil::WriteFile(pictures.File("sub/deeper.eps"), "%!");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SearchTexPicts(pictures.path(), elsewhere.path()), testing::ExitedWithCode(0), "");

  EXPECT_TRUE(figures::IsPlainFigureName("sub/fig-1.2_a+b@x y.eps"));
  for (const char* odd : {"-a", "a$b", "~a", "a{b,c}", "a!!", "a;b", "a:b", "`a`", ""})
    EXPECT_FALSE(figures::IsPlainFigureName(odd)) << odd;
}

}  // namespace
