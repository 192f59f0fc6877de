// A child program in its own process group, watched until it and its
// group are gone. The program is started with fork and execve, between
// which only calls safe in a child of a threaded process are made (the
// program's path and arguments are all prepared before).
#include "figures/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/process_group.h"

extern char** environ;

namespace figures {

namespace {

// How often the wait looks at the child's group.
constexpr int kLookMilliseconds = 5;

// In the child: only async-signal-safe calls, then execve. A failure to
// start is written to the report pipe as errno.
[[noreturn]] void StartInChild(const char* path, char* const* argv, pid_t parent, unsigned seconds, int output,
                               int errors, int report) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  const rlim_t cpu = seconds + 1;
  const rlimit limit{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &limit);
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(errors, STDERR_FILENO) < 0) {
    const int e = errno;
    (void)!write(report, &e, sizeof e);
    _exit(127);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) sigaction(s, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(path, argv, environ);
  const int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

void CloseBoth(int ends[2]) {
  if (ends[0] >= 0) close(ends[0]);
  if (ends[1] >= 0) close(ends[1]);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  auto executable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir.push_back('.');  // an empty entry is the working folder
    const std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

ChildResult RunChild(const ChildRequest& request) {
  ChildResult result;
  if (request.argv.empty()) return result;
  const std::string path = FindProgram(request.argv[0]);
  if (path.empty()) {
    result.outcome = ChildOutcome::kNotFound;
    return result;
  }
  std::vector<std::string> args = request.argv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    CloseBoth(out);
    CloseBoth(err);
    CloseBoth(report);
    return result;
  }
  const pid_t parent = getpid();
  ProcessGroup group;
  group.leader = fork();
  if (group.leader == 0) StartInChild(path.c_str(), argv.data(), parent, request.seconds, out[1], err[1], report[1]);
  close(out[1]);
  close(err[1]);
  close(report[1]);
  if (group.leader < 0) {
    close(out[0]);
    close(err[0]);
    close(report[0]);
    return result;
  }
  // Set here too, so that the group exists whichever of the two runs first.
  setpgid(group.leader, group.leader);

  int startError = 0;
  ssize_t got;
  do got = read(report[0], &startError, sizeof startError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof startError)) {
    close(out[0]);
    close(err[0]);
    group.ReapLeader(0);
    return result;  // kNotStarted
  }

  const long deadline = MonotonicMilliseconds() + static_cast<long>(request.seconds) * 1000;
  bool late = false, tooMuch = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int openPipes = 2;
  char buf[65536];
  while (openPipes > 0 && !late && !tooMuch) {
    const long left = deadline - MonotonicMilliseconds();
    if (left <= 0) {
      late = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left < 1000 ? left : 1000));
    if (ready <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --openPipes;
        continue;
      }
      const size_t length = static_cast<size_t>(n);
      if (p.fd == out[0]) {
        if (result.output.size() + length > request.outputLimit) {
          tooMuch = true;
          break;
        }
        result.output.append(buf, length);
      } else if (result.errors.size() < request.errorsKept) {
        result.errors.append(buf, std::min(length, request.errorsKept - result.errors.size()));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  // The output is complete: the leader is given the rest of the time.
  while (!late && !tooMuch && !group.ReapLeader(WNOHANG)) {
    if (MonotonicMilliseconds() >= deadline) late = true;
    else PauseMilliseconds(kLookMilliseconds);
  }
  if (late || tooMuch || !group.reaped || group.HasMembers()) group.End(kLookMilliseconds);
  result.status = group.status;
  result.outcome = late ? ChildOutcome::kTooSlow : tooMuch ? ChildOutcome::kTooMuchOutput : ChildOutcome::kFinished;
  return result;
}

}  // namespace figures
