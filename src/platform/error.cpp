/*
 * Builds a double-quoted, backslash-escaped copy of arbitrary bytes for error messages, so control
 * characters, invalid UTF-8 and line separators stay visible on one line.
 */
#include "platform/error.h"

#include "platform/text.h"

namespace platform {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 marks an invalid sequence: only its lead byte is escaped, so a stray 0xFF
      // becomes \xff and scanning resumes at the next byte.
      size_t len = text::ValidUtf8SequenceLength(text, i);
      if (len == 0) {
        out += fmt::format("\\x{:02x}", c);
        ++i;
        continue;
      }
      char32_t cp = text::DecodeAt(text, i);
      // Keep printable characters; escape the C1 controls and separators.
      if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
        out += cp <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<unsigned>(cp))
                            : fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out += "\"";
  return out;
}

}  // namespace platform
