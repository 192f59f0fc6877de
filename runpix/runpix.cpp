#include "runpix.h"
