// The signals that end a run early: SIGINT, SIGTERM, SIGHUP and SIGPIPE.
// When one comes, the run ends its passes, removes its scratch folder and
// then ends by the same signal, as if it had had no handler.
#pragma once

#include <signal.h>

namespace frontend {

// Catches the four signals, except those ignored when the program started
// (nohup's SIGHUP, the SIGINT of a background job stay ignored, and so do
// the passes'). Handlers interrupt blocking calls rather than restart them.
void CatchStopSignals();

// The first signal caught, or 0.
int CaughtSignal();

// A descriptor that becomes readable once a signal has been caught, for
// poll; -1 before CatchStopSignals.
int CaughtSignalFd();

// Ends the process by the signal, with its default action.
[[noreturn]] void EndBySignal(int signal);

// Around fork: the parent blocks the four while it starts a child, so that
// no handler runs in the child and the parent always knows whom to end; the
// child, before exec, puts back the default actions and the old mask.
void BlockStopSignals(sigset_t& previous);
void UnblockStopSignals(const sigset_t& previous);
void ResetStopSignalsInChild(const sigset_t& previous);

}  // namespace frontend
