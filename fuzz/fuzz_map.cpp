// The font map reader (every line parsed, and a few names looked up in the
// whole file) or, built as fuzz_enc, the encoding file reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drivers/encoding_file.h"
#include "drivers/font_map.h"

namespace {

// Every field must be a terminated text the reader may hand on.
void Check(const MapEntry& e) {
  for (const char* text : {e.tfmName, e.psName, e.fontFile, e.encodingFile, e.encodingName})
    if (memchr(text, '\0', kMapNameSize) == nullptr) abort();
}

[[maybe_unused]] void RunMap(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  MapEntry entry;
  const char* error;
  for (size_t pos = 0; pos < size;) {
    const void* newline = memchr(text + pos, '\n', size - pos);
    size_t length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - (text + pos))
                                       : size - pos;
    if (ParseMapLine(text + pos, length, &entry, &error)) Check(entry);
    else if (error != nullptr && error[0] == '\0') abort();
    pos += length + 1;
  }
  int line;
  for (const char* name : {"cmr10", "ptmr8r", "a", "x"})
    if (FindMapEntry(data, size, name, &entry, &line, &error) == 1) {
      Check(entry);
      if (strcmp(entry.tfmName, name) != 0) abort();
    }
}

[[maybe_unused]] void RunEncoding(const uint8_t* data, size_t size) {
  static Encoding* encoding = static_cast<Encoding*>(malloc(sizeof(Encoding)));
  const char* error;
  if (ReadEncoding(data, size, encoding, &error) == 0)
    for (const auto& name : encoding->names)
      if (memchr(name, '\0', kGlyphNameSize) == nullptr || name[0] == '\0') abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_ENCODING
  RunEncoding(data, size);
#else
  RunMap(data, size);
#endif
  return 0;
}
