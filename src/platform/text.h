#pragma once
// Small text helpers shared by every module. Text is UTF-8; where the system
// counts "characters" it counts code points, never bytes or display cells.
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the byte
// there does not start one (invalid, overlong, surrogate or truncated).
size_t ValidUtf8SequenceLength(std::string_view text, size_t i);
// Decodes the code point at text[i]; an invalid byte decodes to U+FFFD.
char32_t DecodeAt(std::string_view text, size_t i);
// Splits text into code points; each invalid byte becomes U+FFFD.
std::u32string Decode(std::string_view text);
std::string Encode(char32_t cp);
std::string Encode(std::u32string_view cps);
bool IsValidUtf8(std::string_view text);
// Replaces every invalid byte with U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// Number of code points (an invalid byte counts as one).
size_t RuneCount(std::string_view text);
// The first n code points.
std::string TakeRunes(std::string_view text, size_t n);
// Pads with spaces on the right up to width code points; longer text is kept whole.
std::string PadRight(std::string_view text, size_t width);

bool IsSpace(char32_t cp);
// Removes white space (ASCII and Unicode) at both ends.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text, std::string_view cutset);
std::vector<std::string> Fields(std::string_view text);
std::vector<std::string> Split(std::string_view text, std::string_view sep);
// At most n parts; the last part holds the rest.
std::vector<std::string> SplitN(std::string_view text, std::string_view sep, size_t n);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// 'text' for a POSIX shell, every ' written as '\''.
std::string ShellQuote(std::string_view text);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool Contains(std::string_view text, std::string_view part);
bool IsAsciiAlnum(char c);

// Text that came from outside (branch names, library entries, git output,
// file contents) made safe to draw: control characters (C0, DEL, C1, escape
// included) are removed so the text cannot move the cursor or change the
// terminal, nor can bidirectional embeddings, overrides and isolates reorder
// what is drawn after them; a tab becomes a blank, invalid UTF-8 becomes
// U+FFFD. Line breaks are kept only with keepNewlines (multi-line output);
// otherwise they become blanks. Every screen passes outside text through
// this before drawing it.
std::string SafeText(std::string_view text, bool keepNewlines = false);
// The text without the bracketed-paste markers a terminal may leave in a
// paste ("\x1b[200~", "\x1b[201~", and the same without the escape).
std::string WithoutPasteMarkers(std::string_view text);

}  // namespace platform::text
