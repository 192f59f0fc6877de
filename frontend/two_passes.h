// The two passes run side by side, the page stream between them in a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace frontend {

// Prints "pagerast: message" on standard error.
void Complain(const std::string& message);

struct Pass {
  std::string path;               // the program to run
  std::vector<std::string> argv;  // argv[0] is the short name its messages begin with
  int in = -1;                    // its standard input: -1 for this process's
  int out = -1;                   // its standard output (pass two's): -1 for this process's
  // Environment variables set for it alone (name, value).
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// The descriptor on which pass one writes each page's place (its -L).
constexpr int kPlacesFd = 3;

struct PassesOutcome {
  int status = 1;               // 0 when both passes succeeded
  int stopSignal = 0;           // the stop signal that ended them early, or 0
  std::vector<int32_t> places;  // the place of every page pass one wrote, in order
};

// Runs pass one with its page stream piped into pass two and a pipe on its
// descriptor kPlacesFd for the places of its pages. What pass two prints is
// held back until pass one has ended: when pass one fails, its own messages
// are all the user sees (pass two's, about a stream cut short, are
// dropped); when it succeeds, a line break (unless quiet) and pass two's
// messages follow, then pass two's output as it comes. A pass two that
// fails first makes pass one end on a broken pipe, and its messages are
// shown. A stop signal ends both passes at once, and nothing more is said.
// The passes end with this process, even when it is killed outright.
PassesOutcome RunPasses(const Pass& one, const Pass& two, bool quiet);

// The descriptor on which pass two says that a page's image is written
// (its -R).
constexpr int kPageDoneFd = 4;

// Hears the lines the passes write about their pages as they come: pass
// one's on kPlacesFd, pass two's on kPageDoneFd, each without its line
// break.
class PassLineHearer {
 public:
  virtual ~PassLineHearer() = default;
  virtual void FromPassOne(const std::string& line) = 0;
  virtual void FromPassTwo(const std::string& line) = 0;
  // True: both passes end now, as on a stop signal (nothing more is said).
  virtual bool WantsStop() const = 0;
};

// RunPasses, with pass one's lines on kPlacesFd and pass two's on
// kPageDoneFd handed to the hearer instead of read as places (the
// outcome's places stay empty).
PassesOutcome RunPassesHearing(const Pass& one, const Pass& two, bool quiet, PassLineHearer& hearer);

}  // namespace frontend
