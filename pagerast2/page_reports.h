// -R: a line for every page once its image is written whole, told to a
// descriptor the caller holds open, so that it can take each page's file
// as soon as it is there.
#pragma once

#include <cstdint>
#include <string>

namespace pass2 {

// Takes -R's value: a descriptor open for writing, not standard input, nor
// standard output when the images go there. False, with a reason,
// otherwise. The descriptor is kept from the programs this one starts
// (mktexpk, Ghostscript), so that the reader sees its end when this
// program ends.
bool SetPageReportOutput(const char* text, bool imagesOnStandardOutput, int& fd, std::string& reason);

// The line "N WARNED\n" on fd: the page's number in the stream from 1, and
// 1 when a warning was met while it was read or painted, else 0. False,
// with the whole message in error, when it cannot be written.
bool TellPageWritten(int fd, int64_t number, bool warned, std::string& error);

}  // namespace pass2
