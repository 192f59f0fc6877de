// Every file under fixtures/regress/KIND/ once broke a reader (found by the
// fuzzers in fuzz/ or by hand); the real programs must now end it cleanly:
// exit 0 or 1, or abort after one panic line, in time and in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/testutil.h"

namespace {

using hostile::Kind;

TEST(Regress, EveryKeptFileEndsCleanly) {
  ASSERT_TRUE(std::filesystem::is_directory(testutil::Fixture("regress")));
  hostile::Bench bench;
  for (Kind kind : {Kind::Dvi, Kind::Stream, Kind::Pk, Kind::Gf, Kind::Pxl, Kind::Tfm, Kind::Config}) {
    const std::string dir = testutil::Fixture(std::string("regress/") + hostile::KindName(kind));
    if (!std::filesystem::is_directory(dir)) continue;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      EXPECT_EQ(bench.Try(kind, testutil::ReadFile(path)), "") << path;
    }
  }
}

}  // namespace
