// Standard complaints about memory, fonts and checksums.
#pragma once

#include <cstdint>

// Fatal: "ran out of memory allocating %d bytes for %s" with errno's text.
[[noreturn]] void ComplainNoMemory(int size, const char* what);

// "no font for NAME[ scaled M]", then the example, engine or
// no-font line. Returns only when an example path is given.
void ComplainNoFont(const char* name, int32_t scaledSize, int32_t designSize,
                    const char* engine, const char* example);

// Warning about a DVI checksum that differs from the font file's.
void ComplainChecksum(const char* fontPath, int32_t dviChecksum, int32_t fontChecksum);

// Fatal: "%d missing font%s prevent%s output (sorry)".
[[noreturn]] void ComplainMissingFonts(int count);
