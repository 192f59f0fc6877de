// Running pagerast1 and pagerast2 at once: pass two paints pages while pass
// one is still reading the document.
#include "frontend/two_passes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/stop_signals.h"

namespace frontend {

namespace {

// Pass two's messages held while pass one runs: past this they are shown
// rather than held, so that a chatty pass two never waits on a full pipe
// while pass one waits on it.
constexpr size_t kMaxHeldBytes = size_t{1} << 24;

// How long a pass may take to end after SIGTERM before it is killed.
constexpr int kEndingTicks = 200;  // of 10 ms
constexpr int kTickMilliseconds = 10;
constexpr useconds_t kTickMicroseconds = kTickMilliseconds * 1000;
// How long a pass's pipe of lines may stay open once the pass has ended.
constexpr int kPlacesTicks = 200;

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR && CaughtSignal() == 0) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A descriptor of ours the pass gets as one of its own.
struct HandedDescriptor {
  int ours;    // -1: none
  int theirs;
};

// Starts the pass with the given standard input, output and error (-1:
// this process's) and the handed descriptors; its pid, or -1 after a
// message.
pid_t Start(const Pass& pass, int in, int out, int err, std::initializer_list<HandedDescriptor> handed) {
  sigset_t previous;
  BlockStopSignals(previous);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    UnblockStopSignals(previous);
    Complain(std::string("cannot start ") + pass.argv[0] + ": " + strerror(error));
    return -1;
  }
  if (pid == 0) {
    ResetStopSignalsInChild(previous);
    // A pass whose reader has gone ends quietly on the broken pipe, even
    // when whoever started us ignores the signal.
    signal(SIGPIPE, SIG_DFL);
    // The pass ends with us, even when we are killed outright; if we are
    // gone already, our parent is no longer its parent.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    for (const HandedDescriptor& d : handed) {
      if (d.ours == d.theirs)
        fcntl(d.theirs, F_SETFD, 0);  // keep it across exec
      else if (d.ours >= 0)
        dup2(d.ours, d.theirs);
    }
    for (const auto& [name, value] : pass.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : pass.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(pass.path.c_str(), args.data());
    fprintf(stderr, "pagerast: cannot run %s: %s\n", pass.path.c_str(), strerror(errno));
    _exit(127);
  }
  UnblockStopSignals(previous);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Ends a pass: SIGTERM, then SIGKILL if it has not ended soon after.
int EndPass(pid_t pid) {
  kill(pid, SIGTERM);
  for (int tick = 0; tick < kEndingTicks; ++tick) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return 0;
    usleep(kTickMicroseconds);
  }
  kill(pid, SIGKILL);
  return Wait(pid);
}

// Waits for the pass to end; a stop signal meanwhile ends it.
int WaitFor(pid_t pid) {
  const int ended = OpenPidFd(pid);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (CaughtSignal() != 0) {
      status = EndPass(pid);
      break;
    }
    pollfd fds[2] = {{CaughtSignalFd(), POLLIN, 0}, {ended, POLLIN, 0}};
    poll(fds, 2, ended >= 0 ? -1 : 20);
  }
  if (ended >= 0) close(ended);
  return status;
}

// 0 for a pass that succeeded; otherwise 1, with a message when it was
// killed.
int Outcome(const Pass& pass, int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? 0 : 1;
  Complain(pass.argv[0] + std::string(" was killed by signal ") + std::to_string(WTERMSIG(status)));
  return 1;
}

// The places pass one writes, a decimal number and a newline each.
class PlaceReader {
 public:
  explicit PlaceReader(std::vector<int32_t>& places) : places_(places) {}
  void Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c >= '0' && c <= '9' && value_ <= INT32_MAX / 10) {
        value_ = value_ * 10 + (c - '0');
        digits_ = true;
      } else if (c == '\n' && digits_ && value_ >= 1 && value_ <= INT32_MAX) {
        places_.push_back(static_cast<int32_t>(value_));
        value_ = 0;
        digits_ = false;
      } else {
        malformed_ = true;
      }
    }
  }
  bool Sound() const { return !malformed_ && !digits_; }

 private:
  std::vector<int32_t>& places_;
  int64_t value_ = 0;
  bool digits_ = false;
  bool malformed_ = false;
};

// Hands the complete lines of what a pass writes to a hearer.
class LineSplitter {
 public:
  LineSplitter(PassLineHearer* hearer, bool fromPassOne) : hearer_(hearer), fromPassOne_(fromPassOne) {}
  void Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] != '\n') {
        // A line longer than any a pass writes is not a line of theirs.
        if (line_.size() < kMaxLine) line_.push_back(data[i]);
        continue;
      }
      if (fromPassOne_)
        hearer_->FromPassOne(line_);
      else
        hearer_->FromPassTwo(line_);
      line_.clear();
    }
  }

 private:
  static constexpr size_t kMaxLine = 256;
  PassLineHearer* hearer_;
  bool fromPassOne_;
  std::string line_;
};

void CloseAll(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

}  // namespace

namespace {

// Both passes, pass one's lines (its places, or its page facts) on
// kPlacesFd into placeReader or hearer, pass two's on kPageDoneFd into
// hearer when there is one.
PassesOutcome Run(const Pass& one, const Pass& two, bool quiet, PassLineHearer* hearer) {
  PassesOutcome outcome;
  int stream[2], messages[2], places[2], done[2] = {-1, -1};
  if (pipe2(stream, O_CLOEXEC) != 0) {
    Complain(std::string("cannot make a pipe: ") + strerror(errno));
    return outcome;
  }
  if (pipe2(messages, O_CLOEXEC) != 0 || pipe2(places, O_CLOEXEC) != 0 ||
      (hearer != nullptr && pipe2(done, O_CLOEXEC) != 0)) {
    Complain(std::string("cannot make a pipe: ") + strerror(errno));
    CloseAll({stream[0], stream[1]});
    return outcome;
  }
  const pid_t first = Start(one, one.in, stream[1], -1, {{places[1], kPlacesFd}});
  const pid_t second = first < 0 ? -1 : Start(two, stream[0], two.out, messages[1], {{done[1], kPageDoneFd}});
  CloseAll({stream[0], stream[1], messages[1], places[1], done[1]});
  if (second < 0) {
    CloseAll({messages[0], places[0], done[0]});
    if (first >= 0) EndPass(first);
    outcome.stopSignal = CaughtSignal();
    return outcome;
  }
  // Pass one's end is seen through a descriptor that becomes readable.
  const int firstEnd = OpenPidFd(first);
  PlaceReader placeReader(outcome.places);
  LineSplitter firstLines(hearer, true), secondLines(hearer, false);
  bool placesOpen = true;
  bool doneOpen = hearer != nullptr;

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
  // Reads what one of the passes' line pipes holds into feed; at its end
  // (or a fault) the pipe is no longer open.
  const auto readLines = [&](int fd, bool& open, auto&& feed) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      open = false;
      return;
    }
    feed(buffer, static_cast<size_t>(n));
  };
  auto readPlaces = [&]() {
    readLines(places[0], placesOpen, [&](const char* data, size_t size) {
      if (hearer != nullptr)
        firstLines.Feed(data, size);
      else
        placeReader.Feed(data, size);
    });
  };
  auto readDone = [&]() {
    readLines(done[0], doneOpen, [&](const char* data, size_t size) { secondLines.Feed(data, size); });
  };
  // Once its pass has ended, a line pipe ends with it, unless a process the
  // pass started keeps it open: that one is not waited for long.
  const auto drain = [&](int fd, const bool& open, auto&& readOne) {
    for (int waited = 0; open && waited < kPlacesTicks && CaughtSignal() == 0;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {CaughtSignalFd(), POLLIN, 0}};
      const int ready = poll(fds, 2, kTickMilliseconds);
      if (ready == 0) ++waited;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readOne();
    }
  };
  const auto stopWanted = [&]() { return hearer != nullptr && hearer->WantsStop(); };
  for (bool open = true; open && CaughtSignal() == 0 && !stopWanted();) {
    pollfd fds[5] = {{messages[0], POLLIN, 0},
                     {placesOpen ? places[0] : -1, POLLIN, 0},
                     {CaughtSignalFd(), POLLIN, 0},
                     {!firstDone ? firstEnd : -1, POLLIN, 0},
                     {doneOpen ? done[0] : -1, POLLIN, 0}};
    if (poll(fds, 5, firstDone || firstEnd >= 0 ? -1 : 20) < 0 && errno != EINTR) break;
    if (CaughtSignal() != 0) break;
    if (!firstDone) {
      int status = 0;
      if (waitpid(first, &status, WNOHANG) == first) firstEnded(status);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) readPlaces();
    if (fds[4].revents & (POLLIN | POLLHUP | POLLERR)) readDone();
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
  if (CaughtSignal() != 0 || stopWanted()) {
    // Stopped: both passes end now, and what they would still say is not said.
    if (!firstDone) EndPass(first);
    EndPass(second);
    CloseAll({messages[0], places[0], done[0], firstEnd});
    outcome.stopSignal = CaughtSignal();
    return outcome;
  }
  close(messages[0]);
  if (!firstDone) firstEnded(WaitFor(first));
  if (firstEnd >= 0) close(firstEnd);
  const int secondStatus = WaitFor(second);
  // What pass two said of its last pages, then pass one's last lines.
  drain(done[0], doneOpen, readDone);
  if (done[0] >= 0) close(done[0]);
  drain(places[0], placesOpen, readPlaces);
  close(places[0]);
  outcome.stopSignal = CaughtSignal();
  if (outcome.stopSignal != 0) return outcome;
  if (holding) WriteAll(2, held.data(), held.size());  // pass one's broken pipe: pass two's account
  if (dropping) {
    Outcome(one, firstStatus);  // names the signal when pass one was killed
    return outcome;
  }
  const bool brokenPipe = WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGPIPE;
  const int secondOutcome = Outcome(two, secondStatus);
  if (brokenPipe) return outcome;
  if (Outcome(one, firstStatus) != 0 || secondOutcome != 0) return outcome;
  if (!placeReader.Sound()) {
    Complain(one.argv[0] + std::string(" gave the places of its pages in a form this program does not read"));
    return outcome;
  }
  outcome.status = 0;
  return outcome;
}

}  // namespace

PassesOutcome RunPasses(const Pass& one, const Pass& two, bool quiet) { return Run(one, two, quiet, nullptr); }

PassesOutcome RunPassesHearing(const Pass& one, const Pass& two, bool quiet, PassLineHearer& hearer) {
  return Run(one, two, quiet, &hearer);
}

}  // namespace frontend
