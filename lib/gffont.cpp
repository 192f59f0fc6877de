#include "gffont.h"
