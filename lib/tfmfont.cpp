#include "tfmfont.h"
