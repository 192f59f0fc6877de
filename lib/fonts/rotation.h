// Turning glyph rasters a quarter turn at a time.
#pragma once

struct Glyph;

// Brings the raster and shape metrics to the wanted rotation (0-3).
void SetRotation(Glyph* glyph, int rotation);
// One quarter turn clockwise.
void RotateQuarter(Glyph* glyph);
