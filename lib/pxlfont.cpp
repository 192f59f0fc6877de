#include "pxlfont.h"
