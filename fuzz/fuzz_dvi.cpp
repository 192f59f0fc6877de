// The first pass on a DVI image held in memory: the postamble and font
// definitions, the preamble check, the page geometry and every page,
// writing the page stream to the null device.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "fuzz/harness.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/page_crop.h"
#include "pagerast1/pass_one.h"
#include "base/int_table.h"
#include "pagerast1/stream_writer.h"

namespace {

FILE* input = nullptr;

// Gives back what one run took: the input, the stack, the fonts and their
// table, the page object arrays and the configuration.
void Cleanup() {
  if (Dvi.input != nullptr && Dvi.input != input) fclose(Dvi.input);
  if (input != nullptr) fclose(input);
  input = nullptr;
  Dvi.input = nullptr;
  free(Dvi.stack);
  Dvi.stack = nullptr;
  if (IntTable* table = Dvi.fonts) {
    for (int i = 0; i < table->count; ++i) {
      Font* font;
      memcpy(&font, table->entries + static_cast<ptrdiff_t>(i) * table->entrySize + 16, sizeof font);
      if (font != nullptr) FreeFont(font);
    }
    IntTableFree(table);
    Dvi.fonts = nullptr;
  }
  free(pass1::Objects.yx);
  free(pass1::Objects.fcp);
  free(pass1::Objects.ink);
  pass1::Objects = {nullptr, nullptr, 0, 0, 0, 0, nullptr, pass1::PageInks{}, {}, {}, {}, 0, {}};
  ResetFontConfig();
}

void RunPassOne(const uint8_t* data, size_t size) {
  using namespace pass1;
  // The size picks the orientation and centring, so that both page
  // geometries see every kind of input.
  Settings = {static_cast<int32_t>((size >> 1) & 1), static_cast<int32_t>(size & 1), 1, 0};
  // And whether specials are named by page.
  Settings.nameSpecials = static_cast<int32_t>((size >> 2) & 1);
  // And, for upright pages, whether they are cut to their previews (tight,
  // bbox or a window, at 1 to 4 dots a pixel).
  if (Settings.landscape == 0 && ((size >> 3) & 1) != 0) {
    const preview::CropKind kinds[] = {preview::CropKind::Tight, preview::CropKind::Bbox, preview::CropKind::Window};
    Settings.cropping = true;
    Settings.crop = preview::CropChoice{kinds[(size >> 4) % 3], 5, 3, 2, 1};
    Settings.pixelDots = static_cast<int32_t>((size >> 6) % 4 + 1);
    Settings.device.outlineGrid = Settings.pixelDots;
  }
  SetRunDevice(Settings.device);
  Geometry = {};
  fontCount = 0;
  ResetInterpreter();
  Dvi.userMag = 1000;
  Dvi.maxDrift = 2;
  StreamSetOutput(fuzz::NullOutput());
  input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (input == nullptr) return;
  FontConfigInit(fuzz::FixtureConfig().c_str());

  WriteStreamHeader(Settings.device, Settings.landscape != 0, "", 0,
                    Settings.cropping ? CropSheetFor(Settings.pixelDots).columns : 0);
  ReadDviInfo(input, DefineStreamFont, Settings.device.dpi, 0, 0);
  if (fontCount == 0) WriteConversionBlock(StreamConversion(Settings.device));
  WriteEndOfFonts();
  if (Settings.cropping)
    ComputeCropGeometry();
  else
    ComputeGeometry(Settings.device);
  WritePageSize(Geometry.pageRows, Geometry.pageColumns);
  SetStartPosition();
  AllocatePageObjects();
  while (InterpretPage() != 0) {
  }
  StreamFinish();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProgramName = "pagerast1";
  InputName = "fuzz.dvi";
  fuzz::InstallFatalHook();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen wants at least one byte
  if (setjmp(fuzz::landing) == 0) RunPassOne(data, size);
  Cleanup();
  return 0;
}
