/*
 * Measures and cuts terminal text by display cells. EscapeLength finds the escape sequences, which
 * take no cells. Pieces splits the rest into grapheme clusters with utf8proc's stateful break rule
 * and sizes each from RuneWidth of its code points. Width and Truncate scan pure-ASCII text byte
 * by byte and go through Pieces otherwise; StripAnsi only drops escapes.
 */
#include "platform/width.h"

#include <utf8proc.h>

#include "platform/text.h"

namespace platform::width {

// CSI runs to its first final byte (0x40-0x7E), and string sequences run to BEL or ST; any other
// ESC takes one more byte. An unterminated sequence takes the rest of the text, and a lone ESC at
// the end counts 1. "\x1b[31m" ends at 'm', four bytes on, so its length is 5.
size_t EscapeLength(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 1;
  char kind = s[i + 1];
  if (kind == '[') {
    size_t k = i + 2;
    while (k < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      if (c >= 0x40 && c <= 0x7E) return k - i + 1;
      ++k;
    }
    return s.size() - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    // String sequences end with BEL or ST (ESC \).
    size_t k = i + 2;
    while (k < s.size()) {
      if (s[k] == '\x07') return k - i + 1;
      if (s[k] == '\x1b' && k + 1 < s.size() && s[k + 1] == '\\') return k - i + 2;
      ++k;
    }
    return s.size() - i;
  }
  return 2;
}

int RuneWidth(char32_t cp) {
  if (cp == 0) return 0;
  // C0 and C1 controls and DEL take no cell. ZWJ and both variation-selector blocks attach to
  // their base, so they are zero too.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return 0;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  if (w < 0) return 0;
  return w > 2 ? 2 : w;
}

std::vector<Piece> Pieces(std::string_view s) {
  std::vector<Piece> out;
  size_t i = 0;
  utf8proc_int32_t state = 0;
  char32_t prev = 0;
  bool havePrev = false;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      size_t len = EscapeLength(s, i);
      out.push_back({s.substr(i, len), 0, true});
      i += len;
      havePrev = false;
      continue;
    }
    size_t len = text::ValidUtf8SequenceLength(s, i);
    char32_t cp = text::DecodeAt(s, i);
    // An invalid byte becomes a one-byte piece sized as U+FFFD.
    if (len == 0) len = 1;
    // No cluster spans an escape, since havePrev is cleared after one. Short-circuiting keeps the
    // break state untouched for a code point that opens a piece. After a break, the state is reset
    // and fed the pair again, so the state carried forward belongs to the new cluster.
    bool breakHere = !havePrev || out.empty() || out.back().escape ||
                     utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                      static_cast<utf8proc_int32_t>(cp), &state);
    int w = RuneWidth(cp);
    if (breakHere) {
      state = 0;
      if (havePrev)
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(cp),
                                         &state);
      out.push_back({s.substr(i, len), w, false});
    } else {
      Piece& p = out.back();
      p.bytes = std::string_view(p.bytes.data(), p.bytes.size() + len);
      // A variation selector 16 turns the cluster into an emoji picture.
      if (cp == 0xFE0F) p.cells = 2;
      // A cluster keeps the first non-zero width it meets. Woman, ZWJ, rocket stays 2 rather than
      // 4, and a cluster opened by a combining mark takes its later base's width.
      if (w > p.cells && p.cells == 0) p.cells = w;
    }
    prev = cp;
    havePrev = true;
    i += len;
  }
  return out;
}

namespace {

// Text without a byte above 0x7F (escape sequences included) has a grapheme
// break between every two characters but "\r\n", which takes no cell anyway:
// each printable character is one cell, everything else none.
bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

int asciiCells(char c) { return c >= 0x20 && c < 0x7F ? 1 : 0; }

}  // namespace

int Width(std::string_view s) {
  if (isAscii(s)) {
    int cells = 0;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        i += EscapeLength(s, i);
        continue;
      }
      cells += asciiCells(s[i++]);
    }
    return cells;
  }
  int total = 0;
  for (const auto& p : Pieces(s)) total += p.cells;
  return total;
}

std::string StripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

std::string Truncate(std::string_view s, int cells) {
  std::string out;
  int used = 0;
  bool full = false;
  if (isAscii(s)) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        size_t len = EscapeLength(s, i);
        out.append(s.substr(i, len));
        i += len;
        continue;
      }
      char c = s[i++];
      if (full) continue;
      // Once one character does not fit, every later character is dropped, zero-width ones
      // included, while escapes are still copied. "ab\x1b[0m" cut to 1 cell gives "a\x1b[0m".
      if (used + asciiCells(c) > cells) {
        full = true;
        continue;
      }
      used += asciiCells(c);
      out.push_back(c);
    }
    return out;
  }
  for (const auto& p : Pieces(s)) {
    if (p.escape) {
      out.append(p.bytes);
      continue;
    }
    if (full) continue;
    if (used + p.cells > cells) {
      full = true;
      continue;
    }
    used += p.cells;
    out.append(p.bytes);
  }
  return out;
}

}  // namespace platform::width
