// Cross-check of character positions against dvitype: for every fixture
// document, each character's dot position (hh, vv) as the first pass sets
// it must match dvitype's at 300 dpi, shifted by the one-inch origin.
// Both programs round the same way and bound drift by 2 dots, but our
// origin starts at a whole number of dots while dvitype's starts at 0
// units, so rounding may differ by a dot now and then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font_search.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "support/testutil.h"

namespace {

struct Placed {
  int32_t code, hh, vv;
};

FILE* observed = nullptr;
void WriteObserved(const Font*, int32_t code, int32_t hh, int32_t vv) {
  fprintf(observed, "%d %d %d\n", code, hh, vv);
}

// In a child process: the whole first pass over the document, with the
// stream thrown away and every character's position written to `positions`.
[[noreturn]] void RunObserved(std::string document, const std::string& positions,
                              const std::string& fontdesc) {
  setenv("TEXFONTDESC", fontdesc.c_str(), 1);
  ResetFontConfig();
  pass1::Settings = pass1::PassOneSettings{};
  pass1::fontCount = 0;
  pass1::ResetInterpreter();
  if (freopen("/dev/null", "wb", stdout) == nullptr) exit(3);
  observed = fopen(positions.c_str(), "w");
  pass1::ObserveCharacter = WriteObserved;
  char prog[] = "pagerast1";
  char silent[] = "-s";
  char* argv[] = {prog, silent, document.data(), nullptr};
  exit(pass1::Main(3, argv));
}

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The number right after `key` in the line, if the key is there.
bool NumberAfter(const std::string& line, const char* key, int32_t* value) {
  size_t at = line.find(key);
  if (at == std::string::npos) return false;
  *value = static_cast<int32_t>(strtol(line.c_str() + at + strlen(key), nullptr, 10));
  return true;
}

// The code of a character command ("123: setchar65 ...", "set1 200",
// "put1 65"), or -1.
int32_t CharacterCode(const std::string& line) {
  size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0 ||
      line.find_first_not_of("0123456789") != colon)
    return -1;
  const std::string command = line.substr(colon + 2);
  if (command.rfind("setchar", 0) == 0) return static_cast<int32_t>(strtol(command.c_str() + 7, nullptr, 10));
  for (const char* op : {"set1 ", "set2 ", "set3 ", "set4 ", "put1 ", "put2 ", "put3 ", "put4 "})
    if (command.rfind(op, 0) == 0) return static_cast<int32_t>(strtol(command.c_str() + 5, nullptr, 10));
  return -1;
}

// The characters of dvitype's full listing, each with the pixel position
// it is set at (before its own advance).
std::vector<Placed> DvitypeCharacters(const std::string& listing) {
  std::vector<Placed> out;
  int32_t hh = 0, vv = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("beginning of page") != std::string::npos) hh = vv = 0;
    if (line.rfind("level ", 0) == 0) {
      // The registers after a pop (and, unchanged, after a push).
      NumberAfter(line, ",hh=", &hh);
      NumberAfter(line, ",vv=", &vv);
      continue;
    }
    int32_t code = CharacterCode(line);
    if (code >= 0) out.push_back({code, hh, vv});
    NumberAfter(line, "hh:=", &hh);
    NumberAfter(line, "vv:=", &vv);
  }
  return out;
}

std::vector<Placed> ReadObserved(const std::string& path) {
  std::vector<Placed> out;
  std::ifstream in(path);
  for (Placed p; in >> p.code >> p.hh >> p.vv;) out.push_back(p);
  return out;
}

TEST(PassOneCrossCheck, CharacterPositionsAgreeWithDvitype) {
  const std::string dvitype = FindOnPath("dvitype");
  if (dvitype.empty()) GTEST_SKIP() << "dvitype is not installed";

  testutil::TempDir dir;
  std::string desc = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), desc);

  std::vector<std::string> documents;
  for (const auto& entry : std::filesystem::directory_iterator(testutil::Fixture("dvi")))
    if (entry.path().extension() == ".dvi") documents.push_back(entry.path().string());
  std::sort(documents.begin(), documents.end());

  long total = 0, exact = 0, worst = 0;
  for (const std::string& document : documents) {
    const std::string name = std::filesystem::path(document).filename().string();
    // Documents that the first pass refuses on purpose.
    if (name == "missing.dvi" || name == "undefined.dvi") continue;
    SCOPED_TRACE(name);
    // A document in virtual fonts is listed by dvitype through dvicopy's
    // expansion of it, beside it as NAME-dvicopy.dvi. dvicopy advances
    // past each packet with an invisible rule, whose width in dots is
    // rounded up where a character's is rounded to the nearest dot; both
    // positions stay within the drift limit (2) of the true one, so they
    // may part by twice that.
    std::string listed = document;
    const std::string expansion = document.substr(0, document.size() - 4) + "-dvicopy.dvi";
    const bool isVirtual = std::filesystem::exists(expansion);
    if (isVirtual) listed = expansion;
    const long tolerance = isVirtual ? 4 : 1;

    testutil::RunResult listing =
        testutil::Run({dvitype, "-dpi=300", "-output-level=4", listed});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<Placed> theirs = DvitypeCharacters(listing.out);

    const std::string positions = dir.File(name + ".pos");
    const std::string fontdesc = dir.File("fontdesc");
    EXPECT_EXIT(RunObserved(document, positions, fontdesc), ::testing::ExitedWithCode(0), "");
    std::vector<Placed> ours = ReadObserved(positions);

    ASSERT_EQ(ours.size(), theirs.size());
    // Only the documents of rules alone place no character.
    ASSERT_FALSE(ours.empty() && name != "rules.dvi" && name != "magstep2.dvi");
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].code, theirs[i].code) << "character " << i;
      const long dx = std::labs(long{ours[i].hh} - (theirs[i].hh + 300));
      const long dy = std::labs(long{ours[i].vv} - (theirs[i].vv + 300));
      EXPECT_LE(std::max(dx, dy), tolerance) << "character " << i << " (code " << ours[i].code << ")";
      if (isVirtual) continue;
      worst = std::max({worst, dx, dy});
      if (dx == 0 && dy == 0) ++exact;
    }
    if (!isVirtual) total += static_cast<long>(ours.size());
  }
  ASSERT_GT(total, 0);
  const double share = 100.0 * static_cast<double>(exact) / static_cast<double>(total);
  printf("dvitype cross-check: %ld of %ld characters exact (%.3f%%), worst off by %ld\n", exact,
         total, share, worst);
  EXPECT_GE(share, 99.9);
  EXPECT_LE(worst, 1);
}

}  // namespace
