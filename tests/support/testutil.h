// Small helpers shared by the tests: exact-message matching for death
// tests, running the real programs, reading and writing files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testutil {

// A regular expression matching exactly the given text (for EXPECT_EXIT).
std::string Exactly(const std::string& text);

// The text with regular-expression metacharacters escaped.
std::string EscapeRegex(const std::string& text);

// This process's environment with the changes applied: "NAME=value" sets
// a variable, "NAME" alone removes it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);

// Null-terminated pointers into the strings, for exec-style calls.
std::vector<char*> CStrings(std::vector<std::string>& strings);

struct RunResult {
  int status = -1;     // exit status, or -1 when killed by a signal
  int signal = 0;      // terminating signal, or 0
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs argv[0] with the arguments, feeding input on standard input.
// env entries "NAME=value" are added to (or, "NAME" alone, removed from)
// the environment of the child.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = "",
              const std::vector<std::string>& env = {});

std::string ReadFile(const std::string& path);

// What /proc/PID/stat says of a process: its state letter ('R', 'S', 'Z',
// ...) and its parent, or state 0 when it is gone (also while it goes:
// such a read fails rather than throwing).
struct ProcessState {
  char state = 0;
  int parent = 0;
};
ProcessState StateOf(int pid);
void WriteFile(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary directory, removed with
// its contents when the object goes away.
// A fixture font configuration (tests/fixtures/NAME) with @FIXTURES@
// standing for the fixtures' folder, as the tests write it out.
std::string FixtureFontDesc(const std::string& name = "fontdesc.in");

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The names of the entries of a folder, "." and ".." left out.
std::set<std::string> FilesIn(const std::string& folder);

// The path of a committed fixture file.
std::string Fixture(const std::string& relative);

// Big-endian word helpers for building byte streams.
void PutBE(std::string& out, uint32_t value, int bytes);

}  // namespace testutil
