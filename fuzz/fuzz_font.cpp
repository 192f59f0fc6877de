// One font driver on a font file held in memory: open it with rasters,
// load the metrics of every code, rasterise every glyph and turn some.
// FUZZ_FONT_KIND picks the driver: 1 PK, 2 GF, 3 PXL, 4 TFM (as boxes, or
// as metrics alone for inputs of odd size), 5 VF (its packets checked at
// open; metrics, and no rasters).
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/device.h"
#include "dvi/units.h"
#include "base/report.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "drivers/gf.h"
#include "fuzz/harness.h"
#include "drivers/registry.h"
#include "fonts/rotation.h"

namespace {

// The programs ask for codes 0 to 127; a TFM range may reach 65535, and
// its box rasters (up to 8191 dots a side) are made for the first 256.
constexpr int32_t kRasterCodes = 256;

Font* font = nullptr;
bool opened = false;

const FontOps* Driver(size_t size) {
#if FUZZ_FONT_KIND == 1
  (void)size;
  return &PkOps;
#elif FUZZ_FONT_KIND == 2
  (void)size;
  return &GfOps;
#elif FUZZ_FONT_KIND == 3
  (void)size;
  return &PxlOps;
#elif FUZZ_FONT_KIND == 5
  (void)size;
  return &VfOps;
#else
  return size % 2 == 0 ? &BoxOps : &TfmOps;
#endif
}

void RunDriver(const uint8_t* data, size_t size) {
  font = NewFont(Driver(size), "fuzz.font", "fuzz", 10 << 16, 10 << 16, FONT_RASTERS);
  if (font == nullptr) abort();
  errno = 0;
  if (font->ops->openBytes(font, data, size) != 0) return;
  opened = true;
  for (int32_t code = font->minCode; code < font->endCode; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr) g = LoadGlyph(font, code);
    if (g == nullptr || (g->flags & GLYPH_VALID) == 0 || code >= kRasterCodes) continue;
    if (g->height == 0 || g->width == 0) continue;
    if (GetRaster(g, font, 0) == nullptr) continue;
    // A quarter of the glyphs stay upright; the rest turn once, twice or
    // three times. Each raster goes as soon as it is done with, so that
    // a font of huge glyphs does not hold them all.
    SetRotation(g, code & 3);
    FreeRaster(g);
  }
}

void Cleanup() {
  if (font != nullptr) {
    if (opened) {
      FreeFont(font);
    } else {
      // A fatal error inside open may leave the driver's record attached.
      if (font->details != nullptr) font->ops->free(font);
      DiscardFont(font);
    }
  }
  font = nullptr;
  opened = false;
  GfReleaseBuildRaster();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProgramName = "pagerast2";
  fuzz::InstallFatalHook();
  ConversionSetup(&TheConversion, DefaultDevice.dpi, 1000, 25400000, 473628672, 1000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (setjmp(fuzz::landing) == 0) RunDriver(data, size);
  Cleanup();
  return 0;
}
