// Passing over a font definition met among the pages.
#pragma once

#include <cstdio>

// The stream stands just after fnt_def's opcode and font number; on return
// it stands at the next command.
void SkipFontDef(FILE* stream);
