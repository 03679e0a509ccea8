/*
 * Quotes a value for one line of output. Utf8CharacterLength checks that a whole, minimal,
 * non-surrogate UTF-8 character starts at a byte. QuotedValue copies such characters and printable
 * ASCII, puts a backslash before quotes and backslashes, and writes every other byte as \xNN.
 */
#include "demo/page_text.h"

#include <cstdio>

namespace {

// Bytes of the UTF-8 character starting at text[at], or 0 where none starts
// (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
size_t Utf8CharacterLength(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // E0 80 80 decodes to 0, under 0x800, so it is refused; the lead range starting at 0xC2 already
  // refuses overlong two-byte forms.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

} // namespace

std::string QuotedValue(const std::string& value) {
  std::string out = "'";
  size_t at = 0;
  while (at < value.size()) {
    const auto byte = static_cast<unsigned char>(value[at]);
    size_t length = byte >= 0x20 && byte < 0x7F ? 1 : (byte >= 0x80 ? Utf8CharacterLength(value, at) : 0);
    // The cut counts input bytes: a three-byte character at byte 79 would end at 82, past 80, so
    // the loop stops before it.
    if (at + (length == 0 ? 1 : length) > kQuotedBytes) break;
    if (length == 0) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
      length = 1;
    } else {
      if (byte == '\'' || byte == '\\') out += '\\';
      out.append(value, at, length);
    }
    at += length;
  }
  out += '\'';
  if (at < value.size()) out += "... (" + std::to_string(value.size()) + " bytes)";
  return out;
}
