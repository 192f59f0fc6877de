// Catching the signals that end a run: the handler notes the signal and
// wakes whoever polls the descriptor; the work of ending is done outside it.
#include "frontend/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace frontend {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A handler can reach only what is global: the signal caught and the pipe
// that wakes poll. Both are set once and only read elsewhere.
volatile sig_atomic_t caught = 0;
int wakeRead = -1, wakeWrite = -1;
bool handled[NSIG] = {};

void Note(int signal) {
  const int saved = errno;
  if (caught == 0) caught = signal;
  const char byte = 1;
  if (wakeWrite >= 0) (void)!write(wakeWrite, &byte, 1);
  errno = saved;
}

}  // namespace

void CatchStopSignals() {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = wake[0];
    wakeWrite = wake[1];
  }
  for (int signal : kStopSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns EINTR
    if (sigaction(signal, &action, nullptr) == 0) handled[signal] = true;
  }
}

int CaughtSignal() { return caught; }

int CaughtSignalFd() { return wakeRead; }

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal blocked or ignored all the same
}

void BlockStopSignals(sigset_t& previous) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, &previous);
}

void UnblockStopSignals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void ResetStopSignalsInChild(const sigset_t& previous) {
  for (int signal : kStopSignals)
    if (handled[signal]) ::signal(signal, SIG_DFL);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace frontend
