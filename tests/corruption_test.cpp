// A sweep of damaged real files: every fixture kind cut short at every
// length (a sample of lengths for big files) and with seeded byte changes,
// each run through the real programs, which must end cleanly (exit 0 or 1,
// or abort after one panic line; no other signal, no sanitizer report, no
// hang, bounded memory).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/testutil.h"

namespace {

using hostile::Kind;

enum class Damage { Truncate, Flip };

struct Subject {
  const char* label;
  Kind kind;
  const char* fixture;  // relative to the fixture directory; a stream: the DVI it is made from
  bool landscape;       // a stream: made with -h
  Damage damage;
  int count;            // lengths tried (0: every one) or bytes changed
};

std::ostream& operator<<(std::ostream& os, const Subject& s) { return os << s.label; }

// Lengths to cut at: all of them for small files, else the first and last
// 64 and an even spread between.
std::vector<size_t> CutLengths(size_t size, int sample) {
  std::set<size_t> cuts;
  if (sample == 0 || size <= static_cast<size_t>(sample)) {
    for (size_t n = 0; n < size; ++n) cuts.insert(n);
  } else {
    for (size_t n = 0; n < 64 && n < size; ++n) {
      cuts.insert(n);
      cuts.insert(size - 1 - n);
    }
    for (int i = 0; i < sample; ++i) cuts.insert(size * static_cast<size_t>(i) / static_cast<size_t>(sample));
  }
  return {cuts.begin(), cuts.end()};
}

class Corruption : public ::testing::TestWithParam<Subject> {};

TEST_P(Corruption, EndsCleanly) {
  const Subject& s = GetParam();
  hostile::Bench bench;
  const std::string original = s.kind == Kind::Stream
                                   ? bench.StreamOf(s.fixture, s.landscape)
                                   : s.kind == Kind::Config
                                         ? testutil::FixtureFontDesc(s.fixture)
                                         : testutil::ReadFile(testutil::Fixture(s.fixture));
  ASSERT_FALSE(original.empty());
  // The undamaged file is fine to begin with, and an empty one is refused:
  // the file under test is the one the programs read.
  ASSERT_EQ(bench.Try(s.kind, original), "");
  ASSERT_EQ(bench.last().status, 0) << bench.last().err;
  ASSERT_EQ(bench.Try(s.kind, ""), "");
  ASSERT_EQ(bench.last().status, 1) << bench.last().err;
  int failures = 0;
  auto attempt = [&](const std::string& bytes, const std::string& what) {
    std::string verdict = bench.Try(s.kind, bytes);
    if (!verdict.empty() && ++failures <= 3) ADD_FAILURE() << s.label << ", " << what << ": " << verdict;
  };
  if (s.damage == Damage::Truncate) {
    for (size_t n : CutLengths(original.size(), s.count))
      attempt(original.substr(0, n), "cut to " + std::to_string(n) + " bytes");
  } else {
    // One to three bytes changed per run: a bit flipped, a byte set to an
    // extreme, or a random value; the seed is the subject's label.
    std::seed_seq seed(s.label, s.label + std::char_traits<char>::length(s.label));
    std::mt19937 random(seed);
    for (int run = 0; run < s.count; ++run) {
      std::string bytes = original;
      std::string what = "bytes changed:";
      int changes = 1 + static_cast<int>(random() % 3);
      for (int c = 0; c < changes; ++c) {
        size_t at = random() % bytes.size();
        auto old = static_cast<uint8_t>(bytes[at]);
        uint8_t now;
        switch (random() % 4) {
          case 0: now = static_cast<uint8_t>(old ^ (1u << (random() % 8))); break;
          case 1: now = 0xFF; break;
          case 2: now = 0x00; break;
          default: now = static_cast<uint8_t>(random()); break;
        }
        bytes[at] = static_cast<char>(now);
        what += " [" + std::to_string(at) + "] " + std::to_string(old) + "->" + std::to_string(now);
      }
      attempt(bytes, what);
    }
  }
  EXPECT_EQ(failures, 0) << "damaged inputs that did not end cleanly";
}

// Sizes: unused.dvi 332 bytes, rules.dvi 364, landscape.dvi 1080, fonts.dvi
// 4604; cmr10.300pk 5312, cmr10.300gf 13036, cmr10.1500pxl 15060,
// cmr10.tfm 1296, configurations about 500, pgxvirt10.vf 184, aer10.vf 3160.
const Subject kSubjects[] = {
    {"DviUnusedCut", Kind::Dvi, "dvi/unused.dvi", false, Damage::Truncate, 0},
    {"DviRulesCut", Kind::Dvi, "dvi/rules.dvi", false, Damage::Truncate, 0},
    {"DviFontsCut", Kind::Dvi, "dvi/fonts.dvi", false, Damage::Truncate, 120},
    {"DviUnusedFlips", Kind::Dvi, "dvi/unused.dvi", false, Damage::Flip, 400},
    {"DviLandscapeFlips", Kind::Dvi, "dvi/landscape.dvi", false, Damage::Flip, 300},
    {"DviMagnifiedFlips", Kind::Dvi, "dvi/magnified.dvi", false, Damage::Flip, 300},
    {"StreamUnusedCut", Kind::Stream, "dvi/unused.dvi", false, Damage::Truncate, 0},
    {"StreamLandscapeCut", Kind::Stream, "dvi/landscape.dvi", true, Damage::Truncate, 200},
    {"StreamRulesFlips", Kind::Stream, "dvi/rules.dvi", false, Damage::Flip, 300},
    {"StreamLandscapeFlips", Kind::Stream, "dvi/landscape.dvi", true, Damage::Flip, 300},
    {"PkCut", Kind::Pk, "pk/cmr10.300pk", false, Damage::Truncate, 200},
    {"PkFlips", Kind::Pk, "pk/cmr10.300pk", false, Damage::Flip, 400},
    {"GfCut", Kind::Gf, "gf/cmr10.300gf", false, Damage::Truncate, 200},
    {"GfFlips", Kind::Gf, "gf/cmr10.300gf", false, Damage::Flip, 400},
    {"PxlCut", Kind::Pxl, "pxl/cmr10.1500pxl", false, Damage::Truncate, 100},
    {"PxlFlips", Kind::Pxl, "pxl/cmr10.1500pxl", false, Damage::Flip, 300},
    {"TfmCut", Kind::Tfm, "tfm/cmr10.tfm", false, Damage::Truncate, 150},
    {"TfmFlips", Kind::Tfm, "tfm/cmr10.tfm", false, Damage::Flip, 300},
    {"ConfigCut", Kind::Config, "fontdesc.in", false, Damage::Truncate, 0},
    {"ConfigFlips", Kind::Config, "fontdesc-box.in", false, Damage::Flip, 300},
    {"VfCut", Kind::Vf, "vf/pgxvirt10.vf", false, Damage::Truncate, 0},
    {"VfFlips", Kind::Vf, "vf/pgxvirt10.vf", false, Damage::Flip, 400},
    {"AerVfCut", Kind::Vf, "vf/aer10.vf", false, Damage::Truncate, 150},
    {"AerVfFlips", Kind::Vf, "vf/aer10.vf", false, Damage::Flip, 300},
};

INSTANTIATE_TEST_SUITE_P(Sweep, Corruption, ::testing::ValuesIn(kSubjects),
                         [](const ::testing::TestParamInfo<Subject>& p) { return std::string(p.param.label); });

}  // namespace
