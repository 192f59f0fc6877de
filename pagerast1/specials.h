// \special commands: the one place their bytes are read and handed to the
// handler of their kind. Colour specials set the shade of what follows;
// under -S the specials that change nothing on the image pass silently
// and every other is named with its page; otherwise each special that is
// not understood gives the plain warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pass1 {

// Specials up to this long are read whole (colour specials are a few dozen
// bytes); of a longer one only the start that a message shows is read.
constexpr uint32_t kMaxReadSpecial = 1024;

// Bytes of a special that its warning under -S shows.
constexpr size_t kShownSpecialBytes = 60;

// Where a special stands: on a page being written, or on a page left out,
// where only what carries to later pages (the colour stack) is followed,
// quietly.
enum class SpecialPlace { WrittenPage, LeftOutPage };

// Acts on a special whose text (length bytes) is in memory.
void TakeSpecial(const char* text, size_t length, SpecialPlace place);

// Reads a special of `length` bytes from the stream at its current
// position and acts on it; the stream is left just after it. The length
// is taken as unsigned: a huge one only meets the end of the file at the
// next opcode. A special of the page cut short by the end of the file is
// warned about and ends the run.
void ReadSpecial(FILE* in, uint32_t length, SpecialPlace place);

// Forgets which specials the page named (under -S each distinct text is
// named once a page); at every page begun.
void ForgetPageSpecials();

}  // namespace pass1
