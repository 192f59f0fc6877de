// The "gf" font type: METAFONT's generic font files.
#pragma once

#include "font_subr.h"

extern FontOps GfOps;
