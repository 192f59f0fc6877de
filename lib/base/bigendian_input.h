// Big-endian integer readers shared by the DVI reader and the page stream.
// Running out of input ends the run with "unexpected EOF, help".
#pragma once

#include <cstdint>
#include <cstdio>

int32_t ReadSigned1(FILE* stream);
int32_t ReadSigned2(FILE* stream);
int32_t ReadSigned3(FILE* stream);
int32_t ReadSigned4(FILE* stream);

// Unsigned 1- to 3-byte readers with the same end-of-file rule.
int32_t ReadUnsigned1(FILE* stream);
int32_t ReadUnsigned2(FILE* stream);
int32_t ReadUnsigned3(FILE* stream);
