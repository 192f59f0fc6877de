// The first pass's virtual fonts: a VF file loaded with its local fonts,
// and the run's table of virtual fonts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/complaints.h"
#include "base/report.h"
#include "drivers/vf.h"
#include "dvi/dvi_reader.h"
#include "fonts/font_search.h"
#include "fonts/texlive_search.h"
#include "fonts/width_scaling.h"
#include "pagerast1/pass_one.h"

namespace pass1 {
namespace {

// Every font loaded so far, by name and size, so that a virtual font's
// local font that is already loaded is shared rather than loaded again.
struct LoadedFont {
  const char* name;
  int32_t scaledSize;
  int32_t designSize;
  Font* font;
};
LoadedFont* loaded = nullptr;
int32_t loadedCount = 0, loadedCapacity = 0;

VirtualFont** virtualFonts = nullptr;
int32_t virtualCount = 0, virtualCapacity = 0;

int32_t localStreamFonts = 0;  // stream fonts that only virtual fonts brought in
int32_t postambleStack = -1;   // the DVI file's own stack room, before packets
int32_t packetStack = 0;       // the room added for packets

// Far beyond any real document, yet small enough that the stack's size in
// bytes stays well inside 32 bits.
constexpr int32_t kMaxStack = 1 << 20;

// The virtual fonts being loaded, innermost first.
struct Chain {
  const char* name;
  int32_t scaledSize;
  const Chain* outer;
};

template <class T>
void Append(T*& array, int32_t& count, int32_t& capacity, const T& item) {
  if (count == capacity) {
    const int32_t larger = capacity == 0 ? 16 : 2 * capacity;
    const size_t bytes = static_cast<size_t>(larger) * sizeof(T);
    auto* grown = static_cast<T*>(realloc(array, bytes));
    if (grown == nullptr) ComplainNoMemory(static_cast<int>(bytes), "virtual fonts");
    array = grown;
    capacity = larger;
  }
  array[count++] = item;
}

// "outer -> ... -> inner -> name", for the messages about nesting.
const char* ChainText(const Chain* chain, const char* name) {
  static char text[1024];
  const char* names[MaxVirtualDepth + 2];
  int n = 0;
  names[n++] = name;
  for (const Chain* c = chain; c != nullptr && n < MaxVirtualDepth + 2; c = c->outer) names[n++] = c->name;
  size_t used = 0;
  text[0] = '\0';
  while (n-- > 0 && used < sizeof text)
    used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%s%s", names[n], n > 0 ? " -> " : ""));
  return text;
}

void MakeStackRoom(int32_t need, const char* path) {
  if (postambleStack < 0) postambleStack = Dvi.stackSize;
  if (need <= packetStack) return;
  if (need > kMaxStack - postambleStack)
    ReportFatal(0, "%s: its packets push %d deep, more than the DVI stack can hold", path, need);
  packetStack = need;
  const int32_t entries = postambleStack + packetStack;
  auto* stack = static_cast<DviPosition*>(
      realloc(Dvi.stack, static_cast<size_t>(entries) * sizeof(DviPosition)));
  if (stack == nullptr) ComplainNoMemory(static_cast<int>(static_cast<size_t>(entries) * sizeof(DviPosition)), "DVI stack");
  Dvi.stack = stack;
  Dvi.stackSize = entries;
}

Font* Load(const char* name, int32_t scaledSize, int32_t designSize, const Chain* outer, int depth);

// Loads the local fonts and the metrics of a virtual font found as vfFont.
Font* LoadVirtual(Font* vfFont, const char* name, int32_t scaledSize, int32_t designSize,
                  const Chain* outer, int depth) {
  const VfFile* file = VirtualFontFile(vfFont);
  const Chain here = {name, scaledSize, outer};
  for (const Chain* c = outer; c != nullptr; c = c->outer)
    if (strcmp(c->name, name) == 0 && c->scaledSize == scaledSize)
      ReportFatal(0, "%s: the virtual font uses itself (%s)", vfFont->path, ChainText(outer, name));
  if (depth >= MaxVirtualDepth)
    ReportFatal(0, "%s: virtual fonts nested more than %d deep (%s)", vfFont->path, MaxVirtualDepth,
                ChainText(outer, name));
  // TeX's scaling takes sizes below 2048 points.
  if (scaledSize <= 0 || scaledSize >= (1 << 27))
    ReportFatal(0, "%s: virtual font %s at the absurd size of %d DVI units", vfFont->path, name,
                scaledSize);
  if (Settings.debug >= 1) {
    fprintf(stderr, "[%s -> %s (virtual)]\n", FontDisplayName(vfFont), vfFont->path);
    fflush(stderr);
  }

  auto* v = static_cast<VirtualFont*>(calloc(1, sizeof(VirtualFont)));
  auto* locals = static_cast<Font**>(calloc(file->fontCount > 0 ? static_cast<size_t>(file->fontCount) : 1, sizeof(Font*)));
  if (v == nullptr || locals == nullptr) ComplainNoMemory(static_cast<int>(sizeof(VirtualFont)), "virtual fonts");
  *v = VirtualFont{vfFont, file, vfFont->path, scaledSize, locals, 0, nullptr, 0, 0};
  bool missing = false;
  int32_t nested = 0;
  for (int32_t i = 0; i < file->fontCount; ++i) {
    const VfLocalFont& def = file->fonts[i];
    // s is relative to the virtual font's size; d is in points, 2^-20 of one.
    const int32_t localSize = ScaleOneWidth(def.scaledSize, scaledSize);
    if (localSize <= 0)
      ReportFatal(0, "%s: local font %s at the absurd size of %d DVI units", vfFont->path, def.name, localSize);
    Font* local = Load(def.name, localSize, def.designSize >> 4, &here, depth + 1);
    if (local == nullptr) {
      missing = true;
      continue;
    }
    locals[i] = local;
    if (def.checksum != 0 && local->checksum != 0 && def.checksum != local->checksum)
      ComplainChecksum(local->path, static_cast<int32_t>(def.checksum), static_cast<int32_t>(local->checksum));
    if (const VirtualFont* inner = VirtualFontOf(local); inner != nullptr && inner->stackNeed > nested)
      nested = inner->stackNeed;
  }
  if (missing) return nullptr;

  const char* path = nullptr;
  Font* metrics = FindMetricFont(name, scaledSize, designSize, "versatec", &path);
  if (metrics == nullptr) {
    ComplainNoFont(name, scaledSize, designSize, "versatec", path);
    return nullptr;
  }
  PreparePixelWidths(metrics);
  // Every code the stream carries now has its glyph loaded.
  v->glyphs = metrics->glyphs;
  v->minCode = metrics->minCode;
  v->endCode = metrics->endCode;
  metrics->glyphs = nullptr;
  metrics->minCode = metrics->endCode = 0;
  int32_t pushes = 0;
  for (const VfPacket& packet : file->packets)
    if (packet.pushDepth > pushes) pushes = packet.pushDepth;
  v->stackNeed = pushes + nested;
  MakeStackRoom(v->stackNeed, vfFont->path);
  Append(virtualFonts, virtualCount, virtualCapacity, v);
  metrics->clientIndex = -virtualCount;
  return metrics;
}

Font* Load(const char* name, int32_t scaledSize, int32_t designSize, const Chain* outer, int depth) {
  if (outer != nullptr) {
    for (int32_t i = 0; i < loadedCount; ++i) {
      const LoadedFont& f = loaded[i];
      if (f.scaledSize == scaledSize && f.designSize == designSize && strcmp(f.name, name) == 0)
        return f.font;
    }
  }
  const char* path = nullptr;
  const int failedMakes = TexLiveFailedMakes();
  Font* font = FindFont(name, scaledSize, designSize, "versatec", &path);
  if (font == nullptr) {
    ComplainNoFont(name, scaledSize, designSize, "versatec", path);
    return nullptr;
  }
  if (VirtualFontFile(font) != nullptr) {
    font = LoadVirtual(font, name, scaledSize, designSize, outer, depth);
    if (font == nullptr) return nullptr;
  } else {
    if (outer != nullptr) CheckFontRoom();
    AddStreamFont(font, name, scaledSize, designSize, path, TexLiveFailedMakes() != failedMakes);
    if (outer != nullptr) ++localStreamFonts;
  }
  Append(loaded, loadedCount, loadedCapacity, LoadedFont{font->name, scaledSize, designSize, font});
  return font;
}

}  // namespace

Font* LoadDocumentFont(const char* name, int32_t scaledSize, int32_t designSize) {
  return Load(name, scaledSize, designSize, nullptr, 0);
}

const VirtualFont* VirtualFontOf(const Font* font) {
  if (font->clientIndex >= 0 || -font->clientIndex > virtualCount) return nullptr;
  return virtualFonts[-font->clientIndex - 1];
}

void CheckFontRoom() {
  if (fontCount < pagestream::MaxFonts) return;
  if (localStreamFonts == 0) ReportFatal(0, "too many fonts (%d) used", fontCount);
  ReportFatal(0, "too many fonts (%d) used, %d of them by virtual fonts; the page stream holds %d",
              fontCount, localStreamFonts, pagestream::MaxFonts);
}

void ResetVirtualFonts() {
  loadedCount = 0;
  virtualCount = 0;
  localStreamFonts = 0;
  postambleStack = -1;
  packetStack = 0;
}

}  // namespace pass1
