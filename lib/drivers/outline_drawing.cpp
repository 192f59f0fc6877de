// Outline glyphs kept for drawing and drawn on first need.
#include "drivers/outline_drawing.h"

#include <cstdlib>
#include <cstring>
#include <new>


// Copies an outline into one block that it can later be drawn from, without the source outline.
// KeepOutline leaves the raster null, so the caller must set a buffer of height rows of (width +
// 7) / 8 bytes before DrawOutline, which renders into it once.
OutlineDrawing* KeepOutline(const FT_Outline& outline, long dx, long dy, int32_t width, int32_t height, int code) {
  const size_t points = outline.n_points > 0 ? static_cast<size_t>(outline.n_points) : 0;
  const size_t contours = outline.n_contours > 0 ? static_cast<size_t>(outline.n_contours) : 0;
  // The arrays follow the record in falling order of alignment, vectors, shorts, then tag bytes,
  // so no padding is needed between them.
  const size_t bytes = sizeof(OutlineDrawing) + points * sizeof(FT_Vector) + contours * sizeof(short) + points;
  void* block = malloc(bytes);
  if (block == nullptr) return nullptr;
  auto* d = new (block) OutlineDrawing;
  auto* vectors = reinterpret_cast<FT_Vector*>(d + 1);
  auto* ends = reinterpret_cast<short*>(vectors + points);
  auto* tags = reinterpret_cast<char*>(ends + contours);
  for (size_t i = 0; i < points; ++i) vectors[i] = FT_Vector{outline.points[i].x + dx, outline.points[i].y + dy};
  if (contours > 0) memcpy(ends, outline.contours, contours * sizeof(short));
  if (points > 0) memcpy(tags, outline.tags, points);
  d->outline = outline;
  d->outline.points = vectors;
  d->outline.contours = ends;
  d->outline.tags = tags;
  d->width = width;
  d->height = height;
  d->code = code;
  d->raster = nullptr;
  d->font = nullptr;
  d->error = 0;
  return d;
}

// The record was built by placement new in malloc memory, hence the explicit destructor; the one
// free also releases the point arrays, but not the raster.
void FreeOutlineDrawing(OutlineDrawing* drawing) {
  if (drawing == nullptr) return;
  drawing->~OutlineDrawing();
  free(drawing);
}

void DrawOutline(OutlineDrawing* d, FT_Library library) {
  if (d->drawn.load(std::memory_order_acquire)) return;
  std::call_once(d->once, [d, library] {
    const auto rowBytes = static_cast<unsigned>(d->width + 7) / 8;
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(d->height);
    bitmap.width = static_cast<unsigned>(d->width);
    bitmap.pitch = static_cast<int>(rowBytes);
    bitmap.buffer = d->raster;
    bitmap.num_grays = 2;
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    d->error = FT_Outline_Get_Bitmap(library, &d->outline, &bitmap);
    if (d->error != 0) {
      // What was drawn before the failure is not the glyph.
      memset(d->raster, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(d->height));
    } else if (d->width % 8 != 0) {
      // Clears the padding bits past the width: for width 13 the shift by 5 gives 0xf8, keeping
      // the last byte's top five pixels.
      const auto mask = static_cast<uint8_t>(0xff00u >> (d->width % 8));
      for (int32_t row = 0; row < d->height; ++row) d->raster[rowBytes * static_cast<unsigned>(row) + rowBytes - 1] &= mask;
    }
    // Set after a failure too; the release store lets threads taking the early return see the
    // finished raster and error.
    d->drawn.store(true, std::memory_order_release);
  });
}

