// Both passes refuse to write their binary output to a terminal, with a
// hint how to run them, before they read or write anything else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

struct TerminalRun {
  int status = -1;
  std::string err;
  std::string out;  // what reached the terminal
};

// Runs argv with standard output on a new pseudo-terminal and standard
// input from /dev/null.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv) {
  TerminalRun result;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const char* name = ptsname(master);
  int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  int errPipe[2];
  if (slave < 0 || pipe(errPipe) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(slave);
  close(errPipe[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
  close(master);
  return result;
}

TEST(TerminalOutput, BinaryOutputIsRefusedWithAHint) {
  const std::string one = PAGERAST1_BIN, two = PAGERAST2_BIN;
  const std::string dvi = testutil::Fixture("dvi/rules.dvi");
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  } const cases[] = {
      {{one, dvi},
       one + ": will not write the page stream to a terminal; pipe it to pagerast2: " + one +
           " paper.dvi | pagerast2 > paper.rle\n"},
      {{two},
       two + ": will not write RLE images to a terminal; redirect them (pagerast2 > paper.rle) or pipe them to "
             "pagerast-png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    TerminalRun r = RunOnTerminal(c.argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// -d sends the images to the null device: a terminal on standard output
// is no reason to refuse, and the run goes on to read its (empty) stream.
TEST(TerminalOutput, DiscardedImagesMayHaveATerminal) {
  const std::string two = PAGERAST2_BIN;
  TerminalRun r = RunOnTerminal({two, "-d", "-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, two + ": input file is not version 2\n");
}

}  // namespace
