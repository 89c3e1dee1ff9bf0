#pragma once
// Text compared and trimmed the way protocols (HTTP fields, MIME
// parameters) ask: ASCII rules, never Unicode ones.
#include <string_view>

namespace platform::text {

// Equal when ASCII letters are taken without case; every other byte as it is.
bool EqualFold(std::string_view a, std::string_view b);
// Without the spaces and tabs at both ends (HTTP's optional white space).
std::string_view TrimOWS(std::string_view text);

}  // namespace platform::text
