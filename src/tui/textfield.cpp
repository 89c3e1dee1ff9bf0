/*
 * Applies typed keys and pastes to a text field. typeInField erases one character on backspace;
 * otherwise it appends whatever the field's keep filter retains of the typed text. textStepKeys
 * sends esc and enter to their actions and hands every other key or paste to typeInField. Each
 * keep filter cleans paste artifacts first, then keeps its own set of characters.
 */
#include "tui/textfield.h"

#include <utf8proc.h>

#include "platform/text.h"
#include "tui/helpers.h"

namespace tui {

namespace text = platform::text;

void typeInField(std::string& field, const platform::term::Msg& msg, const keepTyped& keep) {
  if (const auto* key = msg.as<platform::term::KeyMsg>(); key != nullptr && key->key == "backspace") {
    field = withoutLastCharacter(field);
    return;
  }
  // Backspace has already returned, so an empty result here (a named key, another message) adds
  // nothing.
  const std::string typed = typedText(msg);
  if (!typed.empty()) field += keep(typed);
}

std::string withoutLastCharacter(std::string_view value) {
  if (value.empty()) return {};
  // Steps back over at most three continuation bytes (10xxxxxx), since a UTF-8 sequence is at most
  // four bytes: for "aé" (61 C3 A9) start goes from 2 to 1, the C3 lead byte, and "a" remains.
  size_t start = value.size() - 1;
  while (start > 0 && value.size() - start < 4 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
  // A broken sequence goes one byte at a time; a whole one goes at once.
  if (text::ValidUtf8SequenceLength(value, start) != value.size() - start) start = value.size() - 1;
  return std::string(value.substr(0, start));
}

std::string printableASCII(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    // Works byte by byte: char is compared as signed here, so every byte of a multibyte character
    // falls outside the range and is dropped, as are tabs and newlines.
    if (c >= 0x20 && c <= 0x7e) out.push_back(c);
  }
  return out;
}

std::string cleanPasteArtifacts(std::string_view in) {
  std::string s = text::WithoutPasteMarkers(in);
  auto bracket = [](char c) { return c == '[' || c == ']' || c == '~'; };
  // Brackets and tildes go from both ends before white space is trimmed: "[~abc]" gives b = 2, e =
  // 4 and so "abc".
  size_t b = 0;
  size_t e = s.size();
  while (b < e && bracket(s[b])) ++b;
  while (e > b && bracket(s[e - 1])) --e;
  return text::Trim(std::string_view(s).substr(b, e - b));
}

std::string cleanURLInput(std::string_view in) {
  std::string s = cleanPasteArtifacts(in);
  // Catches brackets that white space shielded in cleanPasteArtifacts: " [x] " comes back as "[x]"
  // and becomes "x" here.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == '[') ++b;
  while (e > b && s[e - 1] == ']') --e;
  return s.substr(b, e - b);
}

std::string capitalizeFirst(std::string_view s) {
  if (s.empty()) return {};
  const size_t n = text::ValidUtf8SequenceLength(s, 0);
  // A first byte that starts no valid sequence leaves the text as it was instead of decoding it.
  if (n == 0) return std::string(s);
  const char32_t first = text::DecodeAt(s, 0);
  const auto upper = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(first)));
  return text::Encode(upper) + std::string(s.substr(n));
}

std::string keepAddress(std::string_view typed) { return printableASCII(cleanPasteArtifacts(typed)); }

std::string keepProjectName(std::string_view typed) {
  std::string out;
  // Lower-casing comes first so capitals survive the filter: "My-App 2" becomes "my-app2".
  for (char c : text::AsciiLower(cleanPasteArtifacts(typed))) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  }
  return out;
}

std::string keepDescription(std::string_view typed) {
  // Cleaning would trim a space typed on its own, and a description could
  // then never hold two words; its ends are trimmed on "enter" instead.
  if (typed == " ") return " ";
  std::string out;
  for (char32_t cp : text::Decode(cleanPasteArtifacts(typed))) {
    // Drops C0 controls, DEL and C1 controls by code point, so accented and other non-ASCII
    // letters stay.
    if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) continue;
    out += text::Encode(cp);
  }
  return out;
}

Cmd textStepKeys(const Msg& msg, std::string& field, const keepTyped& keep, const std::function<Cmd()>& onEsc,
                 const std::function<Cmd()>& onEnter) {
  // Any other message returns before esc and enter are checked.
  if (!msg.is<platform::term::KeyMsg>() && !msg.is<platform::term::PasteMsg>()) return {};
  if (const auto* key = msg.as<platform::term::KeyMsg>()) {
    if (key->key == "esc") return onEsc();
    if (key->key == "enter") return onEnter();
  }
  typeInField(field, msg, keep);
  return {};
}

}  // namespace tui
