#include "pkfont.h"
