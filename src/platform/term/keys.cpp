/*
 * Decodes terminal input one byte at a time with a state machine. Feed hands each byte to feed,
 * which dispatches on state_. ground emits plain and control keys and opens the ESC or UTF-8
 * states, and finishCsi names a finished CSI sequence from its numeric parameters and final byte.
 * A "200~" sequence switches to Paste until the end marker arrives. seq_, need_, alt_ and junk_
 * carry the unfinished sequence between calls, so Flush and Reset clear them together.
 */
#include "platform/term/keys.h"

#include <algorithm>

#include "platform/text.h"

namespace platform::term {
namespace {

constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longer parameter lists than any key sends: a stuck or hostile stream.
constexpr size_t kMaxSequence = 32;

Msg key(std::string name) { return KeyMsg{std::move(name)}; }

// Both 0x08 and 0x7f name backspace, and both 0x0a and 0x0d name enter. Other bytes fall to the
// default: 0x03 gives 'a' + 3 - 1 = 'c', so "ctrl+c".
std::string controlName(unsigned char b) {
  switch (b) {
    case 0x00: return "ctrl+@";
    case 0x08:
    case 0x7f: return "backspace";
    case 0x09: return "tab";
    case 0x0a:
    case 0x0d: return "enter";
    case 0x1b: return "esc";
    case 0x1c: return "ctrl+\\";
    case 0x1d: return "ctrl+]";
    case 0x1e: return "ctrl+^";
    case 0x1f: return "ctrl+_";
    default: return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  }
}

// Only the lead byte sets the count; it merely opens the Utf8 state, and the finished bytes are
// checked again before a key is emitted.
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// xterm's modifier parameter: 1 + shift(1) + alt(2) + ctrl(4) (+ meta(8), read as alt).
std::string modifiers(int mod) {
  // For example, mod 5 gives m = 4, so "ctrl+"; mod 3 gives m = 2, so "alt+". A missing parameter
  // (1), or any value above 16, adds nothing.
  if (mod < 2 || mod > 16) return {};
  int m = mod - 1;
  std::string s;
  if (m & 4) s += "ctrl+";
  if (m & (2 | 8)) s += "alt+";
  if (m & 1) s += "shift+";
  return s;
}

// Codes 1/7 and 4/8 name the same keys. Gaps such as 16 and 22, and unknown codes, return empty,
// so finishCsi emits nothing for them.
std::string_view tildeKey(int code) {
  switch (code) {
    case 1:
    case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4:
    case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
  }
}

// Final bytes shared by CSI ("ESC [ 1 ; 5 A") and SS3 ("ESC O A").
std::string_view letterKey(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return {};
  }
}

}  // namespace

std::vector<Msg> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<Msg> out;
  for (char c : bytes) feed(static_cast<unsigned char>(c), out);
  return out;
}

bool KeyDecoder::Pending() const { return state_ != State::Ground; }

std::vector<Msg> KeyDecoder::Flush() {
  std::vector<Msg> out;
  if (state_ == State::Paste) {
    // The end marker never came: without an end every later key, ctrl+c
    // included, would be swallowed as pasted text.
    for (size_t k = std::min(paste_.size(), kPasteEnd.size() - 1); k > 0; --k) {
      // Only a trailing partial end marker is cut, trying the longest first. For "hi" followed by
      // ESC "[20", k = 4 matches and leaves "hi".
      if (std::string_view(paste_).ends_with(kPasteEnd.substr(0, k))) {
        paste_.resize(paste_.size() - k);
        break;
      }
    }
    out.push_back(PasteMsg{std::move(paste_)});
    paste_.clear();
    state_ = State::Ground;
    return out;
  }
  if (state_ == State::Esc) out.push_back(key("esc"));
  // ESC "[" counts as alt+[ only when no parameter byte followed and the sequence was not
  // overlong; a partial CSI with parameters is dropped.
  if (state_ == State::Csi && seq_.empty() && !junk_) out.push_back(key("alt+["));
  if (state_ == State::Ss3) out.push_back(key("alt+O"));
  state_ = State::Ground;
  seq_.clear();
  need_ = 0;
  alt_ = false;
  junk_ = false;
  return out;
}

// Inside a paste, if paste_ ends with ESC "[2", k = 3 matches, so 3 more bytes complete the
// marker; with no partial match, all 6 may be read.
size_t KeyDecoder::SafeReadSize() const {
  if (state_ != State::Paste) return 1;
  // The end marker may already have begun; reading only up to where it would
  // end never reads past the paste.
  for (size_t k = std::min(paste_.size(), kPasteEnd.size() - 1); k > 0; --k)
    if (std::string_view(paste_).ends_with(kPasteEnd.substr(0, k))) return kPasteEnd.size() - k;
  return kPasteEnd.size();
}

void KeyDecoder::Reset() {
  state_ = State::Ground;
  seq_.clear();
  need_ = 0;
  alt_ = false;
  junk_ = false;
  paste_.clear();
}

// alt is true only when called from the Esc state, so ESC followed by a key becomes "alt+" plus
// that key. For a UTF-8 lead the flag is kept in alt_ until the character completes.
void KeyDecoder::ground(unsigned char b, bool alt, std::vector<Msg>& out) {
  std::string prefix = alt ? "alt+" : "";
  if (b == 0x1b) {
    state_ = State::Esc;
    return;
  }
  if (b < 0x20 || b == 0x7f) {
    out.push_back(key(prefix + controlName(b)));
    return;
  }
  if (b < 0x80) {
    out.push_back(key(prefix + static_cast<char>(b)));
    return;
  }
  size_t n = utf8Length(b);
  if (n == 0) return;  // a stray continuation byte or an invalid lead
  seq_.assign(1, static_cast<char>(b));
  need_ = n - 1;
  alt_ = alt;
  state_ = State::Utf8;
}

void KeyDecoder::feed(unsigned char b, std::vector<Msg>& out) {
  switch (state_) {
    case State::Ground: ground(b, false, out); return;

    case State::Esc:
      state_ = State::Ground;
      if (b == '[') {
        state_ = State::Csi;
        seq_.clear();
        junk_ = false;
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else if (b == 0x1b) {
        // ESC ESC emits "esc" for the first and stays in Esc for the second, which may still begin
        // a sequence.
        out.push_back(key("esc"));
        state_ = State::Esc;
      } else {
        ground(b, true, out);
      }
      return;

    case State::Csi:
      if (b >= 0x40 && b <= 0x7e) {
        if (seq_.empty() && b == '[' && !junk_) {
          state_ = State::CsiBracket;
          return;
        }
        seq_ += static_cast<char>(b);
        // state_ goes back to Ground before finishCsi, because finishCsi may set Paste on "200~";
        // setting Ground afterwards would lose that.
        state_ = State::Ground;
        finishCsi(out);
        seq_.clear();
        junk_ = false;
        return;
      }
      if (b >= 0x20 && b <= 0x3f) {
        // Bytes past kMaxSequence set junk_ instead of growing seq_, so memory stays bounded and
        // the whole sequence is swallowed when its final byte arrives.
        if (seq_.size() < kMaxSequence)
          seq_ += static_cast<char>(b);
        else
          junk_ = true;
        return;
      }
      // A control byte cannot be part of a sequence: drop what came so far
      // and read the byte afresh (it may start the next key).
      state_ = State::Ground;
      seq_.clear();
      junk_ = false;
      feed(b, out);
      return;

    case State::CsiBracket:  // the Linux console's F1..F5: ESC [ [ A..E
      state_ = State::Ground;
      // For example, ESC "[[C" gives 'C' - 'A' + 1 = 3, so "f3". Any other byte is dropped rather
      // than reread.
      if (b >= 'A' && b <= 'E') out.push_back(key("f" + std::to_string(b - 'A' + 1)));
      return;

    case State::Ss3: {
      state_ = State::Ground;
      auto name = letterKey(static_cast<char>(b));
      if (!name.empty()) {
        out.push_back(key(std::string(name)));
      } else if (b < 0x20 || b == 0x7f) {
        feed(b, out);
      }
      return;
    }

    case State::Utf8:
      // A byte that is not a continuation ends the character early: the partial bytes are dropped
      // and the byte is read afresh.
      if ((b & 0xC0) != 0x80) {
        state_ = State::Ground;
        seq_.clear();
        alt_ = false;
        feed(b, out);
        return;
      }
      seq_ += static_cast<char>(b);
      if (--need_ > 0) return;
      state_ = State::Ground;
      // Even with the right count, a key is emitted only when text::ValidUtf8SequenceLength
      // accepts all of seq_.
      if (text::ValidUtf8SequenceLength(seq_, 0) == seq_.size()) out.push_back(key((alt_ ? "alt+" : "") + seq_));
      seq_.clear();
      alt_ = false;
      return;

    case State::Paste:
      paste_ += static_cast<char>(b);
      // Every byte, ctrl+c included, stays pasted text until paste_ ends with the full marker,
      // which is then cut off.
      if (std::string_view(paste_).ends_with(kPasteEnd)) {
        paste_.resize(paste_.size() - kPasteEnd.size());
        out.push_back(PasteMsg{std::move(paste_)});
        paste_.clear();
        state_ = State::Ground;
      }
      return;
  }
}

void KeyDecoder::finishCsi(std::vector<Msg>& out) {
  if (junk_ || seq_.empty()) return;
  char final = seq_.back();
  std::string_view body(seq_.data(), seq_.size() - 1);
  // Private and reply forms (mouse reports, focus, device answers) are not keys.
  std::vector<int> params;
  if (!body.empty()) {
    size_t start = 0;
    while (true) {
      size_t semi = body.find(';', start);
      std::string_view part =
          body.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
      // Each ';'-separated part must be at most 5 digits. Private forms with '?', '<' or '>'
      // return with no key, and stoi never sees a number too big for int. An empty part becomes
      // -1, so param uses its fallback.
      if (part.size() > 5 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
      params.push_back(part.empty() ? -1 : std::stoi(std::string(part)));
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
  }
  auto param = [&](size_t i, int fallback) { return i < params.size() && params[i] >= 0 ? params[i] : fallback; };

  if (final == '~') {
    int code = param(0, -1);
    // 200 opens a bracketed paste; feed's Paste case collects bytes until the end marker.
    if (code == 200) {
      state_ = State::Paste;
      paste_.clear();
      return;
    }
    auto name = tildeKey(code);
    // For example, "3;2~" gives code 3, "delete", and modifiers(2) gives "shift+", so
    // "shift+delete".
    if (!name.empty()) out.push_back(key(modifiers(param(1, 1)) + std::string(name)));
    return;
  }
  if (final == 'Z') {
    out.push_back(key("shift+tab"));
    return;
  }
  auto name = letterKey(final);
  // For example, "1;5A" gives params {1, 5} and so "ctrl+up"; a bare "A" uses modifiers(1), which
  // is empty, so "up".
  if (!name.empty()) out.push_back(key(modifiers(param(1, 1)) + std::string(name)));
}

}  // namespace platform::term
