// The unit conversion and the rounding of positions to dots.
#include "dvi/units.h"

#include "base/device.h"

// Scales DVI lengths to device dots and back through one shared pair of factors. Both start at
// zero, so conversions give 0 until ConversionSetup fills them from the resolution, the file's
// fraction and the two magnifications. FixDrift then holds running dot positions near freshly
// rounded ones.
Conversion TheConversion = {0.0, 0.0, 1.0, static_cast<double>(DefaultDevice.dpi)};

double MagnificationFactor(int32_t m) {
  switch (m) {
    case 1095: return 1.095445;
    case 1315: return 1.314534;
    case 2074: return 2.0736;
    case 2488: return 2.48832;
    case 2986: return 2.985984;
    default: return m / 1000.0;
  }
}

void ConversionSetup(Conversion* c, int32_t dpi, int32_t userMag, int32_t numerator,
                     int32_t denominator, int32_t dviMag) {
  c->magFactor = MagnificationFactor(userMag) * MagnificationFactor(dviMag);
  c->dpi = dpi;
  // With numerator 25400000, denominator 473628672, 600 dpi and no magnification, 65536 units come
  // to about 8.3 dots.
  c->pixelsPerUnit = (numerator / 254000.0) * (dpi / static_cast<double>(denominator)) * c->magFactor;
  c->unitsPerPixel =
      (254000.0 / numerator) * (denominator / static_cast<double>(dpi)) * (1.0 / c->magFactor);
}

namespace {

// Truncation to int32 that saturates instead of overflowing, so that
// absurd values from a hostile file stay defined.
inline int32_t Clamp(double x) {
  if (!(x > -2147483648.0)) return INT32_MIN;  // also NaN
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(x);
}

inline int32_t RoundHalfAway(double x) { return x >= 0 ? Clamp(x + 0.5) : Clamp(x - 0.5); }

}  // namespace

int32_t ToPixels(int32_t units) { return RoundHalfAway(units * TheConversion.pixelsPerUnit); }

int32_t ToPixelsUp(int32_t units) {
  double x = units * TheConversion.pixelsPerUnit;
  int32_t t = Clamp(x);
  // Truncation already rounds negatives up: -2.5 gives -2, while 2.1 needs the step to 3.
  return (t < x && t != INT32_MAX) ? t + 1 : t;
}

int32_t ToUnits(int32_t pixels) { return RoundHalfAway(pixels * TheConversion.unitsPerPixel); }

int32_t FixDrift(int32_t p, int32_t u, int32_t maxDrift) {
  int64_t r = ToPixels(u);
  int64_t pp = p;
  if (r < pp && pp - r > maxDrift) return static_cast<int32_t>(r + maxDrift);
  // With maxDrift 2, p at 10 and a true position of 15 give 13, the nearest allowed dot.
  if (r >= pp && r - pp > maxDrift) return static_cast<int32_t>(r - maxDrift);
  return p;
}
