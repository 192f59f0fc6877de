// The "pk" font type: TeX's packed font files.
#pragma once

#include "fonts/font.h"

extern FontOps PkOps;
