// The "pxl" font type: TeX's old PXL raster files.
#pragma once

#include "font_subr.h"

extern FontOps PxlOps;
