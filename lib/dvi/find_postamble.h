// Finding a DVI postamble from the end of the file.
#pragma once

#include <cstdio>

// Seeks to the postamble pointed at by the trailer; 0, or -1 when no
// trailer is found.
int FindPostamble(FILE* stream);
