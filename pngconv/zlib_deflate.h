// A page's PNG rows compressed by zlib itself at a level asked for
// (dvipng's -z), where our own row deflater serves by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pngconv {

// The zlib levels: 0 (stored) to 9 (smallest).
constexpr int MinZlibLevel = 0;
constexpr int MaxZlibLevel = 9;

// Appends the zlib stream of the size bytes at data, made by zlib at the
// level (MinZlibLevel to MaxZlibLevel), to out; false when zlib cannot
// (out of memory), out then as it was.
bool ZlibCompress(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out);

}  // namespace pngconv
