#include "seek.h"
