#include "tui/textfield.h"

#include "platform/text.h"
#include "tui/helpers.h"

namespace tui {

namespace text = platform::text;

void typeInField(std::string& field, const platform::term::Msg& msg, const keepTyped& keep) {
  if (const auto* key = msg.as<platform::term::KeyMsg>(); key != nullptr && key->key == "backspace") {
    field = withoutLastCharacter(field);
    return;
  }
  const std::string typed = typedText(msg);
  if (!typed.empty()) field += keep(typed);
}

std::string withoutLastCharacter(std::string_view value) {
  if (value.empty()) return {};
  size_t start = value.size() - 1;
  while (start > 0 && value.size() - start < 4 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
  // A broken sequence goes one byte at a time; a whole one goes at once.
  if (text::ValidUtf8SequenceLength(value, start) != value.size() - start) start = value.size() - 1;
  return std::string(value.substr(0, start));
}

std::string printableASCII(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c >= 0x20 && c <= 0x7e) out.push_back(c);
  }
  return out;
}

}  // namespace tui
