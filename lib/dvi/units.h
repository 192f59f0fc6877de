// DVI units to device dots and back, and the rounding rules every
// placement uses.
#pragma once

#include <cstdint>

struct Conversion {
  double pixelsPerUnit;  // device dots per DVI unit
  double unitsPerPixel;  // DVI units per device dot, by its own formula
  double magFactor;      // combined magnification (1.0 = none)
  double dpi;            // device resolution
};

// The process-wide conversion that ToPixels, ToPixelsUp, ToUnits and the
// font lookup read.
extern Conversion TheConversion;

void ConversionSetup(Conversion* conversion, int32_t dpi, int32_t userMag, int32_t numerator,
                     int32_t denominator, int32_t dviMag);

// Magnification in thousandths to a factor; TeX's rounded \magstephalf
// and \magstep 1.5, 4, 5 and 6 map to their exact values.
double MagnificationFactor(int32_t m);

// Round half away from zero.
int32_t ToPixels(int32_t units);
// Smallest integer not less than the exact value.
int32_t ToPixelsUp(int32_t units);
// Round half away from zero.
int32_t ToUnits(int32_t pixels);

// Pulls an accumulated dot position p back to within maxDrift of the
// rounded true position of u; returns the corrected position.
int32_t FixDrift(int32_t p, int32_t u, int32_t maxDrift);
