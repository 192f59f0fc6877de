#include "tfm.h"
