// Opcode classes and parameter lengths of GF commands.
#pragma once

#include <cstdint>

// Indexed by opcode 0-255: the class (0-16) and the byte length (0-4) of
// the unsigned first parameter.
extern const int8_t GF_TYPE[256];
extern const int8_t GF_OpLen[256];
