#pragma once
// The one typing of every text field: "backspace" takes the last character
// away, and the text a key or a paste types (typedText) is added at the end
// after the field's own filter kept what the field accepts. Fields differ only
// in that filter, and in whether their screen hands them pastes at all.
// The filters of the projects' and branches' fields, and the cleaning of
// what a paste leaves around a typed text, live here too.
#include <functional>
#include <string>
#include <string_view>

#include "tui/screen.h"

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

// Typed or pasted key text without bracketed-paste markers, surrounding
// "[", "]", "~" and white space.
std::string cleanPasteArtifacts(std::string_view s);
// cleanPasteArtifacts, then without one enclosing "[...]" and any leading
// "[" or trailing "]".
std::string cleanURLInput(std::string_view s);
// The first character in upper case.
std::string capitalizeFirst(std::string_view s);

// What the fields keep of a key's or a paste's text, cleaned of paste
// markers first (typeInField).

// Characters U+0020 to U+007E.
std::string keepAddress(std::string_view typed);
// Lower-cased, then a-z, 0-9 and "-".
std::string keepProjectName(std::string_view typed);
// Every character from U+0020 on, control characters excepted; a space
// typed on its own counts too.
std::string keepDescription(std::string_view typed);

// The keys of a text step: "esc" and "enter" run their action, any other key
// or a paste goes to the field (typeInField with `keep`). Other messages
// change nothing.
Cmd textStepKeys(const Msg& msg, std::string& field, const keepTyped& keep, const std::function<Cmd()>& onEsc,
                 const std::function<Cmd()>& onEnter);

}  // namespace tui
