// What the "gf" font type offers besides its record: its postamble search
// and a look at its shared build raster.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/font.h"

// Finds the postamble of a GF file from its end: 0 with the offsets of the
// post and post_post bytes set, or -1.
int FindGfPostamble(const uint8_t* data, size_t size, int64_t* postOffset,
                    int64_t* postPostOffset);

// The capacity of the build raster shared by all GF fonts, and a way to give
// it back so that the next character starts with a fresh buffer; for tests.
size_t GfBuildRasterCapacity();
void GfReleaseBuildRaster();
