// Finding a DVI postamble from the trailer at the end of the file.
#include "dvi/find_postamble.h"

#include <sys/types.h>

#include <cstdint>

#include "base/trailer.h"

namespace {

constexpr uint8_t kIdentification = 2;
// pTeX's DVI with vertical typesetting, and the identification bytes of
// XeTeX's extended DVI (.xdv) over its versions.
constexpr uint8_t kForeignIdentifications[] = {3, 5, 6, 7};

size_t ReadStreamAt(void* source, int64_t offset, uint8_t* buffer, size_t n) {
  auto* stream = static_cast<FILE*>(source);
  if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return fread(buffer, 1, n, stream);
}

}  // namespace

int FindPostamble(FILE* stream) {
  if (fseeko(stream, 0, SEEK_END) != 0) return -1;
  off_t length = ftello(stream);
  if (length < 0) return -1;
  Trailer trailer;
  if (!FindTrailer(length, kIdentification, ReadStreamAt, stream, &trailer)) {
    for (uint8_t id : kForeignIdentifications)
      if (FindTrailer(length, id, ReadStreamAt, stream, &trailer)) return id;
    return -1;
  }
  auto pointer = static_cast<int32_t>(trailer.pointer);
  if (pointer < 0 || fseeko(stream, pointer, SEEK_SET) != 0) return -1;
  return 0;
}
