// mktexpk in a process group of its own. METAFONT, which mktexpk starts,
// is in that group too, so one signal to the group ends all of it, and
// nothing is left making a font after the run that wanted it is over.
#include "fonts/font_maker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/process_group.h"

extern char** environ;

namespace {

// mktexpk prints the file it made as its last line; more than this of its
// output is never kept.
constexpr size_t kOutputKept = 4096;
// How often the wait looks at mktexpk's group.
constexpr int kLookMilliseconds = 10;
// How often the wait looks whether an ending signal came.
constexpr int kSliceMilliseconds = 100;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

volatile sig_atomic_t endingSignal = 0;

void NoteEndingSignal(int signal) { endingSignal = signal; }


// While mktexpk runs, an ending signal whose action is the default one is
// noted instead, so that the group is ended before this process is.
// Signals the program handles or ignores itself are left alone.
class EndingSignalWatch {
 public:
  EndingSignalWatch() {
    endingSignal = 0;
    for (int i = 0; i < kEndingCount; ++i) {
      struct sigaction current {};
      watched_[i] = sigaction(kEndingSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
                    (current.sa_flags & SA_SIGINFO) == 0;
      if (!watched_[i]) continue;
      struct sigaction note {};
      note.sa_handler = NoteEndingSignal;
      sigemptyset(&note.sa_mask);
      sigaction(kEndingSignals[i], &note, &saved_[i]);
    }
  }
  ~EndingSignalWatch() { Restore(); }
  void Restore() {
    for (int i = 0; i < kEndingCount; ++i)
      if (watched_[i]) sigaction(kEndingSignals[i], &saved_[i], nullptr);
    for (bool& w : watched_) w = false;
  }
  EndingSignalWatch(const EndingSignalWatch&) = delete;
  EndingSignalWatch& operator=(const EndingSignalWatch&) = delete;

 private:
  bool watched_[kEndingCount] = {};
  struct sigaction saved_[kEndingCount] = {};
};


// The environment TeX Live's file search gives mktexpk: this process's,
// with the font and its resolution named.
std::vector<std::string> ChildEnvironment(const MktexpkRequest& r, const std::string& mag) {
  const std::string set[] = {
      "KPATHSEA_DPI=" + std::to_string(r.dpi), "KPATHSEA_FORMAT=pk",
      std::string("KPATHSEA_NAME=") + r.name,  "MAKETEX_BASE_DPI=" + std::to_string(r.baseDpi),
      "MAKETEX_MAG=" + mag,                     std::string("MAKETEX_MODE=") + r.mode,
  };
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& s : set) replaced = replaced || strncmp(*e, s.c_str(), s.find('=') + 1) == 0;
    if (!replaced) env.emplace_back(*e);
  }
  for (const std::string& s : set) env.push_back(s);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts mktexpk with its standard output on the pipe's writing end; the
// group's leader, or -1.
pid_t Start(const MktexpkRequest& r, int writeEnd) {
  const std::string mag = MktexpkMagnification(r.dpi, r.baseDpi);
  std::vector<std::string> args = {"mktexpk", "--mfmode", r.mode, "--bdpi", std::to_string(r.baseDpi),
                                   "--mag",   mag,        "--dpi",  std::to_string(r.dpi), r.name};
  std::vector<std::string> env = ChildEnvironment(r, mag);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&files) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&files);
    return -1;
  }
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, writeEnd, STDOUT_FILENO);
  // mktexpk and METAFONT talk a great deal; one line of ours says what
  // was made instead.
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  pid_t child = -1;
  if (posix_spawnp(&child, "mktexpk", &files, &attr, argv.data(), envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return child;
}

// The last line of the output, without its newline.
std::string LastLine(const std::string& output) {
  size_t end = output.size();
  while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r')) --end;
  size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return output.substr(start, end - start);
}

}  // namespace

std::string MktexpkMagnification(unsigned dpi, unsigned baseDpi) {
  std::string mag = std::to_string(dpi / baseDpi);
  mag.append("+").append(std::to_string(dpi % baseDpi)).append("/");
  // METAFONT's numbers stay below 4096, so a larger base is written as a
  // sum or product of parts no larger than 4000.
  if (baseDpi <= 4000) return mag.append(std::to_string(baseDpi));
  const unsigned parts = baseDpi / 4000, rest = baseDpi % 4000;
  if (parts == 1) return mag.append("(4000+").append(std::to_string(rest)).append(")");
  mag.append("(").append(std::to_string(parts)).append("*").append(std::to_string((baseDpi - rest) / parts));
  if (rest > 0) mag.append("+").append(std::to_string(rest));
  return mag.append(")");
}

MakeOutcome RunMktexpk(const MktexpkRequest& request, std::string& path) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return MakeOutcome::kFailed;
  EndingSignalWatch watch;
  ProcessGroup group;
  group.leader = Start(request, ends[1]);
  close(ends[1]);
  if (group.leader < 0) {
    close(ends[0]);
    return MakeOutcome::kFailed;
  }

  const long deadline = MonotonicMilliseconds() + static_cast<long>(request.seconds) * 1000;
  std::string output;
  bool open = true, late = false;
  while (!late && endingSignal == 0) {
    const long left = deadline - MonotonicMilliseconds();
    if (left <= 0) {
      late = true;
      break;
    }
    if (!open) {
      // The output is complete; the leader is given the rest of the time.
      if (group.ReapLeader(WNOHANG)) break;
      PauseMilliseconds(kLookMilliseconds);
      continue;
    }
    pollfd p{ends[0], POLLIN, 0};
    const int ready = poll(&p, 1, left < kSliceMilliseconds ? static_cast<int>(left) : kSliceMilliseconds);
    if (ready <= 0) continue;  // the time, a signal: both are looked at above
    char buf[1024];
    const ssize_t n = read(ends[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
      if (output.size() > 2 * kOutputKept) output.erase(0, output.size() - kOutputKept);
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(ends[0]);
  // Whatever is left of the group, done or not, is ended.
  if (late || endingSignal != 0 || !group.reaped || group.HasMembers()) group.End(kLookMilliseconds);

  if (const int signal = endingSignal; signal != 0) {
    watch.Restore();
    raise(signal);
    return MakeOutcome::kFailed;  // the signal is blocked in this thread: it ends the process later
  }
  if (late) return MakeOutcome::kTooSlow;
  if (!WIFEXITED(group.status) || WEXITSTATUS(group.status) != 0) return MakeOutcome::kFailed;
  path = LastLine(output);
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MakeOutcome::kFailed;
  return MakeOutcome::kMade;
}
