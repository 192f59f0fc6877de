// The resolution options of the command: -r (the three of old), -D N
// (pixels per inch) and -Q k (dots per pixel), and the device they make:
// pages drawn at N x k dots per inch, reduced k x k.
#pragma once

#include <string>

#include "base/device.h"

namespace frontend {

// The largest -Q: a pixel's dots must fit one band byte across.
constexpr int MaxDotsPerPixel = 8;

// What the options asked for, in the order given.
struct ResolutionChoice {
  int pixelsPerInch = 60;   // N: -r or -D
  int defaultReduction = 5;  // k when -Q is not given: -r's, or 4 after -D
  int dotsPerPixel = 0;     // -Q, or 0
};

// -r 60, 150 or 300: (N, k) = (60, 5), (150, 2), (300, 1), drawn at the
// default device's 300 dots per inch. False for any other value.
bool TakeOldResolution(const char* text, ResolutionChoice& choice);

// -D N: a positive number, of which a decimal's integer part is used
// ("140.0", "134.39999999999998"). False, with a one-line reason, when the
// text is not one.
bool TakePixelsPerInch(const char* text, ResolutionChoice& choice, std::string& reason);

// -Q k: a whole number of dots per pixel, 1 to MaxDotsPerPixel.
bool TakeDotsPerPixel(const char* text, ResolutionChoice& choice, std::string& reason);

// The device of the choice: DefaultDevice drawn at N x k dots per inch and
// reduced k x k. False, with a one-line reason, when its page would be
// wider than the page stream's columns.
bool ChooseDevice(const ResolutionChoice& choice, Device& device, std::string& reason);

}  // namespace frontend
