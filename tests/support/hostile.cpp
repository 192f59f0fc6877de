// Running the programs under a deadline and a processor limit, with their peak memory.
#include "support/hostile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace hostile {

namespace {

// The monotonic clock keeps a deadline valid when the system time is changed.
long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Spawns argv[0], which must be a path since posix_spawn does not search PATH, collects standard
// error until it closes or the deadline passes, then reaps the child. Throws when the child cannot
// be started.
Outcome Run(const std::vector<std::string>& argv, const std::string& inputPath,
            const std::vector<std::string>& env, int seconds) {
  // Leaks are not what these runs judge: a fatal exit leaves memory behind.
  const char* asan = getenv("ASAN_OPTIONS");
  // The caller's own options stay, and detect_leaks=0 comes last so that it overrides an earlier
  // setting.
  std::vector<std::string> changes = {std::string("ASAN_OPTIONS=")
                                          .append(asan != nullptr ? std::string(asan) + ":" : "")
                                          .append("detect_leaks=0")};
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> envStrings = testutil::ChildEnvironment(changes);
  std::vector<char*> envp = testutil::CStrings(envStrings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = testutil::CStrings(args);

  int errPipe[2];
  // O_CLOEXEC closes the child's copies of both ends at exec; the duplicate on descriptor 2 does
  // not carry the flag and stays open.
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.empty() ? "/dev/null" : inputPath.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this write end is open, the read below would never see the end of the output, and a run
  // would last until its deadline.
  close(errPipe[1]);
  if (rc != 0) {
    close(errPipe[0]);
    throw std::runtime_error("cannot run " + argv[0] + ": " + strerror(rc));
  }
  // The child's processor time is bound by the deadline as well: a run
  // that used it up dies of SIGXCPU, which Judge reports.
  const rlimit cpu = {static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds)};
  prlimit(pid, RLIMIT_CPU, &cpu, nullptr);

  Outcome result;
  const long deadline = NowMs() + 1000L * seconds;
  char buf[16384];
  for (;;) {
    long left = deadline - NowMs();
    if (left <= 0) {
      // Only the kill happens here; the wait loop below still reaps the child and takes its memory
      // figure.
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd p = {errPipe[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t r = read(errPipe[0], buf, sizeof buf);
    if (r <= 0) break;
    // A program that floods its standard error is cut off, not stored.
    if (result.err.size() < (1u << 20)) result.err.append(buf, static_cast<size_t>(r));
  }
  close(errPipe[0]);
  int status = 0;
  rusage usage{};
  // Standard error closes just before the exit; the wait is short, and a
  // child that closed it early is still bound by the deadline.
  for (;;) {
    // wait4 gives the resource usage of this child alone, and WNOHANG lets the loop keep watching
    // the deadline.
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    if (!result.timedOut && NowMs() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
    }
    usleep(1000);
  }
  // Just one of the two is set; the other keeps its default, -1 for status or 0 for signal, so
  // Judge must test signal before status.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

// The order of the tests matters: a run killed at the deadline also carries SIGKILL, and a
// sanitizer report can end in an abort or an exit status, so both are checked before signal and
// status.
std::string Judge(const Outcome& o, long maxRssKb) {
  std::string what;
  if (o.timedOut) {
    what = "did not finish in time";
  } else if (o.err.find("ERROR: AddressSanitizer") != std::string::npos ||
             o.err.find("runtime error:") != std::string::npos ||
             o.err.find("ERROR: LeakSanitizer") != std::string::npos) {
    what = "sanitizer report";
  } else if (o.signal == SIGABRT) {
    if (CountOf(o.err, "panic: ") != 1) what = "abort without exactly one panic line";
  } else if (o.signal != 0) {
    what = std::string("killed by signal ") + strsignal(o.signal);
  } else if (o.status != 0 && o.status != 1) {
    what = "exit status " + std::to_string(o.status);
  } else if (o.status == 1 && o.err.empty()) {
    what = "exit status 1 without a diagnostic";
  }
  // Memory is judged only if nothing else was wrong. Both figures are in KiB: a peak of 1572864 is
  // reported as 1536 MiB.
  if (what.empty() && o.maxRssKb > maxRssKb)
    what = "peak memory " + std::to_string(o.maxRssKb / 1024) + " MiB";
  if (what.empty()) return what;
  std::string tail = o.err.size() > 600 ? o.err.substr(o.err.size() - 600) : o.err;
  return what + "; standard error ends:\n" + tail;
}


namespace {

// Indexed by the value of Kind, so the order must match the enum. StreamFor also builds the names
// of the .desc files from it.
const char* const kNames[] = {"dvi", "stream", "pk", "gf", "pxl", "tfm", "config", "vf"};

std::string FixtureDir() { return FIXTURE_DIR; }

void Write(const std::string& path, const std::string& text) { testutil::WriteFile(path, text); }

// The plain configuration: PK glyphs for both passes, TFM metrics.
std::string PlainConfig() {
  return "font pk * 2 " + FixtureDir() + "/pk/%f.%dpk\nfont tfm versatec 0 " + FixtureDir() +
         "/tfm/%f.tfm\n";
}

}  // namespace

const char* KindName(Kind kind) { return kNames[static_cast<int>(kind)]; }

Bench::Bench() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char name[] = "/tmp/pagerast-hostile-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = name;
  for (const char* sub : {"pk", "gf", "pxl", "tfm", "vf"}) std::filesystem::create_directory(dir_ + "/" + sub);
  const std::string plain = PlainConfig();
  Write(dir_ + "/plain.desc", plain);
  // The fuzzers' configuration: boxes for fonts without glyph files.
  Write(dir_ + "/stream.desc", "font pk * 2 " + FixtureDir() + "/pk/%f.%dpk\nfont box RLE 0 " +
                                   FixtureDir() + "/tfm/%f.tfm\n" + plain);
  // From here on the bench's own entries stand ahead of the plain ones and name files that Try
  // writes later.
  Write(dir_ + "/pk.desc", "font pk RLE 0 " + dir_ + "/pk/%f.%dpk\n" + plain);
  Write(dir_ + "/gf.desc", "font gf RLE 0 " + dir_ + "/gf/%f.%dgf\n" + plain);
  Write(dir_ + "/pxl.desc", "font pxl RLE 0 " + dir_ + "/pxl/%f.%dpxl\n" + plain);
  Write(dir_ + "/tfm.desc", "font tfm versatec 0 " + dir_ + "/tfm/%f.tfm\n" + plain);
  // The hostile virtual font first, then the fixtures' (aer10) and their
  // TFM files.
  Write(dir_ + "/vf.desc", "font vf versatec 0 " + dir_ + "/vf/%f.vf\nfont vf versatec 0 " + FixtureDir() +
                               "/vf/%f.vf\nfont tfm versatec 0 " + FixtureDir() + "/vf/%f.tfm\n" + plain);
  // Boxes serve only after an open has failed: the first entry never opens.
  Write(dir_ + "/box.desc", "font pk RLE 0 " + dir_ + "/none/%f.%dpk\nfont box RLE 0 " + dir_ +
                                "/tfm/%f.tfm\n" + plain);
}

Bench::~Bench() {
  std::error_code ignored;
  // The error_code overload does not throw on a file system error, which in a destructor would end
  // the program.
  std::filesystem::remove_all(dir_, ignored);
}

std::string Bench::StreamOf(const std::string& dviFixture, bool landscape) {
  std::vector<std::string> argv = {PAGERAST1_BIN, "-s"};
  if (landscape) argv.push_back("-h");
  argv.push_back(testutil::Fixture(dviFixture));
  auto r = testutil::Run(argv, "", {"TEXFONTDESC=" + dir_ + "/plain.desc"});
  if (r.status != 0) throw std::runtime_error("pagerast1 failed on " + dviFixture + ": " + r.err);
  return r.out;
}

// Makes the stream on first use and keeps it; an empty entry means not made yet. Tfm takes
// box.desc here, because in the second pass the file serves as boxes, while tfm.desc is for the
// first pass's metrics.
std::string Bench::StreamFor(Kind kind) {
  std::string& s = streams_[static_cast<int>(kind)];
  if (s.empty()) {
    const std::string desc = dir_ + "/" + (kind == Kind::Tfm ? "box" : KindName(kind)) + ".desc";
    auto r = testutil::Run({PAGERAST1_BIN, "-s", testutil::Fixture("dvi/unused.dvi")}, "",
                           {"TEXFONTDESC=" + desc});
    if (r.status != 0) throw std::runtime_error("pagerast1 failed: " + r.err);
    s = r.out;
  }
  return s;
}

std::string Bench::Judged(const std::vector<std::string>& argv, const std::string& env) {
  // An empty env must become an empty list, not a list with one empty entry.
  last_ = Run(argv, "", env.empty() ? std::vector<std::string>{} : std::vector<std::string>{env});
  return Judge(last_);
}

// Writes the bytes where the kind's configuration looks for them, then runs and judges the
// program. The file names are fixed, so a call overwrites the previous input of its kind, and one
// Bench must not run two calls at once.
std::string Bench::Try(Kind kind, const std::string& bytes) {
  const std::string unusedDvi = testutil::Fixture("dvi/unused.dvi");
  const std::string plainEnv = "TEXFONTDESC=" + dir_ + "/plain.desc";
  auto second = [&](Kind k) {
    const std::string stream = dir_ + "/input.stream";
    Write(stream, StreamFor(k));
    // No variable is added: the stream carries the font configuration it was made with.
    return Judged({PAGERAST2_BIN, "-s", stream}, "");
  };
  switch (kind) {
    case Kind::Dvi:
      Write(dir_ + "/input.dvi", bytes);
      return Judged({PAGERAST1_BIN, "-s", dir_ + "/input.dvi"}, plainEnv);
    case Kind::Stream:
      // A description that is cut short or longer than MaxFontDescLength is not removed, so such
      // bytes reach pagerast2 as given.
      Write(dir_ + "/input.stream", WithoutFontDesc(bytes));
      return Judged({PAGERAST2_BIN, "-s", dir_ + "/input.stream"}, "TEXFONTDESC=" + dir_ + "/stream.desc");
    case Kind::Pk:
      Write(dir_ + "/pk/cmr10.300pk", bytes);
      return second(kind);
    case Kind::Gf:
      Write(dir_ + "/gf/cmr10.300gf", bytes);
      return second(kind);
    case Kind::Pxl:
      Write(dir_ + "/pxl/cmr10.1500pxl", bytes);
      return second(kind);
    case Kind::Tfm: {
      Write(dir_ + "/tfm/cmr10.tfm", bytes);
      std::string first = Judged({PAGERAST1_BIN, "-s", unusedDvi}, "TEXFONTDESC=" + dir_ + "/tfm.desc");
      // The boxes are tried only when the metrics run ended acceptably; the prefix tells which run
      // failed.
      return first.empty() ? second(kind) : "as metrics: " + first;
    }
    case Kind::Config:
      Write(dir_ + "/input.desc", bytes);
      return Judged({PAGERAST1_BIN, "-s", unusedDvi}, "TEXFONTDESC=" + dir_ + "/input.desc");
    case Kind::Vf:
      Write(dir_ + "/vf/pgxvirt10.vf", bytes);
      return Judged({PAGERAST1_BIN, "-s", testutil::Fixture("dvi/virtual.dvi")}, "TEXFONTDESC=" + dir_ + "/vf.desc");
  }
  // Reached only by a value outside the enum; not being empty, it counts as a failure.
  return "unknown kind";
}

std::string WithoutFontDesc(const std::string& stream) { return testutil::WithFontDesc(stream, ""); }

}  // namespace hostile
