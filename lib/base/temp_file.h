// Unique, unlinked temporary files.
#pragma once

constexpr int TempNameSize = 512;

// Creates a temporary file under $TMPDIR (or /tmp), removes its name at
// once and returns the descriptor, or -1 with errno set. name (TempNameSize
// bytes) receives the name used.
int CreateTempFile(char* name);
