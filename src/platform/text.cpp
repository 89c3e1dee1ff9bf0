/*
 * UTF-8 decoding, encoding, counting, trimming, splitting and cleaning of text. Every code-point
 * walk here goes through ValidUtf8SequenceLength, which returns 0 for a byte that starts no valid
 * sequence. The caller then steps over that single byte, either as one U+FFFD or as the raw byte
 * copied through, so malformed input never stops a walk or loses sync. The ASCII helpers (case
 * mapping, EqualFold, TrimOWS) work byte by byte and pass every byte above 0x7F through unchanged.
 * SafeText combines decoding with dropping control and bidi characters.
 */
#include "platform/text.h"

#include <algorithm>

#include "platform/ascii.h"

namespace platform::text {

// The lead byte's high bits choose the length and the smallest code point that length may carry,
// so an overlong form fails the min check: C0 80 decodes to 0, which is below 0x80, so the result
// is 0. A continuation byte (0x80-0xBF) as lead, or 0xF8 and up, falls to the else branch. F5-F7
// leads decode above 0x10FFFF and are rejected too.
size_t ValidUtf8SequenceLength(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  // 0x7F >> len keeps the lead byte's payload bits: 0x1F for len 2, 0x0F for 3, 0x07 for 4. E2 82
  // AC gives 0x2, then 0x82, then 0x20AC.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The sequence was validated first, so the bits can be rebuilt without checks. On an invalid byte
// the caller must still advance one byte itself.
char32_t DecodeAt(std::string_view s, size_t i) {
  size_t len = ValidUtf8SequenceLength(s, i);
  if (len == 0) return 0xFFFD;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (len == 1) return c;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, i);
    out.push_back(DecodeAt(s, i));
    // An invalid byte advances exactly one byte, so "\xFFA" decodes to {U+FFFD, 'A'}.
    i += len == 0 ? 1 : len;
  }
  return out;
}

std::string Encode(char32_t cp) {
  std::string out;
  // Out-of-range and surrogate values are written as U+FFFD (EF BF BD) rather than as bytes no
  // decoder here would accept.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string Encode(std::u32string_view cps) {
  std::string out;
  // Only a lower bound, since each code point takes at least one byte.
  out.reserve(cps.size());
  for (char32_t cp : cps) out += Encode(cp);
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  // Valid input is copied unchanged; the slack in the reserve leaves room for a few three-byte
  // replacements.
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, i);
    if (len == 0) {
      // Each invalid byte gets its own replacement. E2 82 41 fails at E2 (41 is no continuation),
      // then at 82, so it becomes two U+FFFD followed by 'A'.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, i);
    // Counts the same way Decode steps, so RuneCount(s) equals Decode(s).size().
    i += len == 0 ? 1 : len;
    ++n;
  }
  return n;
}

std::string TakeRunes(std::string_view s, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size() && count < n) {
    size_t len = ValidUtf8SequenceLength(s, i);
    i += len == 0 ? 1 : len;
    ++count;
  }
  // The cut always falls on a sequence boundary. When n exceeds the count, the whole text comes
  // back.
  return std::string(s.substr(0, i));
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = RuneCount(s);
  // Code points, not cells, are counted, so a wide character pads as one.
  if (n < width) out.append(width - n, ' ');
  return out;
}

bool IsSpace(char32_t cp) {
  switch (cp) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // The range stops at 0x200A, so U+200B (zero width space) is not white space here.
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string Trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, start);
    // An invalid byte stops the trim, so it and everything after it are kept.
    if (len == 0 || !IsSpace(DecodeAt(s, start))) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Walk back to the start of the last code point.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    // The walk back stops at start or after three continuation bytes. If the lead found does not
    // reach exactly to end (stray continuation bytes), trimming stops. For 61 C2 A0, k goes to 1,
    // C2 A0 is U+00A0, and end becomes 1, leaving "a".
    size_t len = ValidUtf8SequenceLength(s, k);
    if (len == 0 || k + len != end || !IsSpace(DecodeAt(s, k))) break;
    end = k;
  }
  return std::string(s.substr(start, end - start));
}

std::string TrimRight(std::string_view s, std::string_view cutset) {
  // cutset is matched byte by byte, so a multi-byte character in it strips any trailing byte it
  // contains, not the character as a whole.
  size_t end = s.size();
  while (end > 0 && cutset.find(s[end - 1]) != std::string_view::npos) --end;
  return std::string(s.substr(0, end));
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    size_t len = ValidUtf8SequenceLength(s, i);
    size_t step = len == 0 ? 1 : len;
    // Runs of white space give no empty fields. Invalid bytes never split and stay in their field
    // as raw bytes.
    if (len != 0 && IsSpace(DecodeAt(s, i))) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(s.substr(i, step));
    }
    i += step;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) { return SplitN(s, sep, 0); }

std::vector<std::string> SplitN(std::string_view s, std::string_view sep, size_t n) {
  std::vector<std::string> out;
  // An empty separator would match everywhere, so the whole text is the only part. Likewise
  // Split("", ":") gives one empty part.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  while (true) {
    // n == 0 means no limit. SplitN("a:b:c", ":", 2) takes "a", stops as the next part would be
    // the last, and appends "b:c". With n == 1 the text comes back whole.
    if (n != 0 && out.size() + 1 == n) break;
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without advancing. Matches are taken left to
  // right without overlap: ("aaa", "aa", "b") gives "ba".
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

// "it's" becomes 'it'\''s', which closes the quote, adds an escaped quote and reopens.
std::string ShellQuote(std::string_view s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
// Locale-free, so EqualFold folds only A-Z; any other differing byte, or a length difference,
// makes the strings unequal.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Returns a view into the argument, so the caller's text must outlive it. Only space and tab are
// trimmed.
std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool EndsWith(std::string_view s, std::string_view p) { return s.ends_with(p); }
bool Contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string SafeText(std::string_view s, bool keepNewlines) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = ValidUtf8SequenceLength(s, i);
    if (len == 0) {
      out += "\uFFFD";
      ++i;
      continue;
    }
    // The checks below go by decoded code point, so a C1 control is caught in its two-byte form C2
    // 80-C2 9F; a lone byte 0x80-0x9F is invalid and already became U+FFFD above.
    char32_t cp = DecodeAt(s, i);
    if (cp == '\n') {
      out += keepNewlines ? '\n' : ' ';
    } else if (cp == '\t') {
      out += ' ';
    } else if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) {
      // dropped: it would act on the terminal instead of showing
    } else if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) {
      // dropped: an unclosed override would reverse the rest of the line,
      // making a name read as another
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string WithoutPasteMarkers(std::string_view s) {
  std::string out(s);
  // The escaped markers come first. Removing the bare "[200~" first would leave the ESC behind.
  for (std::string_view marker : {"\x1b[200~", "\x1b[201~", "[200~", "[201~"}) out = ReplaceAll(out, marker, "");
  return out;
}

}  // namespace platform::text
