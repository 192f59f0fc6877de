#include "dvistate.h"
