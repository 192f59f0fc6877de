// A figure's file read whole, and what kind of picture it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace figures {

enum class FigureKind { kUnknown, kPng, kJpeg, kGif, kPostScript };

// The kind the file's first bytes show: the PNG signature, a JPEG start
// of image (FF D8 FF), "GIF87a" or "GIF89a", "%!" or the binary header of
// a DOS EPS file (C5 D0 D3 C6). The name's ending is not looked at.
FigureKind KindOfFigure(const uint8_t* data, size_t size);

// The kind's name in messages: "PNG", "JPEG", "GIF", "PostScript".
const char* FigureKindName(FigureKind kind);

// Reads the file at path whole into bytes: only a regular file (never a
// device, a pipe or a directory, which could block or never end) of at
// most budget::MaxFigureFileBytes. False, with the reason, otherwise.
bool ReadFigureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Whether path names a regular file that can be opened for reading; the
// reason when not. Ghostscript reads PostScript figures itself.
bool IsReadableRegularFile(const std::string& path, std::string& error);

}  // namespace figures
