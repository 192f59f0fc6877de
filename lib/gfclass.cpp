#include "gfclass.h"
