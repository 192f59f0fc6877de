// A descriptor the caller holds open for a program's lines (pass one's -L
// and -R, pass two's -R): read from the command line, and written whole.
#pragma once

#include <cstddef>
#include <string>

// Takes a descriptor number: open for writing, not standard input, nor
// standard output when `standardOutputCarries` names what goes there
// (null: it is free). The descriptor is kept from the programs this one
// starts, so that the reader sees its end when this program ends. False,
// with a reason, otherwise.
bool ReadOutputDescriptor(const char* text, const char* standardOutputCarries, int& fd, std::string& reason);

// Writes the whole text to fd, again after an interrupted write; false
// when it cannot (errno says why, or 0 when nothing more was taken).
bool WriteWholeText(int fd, const char* text, size_t size);
