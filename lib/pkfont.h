// The "pk" font type: TeX's packed font files.
#pragma once

#include "font_subr.h"

extern FontOps PkOps;
