// Making an input stream seekable by copying it to a temporary file.
#pragma once

#include <cstdio>

// The stream itself when it can seek, else a stream over a full copy.
// Null with errno set on failure. The stream must not have been read yet.
FILE* MakeSeekable(FILE* stream);
FILE* CopyToTempFile(FILE* stream);
