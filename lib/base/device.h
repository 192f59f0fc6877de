// The output device: the resolution pages are drawn at, how many dots make
// one output pixel, how PK fonts are made for it, and the paper with its
// margins. Each program makes one record at start-up (the first pass from
// its options, the second from the page stream, whose conversion block
// carries the resolution) and hands it to what it runs; the font library,
// reached through the drivers' table, reads the process's record through
// RunDevice().
#pragma once

#include <cstdint>

struct Device {
  int32_t dpi;           // dots per inch the pages are drawn and fonts are found at
  int32_t reduction;     // an output pixel is reduction x reduction dots
  const char* mfMode;    // the METAFONT mode mktexpk makes PK fonts in
  int32_t modeDpi;       // that mode's own resolution (mktexpk's --bdpi)
  double paperWidth;     // inches, the paper's short side
  double paperHeight;    // inches, its long side
  double leftMargin;     // inches from the left edge to the DVI origin
  double topMargin;      // inches from the top edge to the origin, and below the text
  // Outline glyphs are hinted on a grid of this many dots (a preview's
  // output pixel), so that their stems fill whole pixels; 1: on the dots.
  int32_t outlineGrid = 1;
};

// Letter paper at 300 dots per inch with one-inch margins, PK fonts of
// TeX Live's 300-dpi mode cx, output pixels of 5 x 5 dots (60 per inch).
inline constexpr Device DefaultDevice = {300, 5, "cx", 300, 8.5, 11.0, 1.0, 1.0};

// Inches to whole dots at the device's resolution, rounded to the nearest.
constexpr int32_t DeviceDots(const Device& device, double inches) {
  const double dots = inches * device.dpi;
  return static_cast<int32_t>(dots >= 0 ? dots + 0.5 : dots - 0.5);
}

// The paper's sides in dots.
constexpr int32_t PaperColumns(const Device& device) { return DeviceDots(device, device.paperWidth); }
constexpr int32_t PaperRows(const Device& device) { return DeviceDots(device, device.paperHeight); }

static_assert(PaperColumns(DefaultDevice) == 2550 && PaperRows(DefaultDevice) == 3300);
static_assert(DeviceDots(DefaultDevice, DefaultDevice.leftMargin) == 300);

// The process's device: DefaultDevice until SetRunDevice is called, which
// each program does once, before its first font is looked for.
const Device& RunDevice();
void SetRunDevice(const Device& device);
