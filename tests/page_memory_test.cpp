// What the second pass holds while it paints does not grow with its
// threads: pages of the tallest size, at any -j, stay within a bound, and
// still write what one thread writes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/build/stream_builder.h"
#include "support/sanitizer.h"
#include "support/testutil.h"

namespace {

const std::string kPass2 = PAGERAST2_BIN;

// Forty pages of the greatest height, each with a rule near its top and
// one near its foot.
std::string TallPages() {
  testutil::StreamHead head;
  head.pageRows = 32000;
  testutil::StreamBuilder s(head);
  for (int page = 1; page <= 40; ++page) s.Rule(31900, 100 + page, 200, 200).Rule(300, 500, 100, 100).EndPage();
  return s.bytes();
}

#ifndef PAGERAST_ASAN
// Peak resident sizes mean little under the address sanitizer's shadow.
struct Measured {
  testutil::RunResult run;
  long peakKiB = -1;  // the largest resident size of the program
};

// Runs argv in a child of a child of this process, so that the peak
// resident size its parent learns is this run's alone.
Measured RunMeasured(const std::vector<std::string>& argv, const std::string& input,
                     const std::vector<std::string>& env) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const testutil::RunResult r = testutil::Run(argv, input, env);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const std::string report = std::to_string(r.status) + " " + std::to_string(usage.ru_maxrss) + "\n" + r.err;
    if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measured m;
  if (sscanf(report.c_str(), "%d %ld", &m.run.status, &m.peakKiB) != 2) return {};
  const size_t newline = report.find('\n');
  if (newline != std::string::npos) m.run.err = report.substr(newline + 1);
  return m;
}

// PNG pages at 150 pixels per inch are the largest a painting thread
// holds (grey values, packed rows, the file): sixty-four threads once held
// a page each. Now the run stays well below 256 MB whatever -j asks for.
TEST(PageMemory, TallPagesOnManyThreadsStayWithinTheBound) {
  const std::string stream = TallPages();
  for (const char* threads : {"15", "64"}) {
    SCOPED_TRACE(threads);
    testutil::TempDir dir;
    const Measured m = RunMeasured({kPass2, "-s", "-x", "2", "-y", "2", "-j", threads, "-o", dir.File("page")}, stream,
                                   {"TEXFONTDESC=/dev/null"});
    ASSERT_EQ(m.run.status, 0) << m.run.err;
    EXPECT_EQ(testutil::FilesIn(dir.path()).size(), 40u);
    EXPECT_LT(m.peakKiB, 200 * 1024);
  }
}
#endif

// However many threads the memory allows, the pages are those of one.
TEST(PageMemory, TallPagesAreTheSameAtEveryThreadCount) {
  const std::string stream = TallPages();
  const std::vector<std::string> env = {"TEXFONTDESC=/dev/null"};
  testutil::TempDir one;
  const auto reference = testutil::Run({kPass2, "-x", "2", "-y", "2", "-j", "1", "-o", one.File("page")}, stream, env);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const auto rleReference = testutil::Run({kPass2, "-s", "-x", "1", "-y", "1", "-j", "1"}, stream, env);
  ASSERT_EQ(rleReference.status, 0) << rleReference.err;
  for (const char* threads : {"3", "64"}) {
    SCOPED_TRACE(threads);
    testutil::TempDir many;
    const auto r = testutil::Run({kPass2, "-x", "2", "-y", "2", "-j", threads, "-o", many.File("page")}, stream, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, reference.err);
    for (int page = 1; page <= 40; ++page) {
      const std::string name = "/page-" + std::to_string(page) + ".png";
      EXPECT_TRUE(testutil::ReadFile(many.path() + name) == testutil::ReadFile(one.path() + name)) << name;
    }
    const auto rle = testutil::Run({kPass2, "-s", "-x", "1", "-y", "1", "-j", threads}, stream, env);
    EXPECT_EQ(rle.status, 0);
    EXPECT_TRUE(rle.out == rleReference.out) << "images differ";
  }
}

}  // namespace
