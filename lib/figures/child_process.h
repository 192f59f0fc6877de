// Running a helper program (Ghostscript) on a document's file: in a
// process group of its own, under a time limit, with its output bounded
// and nothing it started left running afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace figures {

struct ChildRequest {
  // The program (found on PATH unless it names a path) and its arguments,
  // argv[0] first. They reach the program as they are: no shell sees them.
  std::vector<std::string> argv;
  unsigned seconds = 0;      // how long the whole run may take
  size_t outputLimit = 0;    // bytes of standard output taken at most
  size_t errorsKept = 4096;  // bytes of standard error kept (the first ones)
};

enum class ChildOutcome {
  kFinished,     // the program ended by itself; status holds how
  kNotFound,     // no such program on PATH
  kNotStarted,   // it could not be started
  kTooSlow,      // the time ran out; its group was ended
  kTooMuchOutput,// it wrote more than outputLimit; its group was ended
};

struct ChildResult {
  ChildOutcome outcome = ChildOutcome::kNotStarted;
  int status = 0;      // waitpid's status, for kFinished
  std::string output;  // standard output, at most outputLimit bytes
  std::string errors;  // the start of standard error
};

// Runs the program with standard input on the null device. It leads a
// process group of its own, which is ended (SIGTERM, then SIGKILL a second
// later) when the time runs out, when its output is too long, or when it
// has ended with members of its group left behind. It is also sent SIGKILL
// should the thread that started it end first, and its processor time is
// limited to the same seconds, so that a loop never outlives the run.
ChildResult RunChild(const ChildRequest& request);

// The program's path: name itself when it holds a "/", else the first
// executable file of that name on PATH; "" when there is none.
std::string FindProgram(const std::string& name);

}  // namespace figures
