/*
 * Decodes a paste body one byte at a time with a state machine. Feed passes each byte to step,
 * which hands it on to string, literal or number matching while one is under way; otherwise it
 * reads structure, with value starting each member's value and open/close tracking nesting in
 * depth_ and the lists_ bits. Decoded string bytes pass through emit and append, which route them
 * by field_ into key_, id_ or text_, each under its cap. The first bad byte fixes Invalid, and
 * closing the body's object fixes Done. removePasteMarkers stands apart and strips bracketed-paste
 * markers from text.
 */
#include "transfer/paste.h"

#include "platform/ascii.h"

namespace transfer {
namespace {

// A key longer than this is none of the two kept.
constexpr size_t kKeyMax = 16;

// Only JSON's four whitespace bytes; any other byte outside a token is structure or an error.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Once the state leaves More, the remaining bytes are ignored and the fixed state is returned.
PasteDecoder::State PasteDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ != State::More) break;
    if (!step(c)) state_ = State::Invalid;
  }
  return state_;
}

PasteDecoder::State PasteDecoder::Finish() {
  if (state_ == State::More) state_ = State::Invalid;
  return state_;
}

// Strings, literals and numbers take every byte themselves, spaces included; whitespace is skipped
// only between tokens.
bool PasteDecoder::step(char c) {
  switch (step_) {
    case Step::String: return string(static_cast<unsigned char>(c));
    case Step::Literal:
      if (c != literal_[literalAt_]) return false;
      // literalAt_ starts at 1 because the first letter chose the word; after its last letter,
      // endValue runs.
      return ++literalAt_ < literal_.size() || endValue();
    case Step::Number: {
      const int r = number(c);
      if (r != 0) return r > 0;
      // The number ended before `c`, so `c` is processed again as structure: in "1," the ',' ends
      // the number and then moves on to the next member.
      return endValue() && step(c);
    }
    default: break;
  }
  if (space(c)) return true;
  const bool inList = depth_ > 0 && (lists_ >> (depth_ - 1) & 1) != 0;
  switch (step_) {
    case Step::Value:
      // Anything but an object (or null, an empty request) is no paste.
      if (c == 'n') {
        literal_ = "null";
        literalAt_ = 1;
        literalNull_ = true;
        step_ = Step::Literal;
        return true;
      }
      if (c != '{') return false;
      // From here on, a finished value ends a member rather than the body, so only a top-level
      // null sets Done in endValue.
      topLevel_ = false;
      return open(false);
    case Step::ObjectStart:
      if (c == '}') return close(false);
      [[fallthrough]];
    case Step::Key:
      if (c != '"') return false;
      field_ = Field::Key;
      fieldBytes_ = 0;
      key_.clear();
      step_ = Step::String;
      return true;
    case Step::Colon:
      if (c != ':') return false;
      step_ = Step::Member;
      return true;
    case Step::ArrayStart:
      if (c == ']') return close(true);
      return value(c);
    case Step::Member: return value(c);
    case Step::AfterMember:
      if (c == ',') {
        // After a comma, a list expects another item and an object expects a key.
        step_ = inList ? Step::Member : Step::Key;
        return true;
      }
      if (c == '}' || c == ']') return close(c == ']');
      return false;
    default: return false;
  }
}

// The first byte of a member's value or of a list's item.
bool PasteDecoder::value(char c) {
  // Only the body's own members are kept; whatever lies deeper is read through.
  const Field into = depth_ == 1 ? member_ : Field::None;
  auto literal = [&](std::string_view word) {
    literal_ = word;
    literalAt_ = 1;
    literalNull_ = word == "null";
    step_ = Step::Literal;
    return true;
  };
  switch (c) {
    case '"':
      // Only a string at depth 1 under a kept key is stored, and the old value is cleared first,
      // so a key given twice keeps its last string.
      field_ = into;
      fieldBytes_ = 0;
      if (into == Field::ID) {
        id_.clear();
        idTooLong_ = false;
      }
      if (into == Field::Text) {
        text_.clear();
        textTooLarge_ = false;
      }
      step_ = Step::String;
      return true;
    case 'n': return literal("null");
    case 't': return literal("true");
    case 'f': return literal("false");
    case '{':
    case '[':
      // The two kept keys take strings only.
      return into == Field::None && open(c == '[');
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        step_ = Step::Number;
        numberAt_ = 0;
        return number(c) > 0;
      }
      return false;
  }
}

bool PasteDecoder::open(bool list) {
  // The cap of 64 also keeps every shift within the 64 bits of lists_.
  if (depth_ >= kMaxDepth) return false;
  if (list) {
    lists_ |= uint64_t{1} << depth_;
  } else {
    lists_ &= ~(uint64_t{1} << depth_);
  }
  ++depth_;
  step_ = list ? Step::ArrayStart : Step::ObjectStart;
  return true;
}

bool PasteDecoder::close(bool list) {
  // Refuses a close with nothing open or of the wrong kind, as in "{]". Closing the body's own
  // object finishes the body.
  if (depth_ == 0 || ((lists_ >> (depth_ - 1) & 1) != 0) != list) return false;
  if (--depth_ == 0) {
    state_ = State::Done;
    return true;
  }
  step_ = Step::AfterMember;
  return true;
}

// Follows JSON's number grammar. Only states 1, 2, 4 and 7 may end, returning 0; the others need
// another byte. "01" stops after the '0' because state 1 takes no digit, and the '1' then fails as
// structure.
int PasteDecoder::number(char c) {
  const bool digit = c >= '0' && c <= '9';
  auto to = [&](int next) {
    numberAt_ = next;
    return 1;
  };
  switch (numberAt_) {
    case 0:
      if (c == '-') return to(8);
      return c == '0' ? to(1) : digit ? to(2) : -1;
    case 8: return c == '0' ? to(1) : digit ? to(2) : -1;
    case 1:
    case 2:
    case 4:
      if (digit && numberAt_ != 1) return to(numberAt_);
      if (c == '.' && numberAt_ != 4) return to(3);
      if (c == 'e' || c == 'E') return to(5);
      return 0;
    case 3: return digit ? to(4) : -1;
    case 5:
      if (c == '+' || c == '-') return to(6);
      return digit ? to(7) : -1;
    case 6: return digit ? to(7) : -1;
    case 7: return digit ? to(7) : 0;
    default: return -1;
  }
}

// A member's value, a list's item or the top-level null is whole.
bool PasteDecoder::endValue() {
  if (topLevel_) {
    state_ = State::Done;
    return true;
  }
  // A string reaches here from endString with step_ still String, so this branch sees only true,
  // false and null.
  if (depth_ == 1 && step_ == Step::Literal && literalNull_) {
    // A null member counts as absent.
    if (member_ == Field::ID) {
      id_.clear();
      idTooLong_ = false;
    }
    if (member_ == Field::Text) {
      text_.clear();
      textTooLarge_ = false;
    }
  } else if (depth_ == 1 && step_ != Step::String && member_ != Field::None) {
    return false;  // the two kept keys take strings only
  }
  step_ = Step::AfterMember;
  return true;
}

bool PasteDecoder::endString() {
  if (field_ == Field::Key) {
    member_ = Field::None;
    // Keys deeper down name nothing of the request.
    if (depth_ == 1 && fieldBytes_ == key_.size() && key_ == "terminal_id") member_ = Field::ID;
    if (depth_ == 1 && fieldBytes_ == key_.size() && key_ == "text") member_ = Field::Text;
    step_ = Step::Colon;
    return true;
  }
  return endValue();
}

void PasteDecoder::append(std::string_view bytes) {
  // Counts every decoded byte, including those not kept.
  fieldBytes_ += bytes.size();
  switch (field_) {
    case Field::Key:
      if (key_.size() + bytes.size() <= kKeyMax) key_.append(bytes);
      break;
    case Field::ID:
      // Past the cap, nothing more is kept: a later piece that fits must
      // not make another valid id of an invalid one.
      if (idTooLong_ || id_.size() + bytes.size() > kIDMax) {
        idTooLong_ = true;
      } else {
        id_.append(bytes);
      }
      break;
    case Field::Text:
      if (textTooLarge_) break;
      if (text_.size() + bytes.size() > kTextMax) {
        textTooLarge_ = true;
        // The text is freed at once when it overflows, and later bytes are ignored, so memory
        // stays at most kTextMax.
        std::string().swap(text_);
      } else {
        text_.append(bytes);
      }
      break;
    case Field::None: break;
  }
}

// Encodes one code point as UTF-8; U+00E9 gives C3 A9. A code point from hex is at most 0x10FFFF,
// so four bytes always suffice.
void PasteDecoder::emit(uint32_t cp) {
  char out[4];
  size_t n;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xf0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (cp & 0x3f));
    n = 4;
  }
  append(std::string_view(out, n));
}

bool PasteDecoder::string(unsigned char c) {
  // A pending escape comes first, then a waiting surrogate, then UTF-8 continuation bytes, and
  // only after those the plain bytes.
  if (escape_ == 1) return escape(c);
  if (escape_ >= 2) return hex(c);
  // A high surrogate must be followed by the escape of its low half.
  if (highSurrogate_ != 0) {
    if (c != '\\') return false;
    escape_ = 1;
    return true;
  }
  const char ch = static_cast<char>(c);
  if (utf8Left_ > 0) {
    // utf8Low_ and utf8High_ narrow only the first continuation byte and then return to 80–BF. E0
    // needs A0–BF, ED needs 80–9F, F0 needs 90–BF and F4 needs 80–8F.
    if (c < utf8Low_ || c > utf8High_) return false;
    utf8Low_ = 0x80;
    utf8High_ = 0xbf;
    --utf8Left_;
    append(std::string_view(&ch, 1));
    return true;
  }
  if (c == '"') return endString();
  if (c == '\\') {
    escape_ = 1;
    return true;
  }
  // Raw control bytes are not allowed in a JSON string; they must be escaped.
  if (c < 0x20) return false;
  if (c >= 0x80) {
    // Only well-formed UTF-8: no overlong forms, surrogates or code points
    // past U+10FFFF.
    if (c >= 0xc2 && c <= 0xdf) {
      utf8Left_ = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      utf8Left_ = 2;
      if (c == 0xe0) utf8Low_ = 0xa0;
      if (c == 0xed) utf8High_ = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      utf8Left_ = 3;
      if (c == 0xf0) utf8Low_ = 0x90;
      if (c == 0xf4) utf8High_ = 0x8f;
    } else {
      // Lead bytes 80–C1 and F5–FF are refused.
      return false;
    }
  }
  append(std::string_view(&ch, 1));
  return true;
}

bool PasteDecoder::escape(unsigned char c) {
  escape_ = 0;
  if (highSurrogate_ != 0 && c != 'u') return false;
  char out;
  switch (c) {
    case '"':
    case '\\':
    case '/': out = static_cast<char>(c); break;
    case 'b': out = '\b'; break;
    case 'f': out = '\f'; break;
    case 'n': out = '\n'; break;
    case 'r': out = '\r'; break;
    case 't': out = '\t'; break;
    case 'u':
      escape_ = 2;
      unit_ = 0;
      return true;
    default: return false;
  }
  append(std::string_view(&out, 1));
  return true;
}

bool PasteDecoder::hex(unsigned char c) {
  const int d = platform::text::HexDigit(c);
  if (d < 0) return false;
  unit_ = unit_ * 16 + static_cast<uint32_t>(d);
  // escape_ counts the hex digits from 2 to 5, and the unit is whole when it reaches 6.
  if (++escape_ < 6) return true;
  escape_ = 0;
  const bool high = unit_ >= 0xd800 && unit_ <= 0xdbff;
  const bool low = unit_ >= 0xdc00 && unit_ <= 0xdfff;
  if (highSurrogate_ != 0) {
    if (!low) return false;
    emit(0x10000 + ((highSurrogate_ - 0xd800) << 10) + (unit_ - 0xdc00));
    highSurrogate_ = 0;
    return true;
  }
  if (high) {
    highSurrogate_ = unit_;
    return true;
  }
  // A low half with no high half before it makes the body Invalid.
  if (low) return false;
  emit(unit_);
  return true;
}

std::string removePasteMarkers(std::string_view text) {
  static constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    // Both markers are six bytes and end in '~', so one check of the output's tail after each '~'
    // covers both. Because the check runs on the output, "\x1b[20" + "\x1b[201~" + "0~" loses both
    // the inner marker and the one it leaves behind.
    if (c != '~' || out.size() < kEnd.size()) continue;
    const std::string_view tail = std::string_view(out).substr(out.size() - kEnd.size());
    // What is left before the marker held none, so neither does the whole.
    if (tail == kStart || tail == kEnd) out.resize(out.size() - kEnd.size());
  }
  return out;
}

}  // namespace transfer
