// Child programs in their own process group, and PostScript figures drawn
// by Ghostscript.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "figures/child_process.h"
#include "figures/postscript_figure.h"
#include "support/testutil.h"

namespace {

using figures::ChildOutcome;
using figures::ChildRequest;
using figures::PostScriptOutcome;
using figures::PostScriptRequest;
using figures::Raster;

// Whether any process of the group led by pid is still running (not
// counting those ended and not yet reaped by whoever adopted them).
bool GroupAlive(pid_t pid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return kill(-pid, 0) == 0 || errno == EPERM;
  bool alive = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string stat;
    try {
      stat = testutil::ReadFile(std::string("/proc/") + entry->d_name + "/stat");
    } catch (const std::exception&) {
      continue;  // it has just ended
    }
    // pid (comm) state ppid pgrp ...: the fields after the command's name.
    const size_t close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3 && group == pid &&
        state != 'Z' && state != 'X')
      alive = true;
  }
  closedir(proc);
  return alive;
}

pid_t LeaderFrom(const std::string& output) { return static_cast<pid_t>(strtol(output.c_str(), nullptr, 10)); }

TEST(ChildProcess, EndsTheWholeGroup) {
  struct Case {
    const char* what;
    const char* script;  // prints its own process number first
    unsigned seconds;
    size_t outputLimit;
    ChildOutcome outcome;
  };
  const Case cases[] = {
      {"the time runs out", "echo $$; sleep 30 & wait", 1, 1000, ChildOutcome::kTooSlow},
      {"too much output", "echo $$; sleep 30 & yes", 30, 100000, ChildOutcome::kTooMuchOutput},
      {"done, with a process left behind", "echo $$; sleep 30 >/dev/null 2>&1 &", 30, 1000,
       ChildOutcome::kFinished},
  };
  for (const Case& c : cases) {
    ChildRequest request;
    request.argv = {"sh", "-c", c.script};
    request.seconds = c.seconds;
    request.outputLimit = c.outputLimit;
    const figures::ChildResult result = figures::RunChild(request);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    const pid_t leader = LeaderFrom(result.output);
    ASSERT_GT(leader, 1) << c.what << ": " << result.output.substr(0, 40);
    EXPECT_FALSE(GroupAlive(leader)) << c.what;
    EXPECT_LE(result.output.size(), c.outputLimit) << c.what;
  }
}

TEST(ChildProcess, KeepsTheStartOfItsMessagesAndItsStatus) {
  ChildRequest request;
  request.argv = {"sh", "-c", "printf 'out'; printf 'first line\\nsecond\\n' >&2; head -c 100000 /dev/zero >&2; exit 3"};
  request.seconds = 30;
  request.outputLimit = 1000;
  request.errorsKept = 20;
  const figures::ChildResult result = figures::RunChild(request);
  ASSERT_EQ(result.outcome, ChildOutcome::kFinished);
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 3);
  EXPECT_EQ(result.output, "out");
  EXPECT_EQ(result.errors, std::string("first line\nsecond\n\0\0", 20));
}

TEST(ChildProcess, SaysWhenTheProgramIsMissing) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("not-executable"), "#!/bin/sh\n");
  for (const std::string& program : {std::string("pagerast-no-such-program"), dir.File("missing"),
                                     dir.File("not-executable"), dir.path()}) {
    ChildRequest request;
    request.argv = {program};
    request.seconds = 5;
    EXPECT_EQ(figures::RunChild(request).outcome, ChildOutcome::kNotFound) << program;
    EXPECT_EQ(figures::FindProgram(program), "") << program;
  }
  EXPECT_NE(figures::FindProgram("sh"), "");
}

// The EPS fixture: a box of 72 by 36 bp at (100, 200), ink in its part 18
// to 54 bp across and 9 to 27 bp up.
PostScriptRequest BoxRequest(const std::string& path, int width, int height) {
  PostScriptRequest r;
  r.path = path;
  r.llx = 100, r.lly = 200, r.urx = 172, r.ury = 236;
  r.width = width;
  r.height = height;
  r.seconds = 30;
  return r;
}

struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when there is none
};

InkBox InkOf(const Raster& r) {
  InkBox box;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      if (r.rgba[(static_cast<size_t>(y) * r.width + x) * 4 + 3] < 128) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (box.top < 0) box.top = y;
      box.bottom = y;
    }
  return box;
}

bool HaveGhostscript() { return !figures::FindProgram("gs").empty(); }

TEST(PostScriptFigure, InkLandsWhereTheBoxSays) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{72, 36}, Case{144, 72}, Case{100, 50}, Case{300, 40}}) {
    Raster r;
    std::string error;
    ASSERT_EQ(figures::DrawPostScript(BoxRequest(testutil::Fixture("figures/box.eps"), c.width, c.height), r, error),
              PostScriptOutcome::kDrawn)
        << error;
    ASSERT_EQ(r.width, c.width);
    ASSERT_EQ(r.height, c.height);
    const double sx = c.width / 72.0, sy = c.height / 36.0;
    const InkBox ink = InkOf(r);
    // Its edges: 18 and 54 bp across, 9 and 27 bp down from the top.
    EXPECT_NEAR(ink.left, 18 * sx, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(ink.right + 1, 54 * sx, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(ink.top, 9 * sy, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(ink.bottom + 1, 27 * sy, 1) << c.width << "x" << c.height;
    // Black ink, and nothing painted outside it.
    const uint8_t* centre = r.rgba.data() + (static_cast<size_t>(c.height / 2) * c.width + c.width / 2) * 4;
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 0);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(r.rgba[3], 0);
  }
}

// Names a shell would act on, or a program take for an option, reach
// Ghostscript only as its file.
TEST(PostScriptFigure, HandsTheNameOnlyAsTheFile) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  testutil::TempDir dir;
  const std::string eps = testutil::ReadFile(testutil::Fixture("figures/box.eps"));
  // Ghostscript reads a file whose name holds "%" (its own devices are
  // named so) as no file at all: it fails, and runs nothing.
  struct Name {
    const char* name;
    bool drawn;
  };
  const Name names[] = {{"-x.eps", true},        {"$(touch y).eps", true}, {"`touch y`.eps", true},
                        {"a;touch y.eps", true}, {"%pipe%touch y", false}};
  for (const Name& n : names) testutil::WriteFile(dir.File(n.name), eps);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const Name& n : names)
    for (const std::string& path : {std::string(n.name), dir.File(n.name)}) {
      Raster r;
      std::string error;
      EXPECT_EQ(figures::DrawPostScript(BoxRequest(path, 72, 36), r, error),
                n.drawn ? PostScriptOutcome::kDrawn : PostScriptOutcome::kFailed)
          << path << ": " << error;
      if (n.drawn) {
        EXPECT_EQ(InkOf(r).left, 18) << path;
      }
    }
  ASSERT_EQ(chdir(cwd), 0);
  struct stat st {};
  EXPECT_NE(stat(dir.File("y").c_str(), &st), 0);
  EXPECT_NE(stat("y", &st), 0);
}

TEST(PostScriptFigure, GivesGhostscriptTheFileAfterDoubleDash) {
  testutil::TempDir dir;
  // A stand-in for Ghostscript that writes down its arguments, one a line.
  const std::string fake = dir.File("fake-gs");
  testutil::WriteFile(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\nexit 1\n");
  ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
  struct Case {
    std::string path, given;
  };
  const Case cases[] = {
      {"-x.eps", "./-x.eps"},
      {"$(touch y).eps", "./$(touch y).eps"},
      {"%pipe%ls", "./%pipe%ls"},
      {"/abs/-fig.eps", "/abs/-fig.eps"},
  };
  for (const Case& c : cases) {
    PostScriptRequest request = BoxRequest(c.path, 144, 72);
    request.program = fake;
    Raster r;
    std::string error;
    EXPECT_EQ(figures::DrawPostScript(request, r, error), PostScriptOutcome::kFailed) << c.path;
    const std::string args = testutil::ReadFile(fake + ".args");
    EXPECT_EQ(args,
              "-dSAFER\n-dBATCH\n-dNOPAUSE\n-dQUIET\n-sstdout=%stderr\n-sDEVICE=pngalpha\n"
              "-r144.000000x144.000000\n-g144x72\n-dTextAlphaBits=4\n-dGraphicsAlphaBits=4\n-sOutputFile=-\n-c\n"
              "<</Install {-100.000000 -200.000000 translate}>> setpagedevice\n--\n" +
                  c.given + "\n")
        << c.path;
  }
  struct stat st {};
  EXPECT_NE(stat("y", &st), 0);
}

TEST(PostScriptFigure, FailsWithAReason) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("broken.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnosuchoperator\n");
  struct Case {
    const char* what;
    PostScriptRequest request;
    PostScriptOutcome outcome;
    const char* error;
  };
  PostScriptRequest missing = BoxRequest(testutil::Fixture("figures/box.eps"), 10, 10);
  missing.program = "pagerast-no-such-gs";
  PostScriptRequest loop = BoxRequest(testutil::Fixture("figures/loop.eps"), 10, 10);
  loop.llx = 0, loop.lly = 0, loop.urx = 10, loop.ury = 10;
  loop.seconds = 1;
  PostScriptRequest broken = loop;
  broken.path = dir.File("broken.eps");
  broken.seconds = 30;
  PostScriptRequest empty = BoxRequest(testutil::Fixture("figures/box.eps"), 10, 10);
  empty.urx = empty.llx;
  PostScriptRequest huge = BoxRequest(testutil::Fixture("figures/box.eps"), 60000, 60000);
  PostScriptRequest absent = BoxRequest(dir.File("absent.eps"), 10, 10);
  const std::vector<Case> cases = {
      {"Ghostscript missing", missing, PostScriptOutcome::kNoGhostscript, "Ghostscript (pagerast-no-such-gs) is not installed"},
      {"a figure that loops", loop, PostScriptOutcome::kTooSlow, "did not finish within 1 seconds"},
      {"a PostScript error", broken, PostScriptOutcome::kFailed, "Ghostscript failed"},
      {"an empty box", empty, PostScriptOutcome::kFailed, "box is empty"},
      {"a raster beyond the budget", huge, PostScriptOutcome::kFailed, "more than a figure may have"},
      {"no file", absent, PostScriptOutcome::kFailed, "Ghostscript failed"},
  };
  for (const Case& c : cases) {
    if (c.outcome != PostScriptOutcome::kNoGhostscript && c.outcome != PostScriptOutcome::kFailed &&
        !HaveGhostscript())
      continue;
    if (std::string(c.error) == "Ghostscript failed" && !HaveGhostscript()) continue;
    Raster r;
    std::string error;
    EXPECT_EQ(figures::DrawPostScript(c.request, r, error), c.outcome) << c.what << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(r.rgba.empty()) << c.what;
  }
}

}  // namespace
