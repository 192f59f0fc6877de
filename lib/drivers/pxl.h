// The "pxl" font type: TeX's old PXL raster files.
#pragma once

#include "fonts/font.h"

extern FontOps PxlOps;
