// -L: the place in the DVI file of every page written, told to a file
// descriptor the caller holds open, so that it can name each image by it;
// -R: each page's report, its image's size and baseline, told the same way.
#pragma once

#include <cstdint>
#include <string>

namespace pass1 {

// Takes -L's value: a descriptor open for writing, other than standard
// input and output. False, with a reason, otherwise. The descriptor is
// kept from the programs this one starts (mktexpk), so that the reader
// sees its end when this program ends.
bool SetPagePlaceOutput(const char* text, std::string& reason);

// Takes -R's value as -L's.
bool SetPageReportOutput(const char* text, std::string& reason);

// After a page was written to the stream: its place (1 for the file's
// first page, every page counted whether chosen or not) as a decimal
// number and a newline, when -L was given. A write that fails ends the run.
void TellPagePlace(int64_t place);

// After a page was written to the stream, and the stream handed on: one
// line "PLACE COUNT0 WIDTH HEIGHT DEPTH WARNED", its place as -L tells it,
// its \count0, its image's width, height and depth in output pixels (the
// baseline the lower edge of the origin's row of pixels), and 1 when a
// warning was given while the page was read (else 0), when -R was given.
void TellPageReport(int64_t place);

}  // namespace pass1
