#pragma once
// The one typing of every text field: "backspace" takes the last character
// away, and the text a key or a paste types (typedText) is added at the end
// after the field's own filter kept what the field accepts. Fields differ only
// in that filter, and in whether their screen hands them pastes at all.
#include <functional>
#include <string>
#include <string_view>

#include "platform/term/msg.h"

namespace tui {

// What a field keeps of a typed text, in the form it stores it.
using keepTyped = std::function<std::string(std::string_view typed)>;

// Applies one message to the field: "backspace" erases the last character;
// a key's or a paste's text adds keep(text). Named keys and other messages
// change nothing.
void typeInField(std::string& field, const platform::term::Msg& msg, const keepTyped& keep);

// The text without its last character: a whole UTF-8 sequence, or one byte
// of a broken one.
std::string withoutLastCharacter(std::string_view text);

// The characters U+0020 to U+007E of the text.
std::string printableASCII(std::string_view typed);

}  // namespace tui
