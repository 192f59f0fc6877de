// Text from a document or a stream as one line of a message: printable
// ASCII as it is, every other byte written \xHH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The first maxBytes bytes of text, each outside printable ASCII as \xHH.
inline std::string PrintableText(std::string_view text, size_t maxBytes = SIZE_MAX) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text.substr(0, maxBytes)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
