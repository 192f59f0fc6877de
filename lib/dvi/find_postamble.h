// Finding a DVI postamble from the end of the file.
#pragma once

#include <cstdio>

// Seeks to the postamble pointed at by the trailer; 0, or -1 when no
// trailer is found. A trailer of one of the DVI variants this reader does
// not take (pTeX's vertical DVI, XeTeX's .xdv) gives its identification
// byte instead.
int FindPostamble(FILE* stream);
