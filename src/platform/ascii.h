#pragma once
// Text compared and trimmed the way protocols (HTTP fields, MIME
// parameters) ask: ASCII rules, never Unicode ones.
#include <string_view>

namespace platform::text {

// Equal when ASCII letters are taken without case; every other byte as it is.
bool EqualFold(std::string_view a, std::string_view b);
// Without the spaces and tabs at both ends (HTTP's optional white space).
std::string_view TrimOWS(std::string_view text);
// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform::text
