// The colour options of the command: -fg SPEC (the ink of text with no
// colour of its own), -bg SPEC (the page's colour unless the page gives
// one; Transparent or transparent for a page without one) and --gamma g,
// checked here and handed to the second pass as -f, -b and -g.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// What the options asked for, as given; empty: not given.
struct ColourChoice {
  std::string foreground;  // -fg
  std::string background;  // -bg
  std::string gamma;       // --gamma
};

// -fg or -bg: a colour the colour reader takes (or, for the background,
// Transparent or transparent). False, with the one-line reason naming the
// forms, when it is none.
bool TakeColour(const char* text, bool background, std::string& into, std::string& reason);

// --gamma g: a positive decimal number. False, with a one-line reason.
bool TakeGamma(const char* text, std::string& into, std::string& reason);

// The second pass's arguments for the choice: -f, -b, -g for each given.
void AddColourArguments(const ColourChoice& choice, std::vector<std::string>& argv);

}  // namespace frontend
