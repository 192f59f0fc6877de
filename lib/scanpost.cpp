#include "scanpost.h"
