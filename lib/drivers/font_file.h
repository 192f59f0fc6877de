// What the font drivers share: a font file read whole into memory, the
// usual open that reads it and hands its bytes to the driver, and the
// warnings that refuse a malformed file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/font.h"

// The bytes of one font file; data comes from malloc and is the caller's.
struct FontFileBytes {
  uint8_t* data;
  size_t size;
};

// Reads the rest of the file behind fd (a freshly opened file: all of it)
// into a new buffer, and closes fd. False, with errno set and nothing
// held, when the file cannot be read or memory runs out.
bool ReadFontFile(int fd, FontFileBytes* file);

// A driver's open on a descriptor: reads the file and opens the font from
// its bytes with openBytes. A FIFO, device or anything else but a regular
// file is refused with the warning "%s: not a regular file" (and errno
// cleared). When the file cannot be read, unreadable is called if given
// (errno still tells why); the open fails with errno as it then stands.
using OpenBytesFunction = int (*)(Font* font, const uint8_t* data, size_t size);
int OpenFromFile(Font* font, int fd, OpenBytesFunction openBytes,
                 void (*unreadable)(const Font* font) = nullptr);

// How the "(are you sure ...)" line names the file.
enum class PathQuotes { kBare, kQuoted };

// Refuses a malformed font file at open: the reason, then "(are you sure
// PATH is a KIND file?)", as warnings; errno is cleared so that the
// caller's missing-font complaint adds no system text.
void RefuseFontFile(const Font* font, const char* kind, PathQuotes quotes, const char* reason);
