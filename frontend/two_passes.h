// The two passes run side by side, the page stream between them in a pipe.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Prints "pagerast: message" on standard error.
void Complain(const std::string& message);

struct Pass {
  std::string path;               // the program to run
  std::vector<std::string> argv;  // argv[0] is the short name its messages begin with
};

// Runs pass one with its page stream piped into pass two, whose standard
// output is `out`. What pass two prints is held back until pass one has
// ended: when pass one fails, its own messages are all the user sees (pass
// two's, about a stream cut short, are dropped); when it succeeds, a line
// break (unless quiet) and pass two's messages follow, then pass two's
// output as it comes. A pass two that fails first makes pass one end on a
// broken pipe, and its messages are shown. 0 when both passes succeeded,
// else 1.
int RunPasses(const Pass& one, const Pass& two, int out, bool quiet);

}  // namespace frontend
