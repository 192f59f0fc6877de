// Running pagerast1 and pagerast2 at once: pass two paints pages while pass
// one is still reading the document.
#include "frontend/two_passes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace frontend {

namespace {

// Pass two's messages held while pass one runs: past this they are shown
// rather than held, so that a chatty pass two never waits on a full pipe
// while pass one waits on it.
constexpr size_t kMaxHeldBytes = size_t{1} << 24;

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Starts the pass with the given standard input, output and error (-1:
// this process's); its pid, or -1 after a message.
pid_t Start(const Pass& pass, int in, int out, int err) {
  pid_t pid = fork();
  if (pid < 0) {
    Complain(std::string("cannot start ") + pass.argv[0] + ": " + strerror(errno));
    return -1;
  }
  if (pid == 0) {
    // A pass whose reader has gone ends quietly on the broken pipe, even
    // when whoever started us ignores the signal.
    signal(SIGPIPE, SIG_DFL);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : pass.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(pass.path.c_str(), args.data());
    fprintf(stderr, "pagerast: cannot run %s: %s\n", pass.path.c_str(), strerror(errno));
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// 0 for a pass that succeeded; otherwise 1, with a message when it was
// killed.
int Outcome(const Pass& pass, int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? 0 : 1;
  Complain(pass.argv[0] + std::string(" was killed by signal ") + std::to_string(WTERMSIG(status)));
  return 1;
}

}  // namespace

int RunPasses(const Pass& one, const Pass& two, int out, bool quiet) {
  int stream[2], messages[2];
  if (pipe2(stream, O_CLOEXEC) != 0) {
    Complain(std::string("cannot make a pipe: ") + strerror(errno));
    return 1;
  }
  if (pipe2(messages, O_CLOEXEC) != 0) {
    Complain(std::string("cannot make a pipe: ") + strerror(errno));
    close(stream[0]);
    close(stream[1]);
    return 1;
  }
  const pid_t first = Start(one, -1, stream[1], -1);
  const pid_t second = first < 0 ? -1 : Start(two, stream[0], out, messages[1]);
  close(stream[0]);
  close(stream[1]);
  close(messages[1]);
  if (second < 0) {
    close(messages[0]);
    if (first >= 0) Wait(first);
    return 1;
  }
  // Pass one's end is seen through a descriptor that becomes readable.
  const int firstEnd = static_cast<int>(syscall(SYS_pidfd_open, first, 0));

  std::string held;
  bool holding = true;      // pass one still runs: pass two's messages wait
  bool dropping = false;    // pass one failed: pass two's messages go
  bool firstDone = false;
  int firstStatus = 0;
  char buffer[1 << 14];
  auto firstEnded = [&](int status) {
    firstDone = true;
    firstStatus = status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      if (!quiet) WriteAll(2, "\n", 1);
      WriteAll(2, held.data(), held.size());
      held.clear();
      holding = false;
    } else if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)) {
      // Pass one explains its failure; pass two only saw a stream cut short.
      held.clear();
      holding = false;
      dropping = true;
    }
    // Pass one ended on a broken pipe: pass two ended first, and its
    // messages say why once it is done.
  };
  for (bool open = true; open;) {
    pollfd fds[2] = {{messages[0], POLLIN, 0}, {firstEnd, POLLIN, 0}};
    const nfds_t count = !firstDone && firstEnd >= 0 ? 2 : 1;
    if (poll(fds, count, firstDone || firstEnd >= 0 ? -1 : 20) < 0 && errno != EINTR) break;
    if (!firstDone) {
      int status = 0;
      if (waitpid(first, &status, WNOHANG) == first) firstEnded(status);
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t n = read(messages[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
      continue;
    }
    if (dropping) continue;
    if (holding && held.size() + static_cast<size_t>(n) <= kMaxHeldBytes) {
      held.append(buffer, static_cast<size_t>(n));
    } else {
      WriteAll(2, held.data(), held.size());
      held.clear();
      WriteAll(2, buffer, static_cast<size_t>(n));
    }
  }
  close(messages[0]);
  if (!firstDone) firstEnded(Wait(first));
  if (firstEnd >= 0) close(firstEnd);
  const int secondStatus = Wait(second);
  if (holding) WriteAll(2, held.data(), held.size());  // pass one's broken pipe: pass two's account
  if (dropping) {
    Outcome(one, firstStatus);  // names the signal when pass one was killed
    return 1;
  }
  const bool brokenPipe = WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGPIPE;
  const int secondOutcome = Outcome(two, secondStatus);
  if (brokenPipe) return 1;
  return Outcome(one, firstStatus) != 0 || secondOutcome != 0 ? 1 : 0;
}

}  // namespace frontend
