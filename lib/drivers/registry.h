// The font types: the record of every driver.
#pragma once

#include "fonts/font.h"

extern FontOps PkOps;     // drivers/pk.cpp
extern FontOps GfOps;     // drivers/gf.cpp
extern FontOps PxlOps;    // drivers/pxl.cpp
extern FontOps BoxOps;    // drivers/metric_types.cpp, as the next three
extern FontOps BlankOps;
extern FontOps TfmOps;
extern FontOps InvisOps;
