// The metric-only font types: "tfm", "invis", "blank" and "box".
#pragma once

#include "fonts/font.h"

extern FontOps BoxOps;
extern FontOps BlankOps;
extern FontOps TfmOps;
extern FontOps InvisOps;
