// The pagerast command stopped part way: on SIGINT, SIGTERM, SIGHUP and
// SIGPIPE it ends its passes, removes what it made and ends by the same
// signal; killed outright, its passes end with it and its scratch folder
// is all that is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/front_end_tree.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A document long enough that no run of it ends in the time these tests
// take: pages full of cmr10 text, rendered at 300 dpi on one thread.
std::string LongDocument(int pages) {
  testutil::DviBuilder b;
  b.maxHeight = 600 << 16;
  b.maxWidth = 400 << 16;
  b.Define(0, "cmr10");
  for (int page = 1; page <= pages; ++page) {
    b.Bop(page);
    if (page == 1) b.FontDefBytes(243, {0, 0, 655360, 655360, "", "cmr10"}, 1);
    b.Font(0);
    for (int line = 0; line < 50; ++line) {
      b.Push();
      b.Down((line + 1) * (12 << 16));
      for (char c : std::string("Pages that take a while to paint, line after line."))
        b.SetChar(static_cast<unsigned char>(c));
      b.Pop();
    }
    b.Eop();
  }
  return b.Finish();
}

// The processes descended from pid, by their parents in /proc.
std::set<pid_t> Descendants(pid_t root) {
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const testutil::ProcessState process = testutil::StateOf(std::stoi(name));
      if (process.state == 0) continue;
      const int parent = process.parent;
      const pid_t pid = std::stoi(name);
      if (found.count(parent) != 0 && found.insert(pid).second) grew = true;
    }
  }
  found.erase(root);
  return found;
}

// Whether the process still runs (a zombie has ended).
bool Running(pid_t pid) {
  const char state = testutil::StateOf(pid).state;
  return state != 0 && state != 'Z' && state != 'X';
}

// Waits until every process of the set has ended, for at most `seconds`;
// those still running.
std::set<pid_t> StillRunning(const std::set<pid_t>& pids, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::set<pid_t> left = pids;
  for (;;) {
    for (auto it = left.begin(); it != left.end();) it = Running(*it) ? std::next(it) : left.erase(it);
    if (left.empty() || Clock::now() >= until) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class FrontEndSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    fontdesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontdesc_, testutil::FixtureFontDesc());
    fs::create_directories(dir_.File("work"));
    testutil::WriteFile(dir_.File("work/long.dvi"), LongDocument(3000));
    command_ = testutil::MakeFrontEndTree(dir_.File("bin"));
  }

  // Starts the command on long.dvi in work/, with the signals at their
  // defaults but `ignored`, and waits until the passes have written a page.
  pid_t StartRun(int ignored = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
      if (chdir(dir_.File("work").c_str()) != 0) _exit(126);
      setenv("TEXFONTDESC", fontdesc_.c_str(), 1);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(command_.c_str(), "pagerast", "-q", "-r", "300", "-j", "1", "long.dvi", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until && !PageWritten()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pid;
  }

  // A page in the scratch folder: both passes are at work.
  bool PageWritten() {
    for (const auto& e : fs::directory_iterator(dir_.File("work")))
      if (e.path().filename().string().rfind(".pagerast-scratch-", 0) == 0 && fs::exists(e.path() / "page-1.png"))
        return true;
    return false;
  }

  testutil::TempDir dir_;
  std::string fontdesc_;
  std::string command_;
};

TEST_F(FrontEndSignals, AStopSignalEndsThePassesAndLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t run = StartRun();
    ASSERT_TRUE(PageWritten());
    const std::set<pid_t> passes = Descendants(run);
    EXPECT_GE(passes.size(), 2u);
    ASSERT_EQ(kill(run, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(StillRunning(passes, 5), std::set<pid_t>{});
    EXPECT_EQ(testutil::FilesIn(dir_.File("work")), (std::set<std::string>{"long.dvi"}));
  }
}

// A signal ignored by whoever started the command (nohup's SIGHUP) is
// ignored by it and its passes alike.
TEST_F(FrontEndSignals, ASignalIgnoredFromTheStartStaysIgnored) {
  const pid_t run = StartRun(SIGHUP);
  ASSERT_TRUE(PageWritten());
  const std::set<pid_t> passes = Descendants(run);
  ASSERT_EQ(kill(run, SIGHUP), 0);
  for (pid_t pass : passes) kill(pass, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(run, &status, WNOHANG), 0);
  EXPECT_EQ(StillRunning(passes, 0), passes);
  ASSERT_EQ(kill(run, SIGTERM), 0);
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(StillRunning(passes, 5), std::set<pid_t>{});
  EXPECT_EQ(testutil::FilesIn(dir_.File("work")), (std::set<std::string>{"long.dvi"}));
}

TEST_F(FrontEndSignals, KilledOutrightItsPassesEndWithIt) {
  const pid_t run = StartRun();
  ASSERT_TRUE(PageWritten());
  const std::set<pid_t> passes = Descendants(run);
  EXPECT_GE(passes.size(), 2u);
  ASSERT_EQ(kill(run, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_EQ(StillRunning(passes, 5), std::set<pid_t>{});
  // Its scratch folder and its lock file are left, by those names.
  std::set<std::string> left = testutil::FilesIn(dir_.File("work"));
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left.count("long.dvi"), 1u);
  EXPECT_EQ(left.count(".long.pagerast-lock"), 1u);
  size_t scratch = 0;
  for (const std::string& name : left) scratch += name.rfind(".pagerast-scratch-", 0) == 0;
  EXPECT_EQ(scratch, 1u);
}

}  // namespace
