// The command's resolution options and the device they make.
#include "frontend/resolution.h"

#include <cstdint>
#include <cstring>

#include "base/budgets.h"
#include "base/whole_number.h"
#include "pagestream/format.h"

namespace frontend {

// Only the exact decimal spelling matches, so "060" or "60.0" is refused, and a refused text
// leaves the choice untouched.
bool TakeOldResolution(const char* text, ResolutionChoice& choice) {
  for (const int pixels : {60, 150, 300}) {
    if (strcmp(text, std::to_string(pixels).c_str()) != 0) continue;
    choice.pixelsPerInch = pixels;
    // The default device's 300 dots per inch divide evenly here: 60 gives 5, so N x k comes back
    // to 300.
    choice.defaultReduction = DefaultDevice.dpi / pixels;
    return true;
  }
  return false;
}

bool TakePixelsPerInch(const char* text, ResolutionChoice& choice, std::string& reason) {
  // Digits, then perhaps a point and more digits.
  const char* end = text + strlen(text);
  const char* point = strchr(text, '.');
  const int64_t whole = WholeNumber(text, point != nullptr ? point : end, budget::MaxDeviceDpi);
  // Digits after the point are checked but dropped: "134.39" gives 134, "140." passes with an
  // empty fraction, and "1.2.3" fails at its second point.
  const bool fraction = point == nullptr || strspn(point + 1, "0123456789") == strlen(point + 1);
  // "0.9" is refused too, its integer part being 0.
  if (whole < 1 || !fraction) {
    reason = std::string("-D wants a positive number of pixels per inch, not \"") + text + "\"";
    return false;
  }
  choice.pixelsPerInch = static_cast<int>(whole);
  // Kept apart from dotsPerPixel, so -Q wins whether it comes before or after -D.
  choice.defaultReduction = 4;
  return true;
}

bool TakeDotsPerPixel(const char* text, ResolutionChoice& choice, std::string& reason) {
  const int64_t k = WholeNumber(text, MaxDotsPerPixel);
  if (k < 1) {
    reason = std::string("-Q wants a whole number of dots per pixel from 1 to ") + std::to_string(MaxDotsPerPixel) +
             ", not \"" + text + "\"";
    return false;
  }
  choice.dotsPerPixel = static_cast<int>(k);
  return true;
}

// The device is filled in before the limits are checked, so after false it holds the refused
// values.
bool ChooseDevice(const ResolutionChoice& choice, Device& device, std::string& reason) {
  const int k = choice.dotsPerPixel != 0 ? choice.dotsPerPixel : choice.defaultReduction;
  device = DefaultDevice;
  device.reduction = k;
  // -D 140 without -Q draws at 140 x 4 = 560 dots per inch.
  device.dpi = choice.pixelsPerInch * k;
  const int64_t columns = PaperColumns(device);
  if (device.dpi > budget::MaxDeviceDpi || columns > pagestream::MaxPageColumns) {
    reason = "-D " + std::to_string(choice.pixelsPerInch) + " -Q " + std::to_string(k) + ": pages drawn at " +
             std::to_string(device.dpi) + " dots per inch are " + std::to_string(columns) +
             " dots wide, more than the " + std::to_string(pagestream::MaxPageColumns) + " a page may have";
    return false;
  }
  return true;
}

}  // namespace frontend
