#include "findpost.h"
