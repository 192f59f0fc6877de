#include "font_subr.h"
