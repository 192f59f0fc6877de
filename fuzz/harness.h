// Shared by the fuzzing harnesses: catching fatal exits and panics, files
// over memory, and the font configuration the harnesses search.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Where the fatal hook jumps to: 1 after a fatal exit, 2 after a panic.
// Each harness sets it with setjmp in the frame that runs the input.
extern jmp_buf landing;

// Installs the hook that returns fatal exits and panics to `landing`.
void InstallFatalHook();

// A memory-backed file holding exactly the bytes, positioned at 0. The
// descriptor is the harness's and is reused by the next call.
int MemoryFile(const uint8_t* data, size_t size);

// Writes a font configuration that finds the committed fixture fonts
// (pk for every engine, boxes for the second pass, TFM metrics for the
// first) and returns its path; made once per process.
const std::string& FixtureConfig();

// An open stream on the null device, for output nobody reads.
FILE* NullOutput();

// A run that ended, however (normally, on a fatal error or a panic), must
// have written every page it read whole: otherwise this reports the loss
// as a crash (abort), which the fuzzer keeps.
void CheckNoPageLost(int64_t pagesRead, int64_t pagesWritten);

}  // namespace fuzz
