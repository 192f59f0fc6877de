// Running the real programs on hostile input: under a deadline, with the
// peak memory measured, and judged by how they ended.
#pragma once

#include <string>
#include <vector>

namespace hostile {

struct Outcome {
  int status = -1;        // exit status, or -1 when killed by a signal
  int signal = 0;         // terminating signal, or 0
  bool timedOut = false;  // killed at the deadline
  long maxRssKb = 0;      // peak resident memory of the child
  std::string err;        // standard error (standard output is discarded)
};

// Runs argv with standard input from inputPath ("" for the null device)
// and the env entries ("NAME=value") added; killed after `seconds`, of
// wall-clock time or of processor time (RLIMIT_CPU).
// Leak checking is turned off in the child: a fatal exit keeps its memory.
Outcome Run(const std::vector<std::string>& argv, const std::string& inputPath,
            const std::vector<std::string>& env, int seconds = 10);

// Empty when the run ended acceptably: exit 0 or 1 without a sanitizer
// report, or an abort after exactly one "panic: " line; otherwise what
// was wrong, with the end of standard error.
std::string Judge(const Outcome& outcome, long maxRssKb = 1L << 20);

}  // namespace hostile

namespace hostile {

// The kinds of hostile file the programs are tried on.
enum class Kind { Dvi, Stream, Pk, Gf, Pxl, Tfm, Config, Vf };

// The directory name of a kind under tests/fixtures/regress/.
const char* KindName(Kind kind);

// A working directory with font configurations that put one hostile file
// in place of a fixture font, and page streams made from unused.dvi
// (cmr10 on its page, cmsl10 defined) for each of them.
class Bench {
 public:
  Bench();
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Runs the program(s) that read a file of this kind on the bytes and
  // returns the first unacceptable ending (see Judge), or "".
  //   Dvi: pagerast1 on it.  Stream: pagerast2 on it (its font
  //   configuration text is replaced by the bench's, which draws boxes for
  //   fonts without glyph files).  Pk, Gf, Pxl:
  //   pagerast2 with it as cmr10's glyph file.  Tfm: pagerast1 with it as
  //   cmr10's metrics, and pagerast2 with it as cmr10's boxes.  Config:
  //   pagerast1 with it as the font configuration.  Vf: pagerast1 on
  //   virtual.dvi with it as the virtual font pgxvirt10.
  std::string Try(Kind kind, const std::string& bytes);

  // The first pass's output for a fixture document under the plain
  // configuration (landscape with -h).
  std::string StreamOf(const std::string& dviFixture, bool landscape = false);

  const std::string& dir() const { return dir_; }
  // How the last program that Try ran ended.
  const Outcome& last() const { return last_; }

 private:
  std::string Judged(const std::vector<std::string>& argv, const std::string& env);
  Outcome last_;
  std::string StreamFor(Kind kind);
  std::string dir_;
  std::string streams_[8];
};

// The page stream with its font configuration text emptied, so that the
// second pass takes TEXFONTDESC instead; streams kept in the tree use it.
std::string WithoutFontDesc(const std::string& stream);

}  // namespace hostile
