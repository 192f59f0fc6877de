#include "scaletfm.h"
