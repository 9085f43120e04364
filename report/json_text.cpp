/*
 * Turns 8-bit text into JSON strings byte by byte and prints JSON as one ASCII line.
 */
#include "report/json_text.h"

nlohmann::json Text8(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      // Each byte becomes one code point: 0xE9 turns into C3 A9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Indent -1 prints one line; the final true escapes every non-ASCII character.
std::string JsonText(const nlohmann::json& object) { return object.dump(-1, ' ', true) + '\n'; }
