// The command's colour options: -fg and -bg read with the colour reader
// (and Transparent or transparent for the background), --gamma a positive
// number, each refused in one line before any pass runs, and handed to the
// second pass as -f, -b and -g.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/colour_options.h"
#include "support/front_end_tree.h"
#include "support/testutil.h"

namespace {

// Every colour refusal ends with this text, and the tests compare whole messages, so a change to
// the listed forms or their order must be made here too. The leading blank separates it from the
// closing quote of the refused value.
const std::string kForms =
    " (forms: rgb R G B, RGB R G B, gray G, cmyk C M Y K, hsb H S B, HTML RRGGBB, #RRGGBB, a dvips colour name)";

// The same text can pass or fail by its flag: "Transparent" is taken for the background and
// refused for the foreground, while "TRANSPARENT" is refused even for the background.
TEST(ColourOptions, ColoursAndGammaAreCheckedAsGiven) {
  struct Case {
    const char* text;
    bool background;
    bool accepted;
  } const cases[] = {
      {"rgb 1 0 0", false, true},     {"rgb 1,0,0", true, true},     {"RGB 255 0 0", false, true},
      {"gray 0.5", true, true},       {"cmyk 0 1 1 0", false, true}, {"hsb 0 1 1", true, true},
      {"HTML FF0000", false, true},   {"#FF0000", true, true},       {"ForestGreen", false, true},
      {"Transparent", true, true},    {"transparent", true, true},   {"Transparent", false, false},
      {"TRANSPARENT", true, false},   {"rgb 2 0 0", false, false},   {"forestgreen x", true, false},
      {"", false, false},             {"#FF00", true, false},        {"-b", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.background ? " (-bg)" : " (-fg)"));
    // The marker value shows whether a refusal leaves the destination untouched; an empty start
    // could not tell that from clearing it.
    std::string into = "before", reason;
    EXPECT_EQ(frontend::TakeColour(c.text, c.background, into, reason), c.accepted);
    if (c.accepted) {
      // An accepted colour is kept exactly as typed: "rgb 1,0,0" keeps its commas and is not
      // turned into numbers.
      EXPECT_EQ(into, c.text);
    } else {
      EXPECT_EQ(into, "before");
      EXPECT_EQ(reason, "cannot read colour \"" + std::string(c.text) + "\"" + kForms);
    }
  }
  // Only plain decimals above zero pass, with a digit optional on either side of the point.
  // Exponents, "inf", "nan" and a leading blank, which strtod would take, are refused.
  const std::pair<const char*, bool> gammas[] = {{"1", true},    {"2.2", true},   {"0.5", true},  {".5", true},
                                                 {"3.", true},   {"0", false},    {"0.0", false}, {".", false},
                                                 {"-1", false},  {"1e3", false},  {"inf", false}, {"", false},
                                                 {"1.2.3", false}, {" 1", false}, {"nan", false}};
  for (const auto& [text, accepted] : gammas) {
    SCOPED_TRACE(text);
    std::string into, reason;
    EXPECT_EQ(frontend::TakeGamma(text, into, reason), accepted);
    EXPECT_EQ(reason, accepted ? "" : "--gamma wants a positive number, not \"" + std::string(text) + "\"");
  }
}

// An empty field in the choice means the option was not given and adds no argument; the others
// come out in the order -f, -b, -g.
TEST(ColourOptions, OnlyTheOptionsGivenReachTheSecondPass) {
  struct Case {
    frontend::ColourChoice choice;
    std::vector<std::string> argv;
  } const cases[] = {
      {{}, {}},
      {{"ForestGreen", "", ""}, {"-f", "ForestGreen"}},
      {{"", "Transparent", "2.2"}, {"-b", "Transparent", "-g", "2.2"}},
      {{"rgb 1 0 0", "#000000", "1"}, {"-f", "rgb 1 0 0", "-b", "#000000", "-g", "1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"pagerast2"};
    frontend::AddColourArguments(c.choice, argv);
    // The program name was put in first to show that arguments are appended after it; anything
    // inserted before it would be erased here instead and fail the comparison.
    argv.erase(argv.begin());
    EXPECT_EQ(argv, c.argv);
  }
}

// Through the command: a bad value is one line and status 1, and no pass
// runs; good values reach the second pass as its own options, in one
// argument each whatever blanks they hold.
TEST(ColourOptions, TheCommandChecksThemAndHandsThemOn) {
  testutil::TempDir dir;
  const std::string seen = dir.File("pass2-arguments");
  // Both passes are shell stubs that exit with 1. The first leaves a marker file; the second
  // writes each argument in its own brackets, so one argument "rgb 1 0 0" gives [rgb 1 0 0] where
  // four would give [rgb][1][0][0].
  const std::string command = testutil::MakeFrontEndTree(
      dir.File("bin"), "touch '" + dir.File("pass1-ran") + "'; exit 1",
      "printf '[%s]' \"$@\" > '" + seen + "'; cat > /dev/null; exit 1");
  testutil::WriteFile(dir.File("paper.dvi"), "not read");
  auto run = [&](const std::vector<std::string>& options) {
    std::vector<std::string> argv = {command, "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.File("paper.dvi"));
    return testutil::Run(argv, "", {});
  };
  struct Refusal {
    std::vector<std::string> options;
    std::string err;
  } const refusals[] = {
      {{"-fg", "nocolour"}, "pagerast: cannot read colour \"nocolour\"" + kForms + "\n"},
      {{"-bg", "rgb 1 0"}, "pagerast: cannot read colour \"rgb 1 0\"" + kForms + "\n"},
      {{"--bg", "Transparent", "-fg", "transparent"}, "pagerast: cannot read colour \"transparent\"" + kForms + "\n"},
      {{"--gamma", "0"}, "pagerast: --gamma wants a positive number, not \"0\"\n"},
      {{"--gamma=-2"}, "pagerast: --gamma wants a positive number, not \"-2\"\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.options[0] + " " + (r.options.size() > 1 ? r.options[1] : ""));
    const testutil::RunResult result = run(r.options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
  }
  // With -fg last there is no value to take. Only the first line of the error is compared; without
  // a newline, npos + 1 wraps to 0 and the empty text fails the check.
  const testutil::RunResult missing = testutil::Run({command, "paper", "-fg"}, "", {});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.substr(0, missing.err.find('\n') + 1), "pagerast: option -fg wants a value\n");
  // These two checks cover every refusal above and must stay ahead of the next run, which creates
  // the arguments file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("pass1-ran")));
  EXPECT_FALSE(std::filesystem::exists(seen));

  const testutil::RunResult given = run({"-fg", "rgb 1 0 0", "-bg", "Transparent", "--gamma", "2.2"});
  // Status 1 is expected even for good values because the stubs fail; the recorded arguments are
  // what show that they were accepted.
  EXPECT_EQ(given.status, 1);
  const std::string arguments = testutil::ReadFile(seen);
  EXPECT_NE(arguments.find("[-f][rgb 1 0 0][-b][Transparent][-g][2.2]"), std::string::npos) << arguments;
  // This run overwrites the recorded arguments. Had the second pass not run, the old [-f], [-b]
  // and [-g] would still be there and fail the checks.
  run({});
  EXPECT_EQ(testutil::ReadFile(seen).find("[-f]"), std::string::npos);
  EXPECT_EQ(testutil::ReadFile(seen).find("[-b]"), std::string::npos);
  EXPECT_EQ(testutil::ReadFile(seen).find("[-g]"), std::string::npos);
}

}  // namespace
