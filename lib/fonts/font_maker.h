// Running mktexpk for one missing PK file: in a process group of its own,
// under a time limit, with nothing it started left running afterwards.
#pragma once

#include <string>

struct MktexpkRequest {
  const char* name;  // a TeX font name (IsTexFontName): never an option
  unsigned dpi;      // the resolution wanted
  unsigned baseDpi;  // the device's
  const char* mode;  // METAFONT's mode for the device
  unsigned seconds;  // how long the whole run may take
};

enum class MakeOutcome {
  kMade,      // the file named by the last line mktexpk printed exists
  kFailed,    // mktexpk could not be started, failed, or printed no file
  kTooSlow,   // the time ran out; mktexpk and everything it started were ended
};

// Runs `mktexpk --mfmode MODE --bdpi BASE --mag M --dpi DPI NAME` with
// standard input and error on the null device, in the environment TeX
// Live's own file search gives it. When it is done, or the time runs out,
// or this process is asked to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while
// it waits, every process left in mktexpk's group is sent SIGTERM and,
// a second later, SIGKILL; an ending signal is then delivered again, to
// end this process as it would have. kMade puts the file's path in path.
MakeOutcome RunMktexpk(const MktexpkRequest& request, std::string& path);

// The magnification mktexpk is given: whole times and remainder over the
// base resolution ("1+60/300" for 360 dpi at 300, "2+200/300" for 800), as
// TeX Live's own search writes it; a base above 4000 in parts METAFONT can
// count ("1+1067/(4000+1333)" for 6400 at 5333, "1+1600/(2*4000)" for 9600
// at 8000).
std::string MktexpkMagnification(unsigned dpi, unsigned baseDpi);
