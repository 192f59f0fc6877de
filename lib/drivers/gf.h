// The "gf" font type: METAFONT's generic font files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/font.h"

extern FontOps GfOps;

// Finds the postamble from the end of the file: 0 with the offsets of the
// post and post_post bytes set and the descriptor positioned at the post
// byte, or -1.
int FindGfPostamble(int fd, int64_t* postOffset, int64_t* postPostOffset);

// The capacity of the build raster shared by all GF fonts, and a way to give
// it back so that the next character starts with a fresh buffer; for tests.
size_t GfBuildRasterCapacity();
void GfReleaseBuildRaster();
