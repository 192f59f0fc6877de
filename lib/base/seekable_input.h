// Making an input stream seekable by copying it to a temporary file.
#pragma once

#include <cstdio>

#include <cstdint>

#include "base/budgets.h"

// The stream itself when it can seek, else a stream over a full copy.
// Null with errno set on failure. The stream must not have been read yet.
// A copy stops at maxBytes: an input longer than that fails with EOVERFLOW,
// so that a pipe that never ends does not fill the disk.
FILE* MakeSeekable(FILE* stream, int64_t maxBytes = budget::MaxStreamedDviBytes);
FILE* CopyToTempFile(FILE* stream, int64_t maxBytes = budget::MaxStreamedDviBytes);
