#pragma once
// The JSON body of a paste, decoded as it arrives without building a tree:
// one object, of which only "terminal_id" and "text" are kept, each a
// string up to a cap. Any value under another key, nested or not, is read
// through and dropped, with no more than a depth and a bit per level, so
// the memory of a paste is bounded by its text whatever the body holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace transfer {

class PasteDecoder {
 public:
  enum class State { More, Done, Invalid };

  // Longest text kept; a longer one is reported by textTooLarge().
  static constexpr size_t kTextMax = 65536;
  // Longest terminal id kept; a longer one is reported by idTooLong().
  static constexpr size_t kIDMax = 64;
  // Objects and lists nested deeper than this, the body's own included,
  // are refused.
  static constexpr int kMaxDepth = 64;

  // Decodes the next bytes of the body. Once the value is whole, the rest
  // of the body is not looked at.
  State Feed(std::string_view bytes);
  // The body has ended: Done when it held one whole value, else Invalid.
  State Finish();
  State state() const { return state_; }

  const std::string& terminalID() const { return id_; }
  // The id ran past its cap: no id of this body is valid, whatever followed.
  bool idTooLong() const { return idTooLong_; }
  const std::string& text() const { return text_; }
  bool textTooLarge() const { return textTooLarge_; }

 private:
  enum class Step {
    Value,        // before the top-level value
    Literal,      // in true, false or null
    Number,       // in a number
    ObjectStart,  // after "{"
    ArrayStart,   // after "["
    Key,          // before a key (after ",")
    Colon,        // after a key
    Member,       // before a member's value, or a list's item
    AfterMember,  // after a member's value, or a list's item
    String,       // in a string
  };
  enum class Field { None, Key, ID, Text };

  bool step(char c);
  bool string(unsigned char c);
  bool escape(unsigned char c);
  bool hex(unsigned char c);
  // 1 when c is part of the number, 0 when the number ended before it, -1
  // when it is malformed.
  int number(char c);
  void emit(uint32_t cp);
  void append(std::string_view bytes);
  bool value(char c);
  bool open(bool list);
  bool close(bool list);
  bool endValue();
  bool endString();

  State state_ = State::More;
  Step step_ = Step::Value;
  bool topLevel_ = true;
  // The objects and lists open around the current byte: 1 inside the
  // body's object. Bit n of lists_ is set when level n + 1 is a list.
  int depth_ = 0;
  uint64_t lists_ = 0;

  // The literal being matched and how far.
  std::string_view literal_;
  size_t literalAt_ = 0;
  bool literalNull_ = false;
  // The number's grammar: 0 start, 8 after "-", 1 leading zero, 2 integer
  // digits, 3 after ".", 4 fraction digits, 5 after "e", 6 after the
  // exponent's sign, 7 exponent digits.
  int numberAt_ = 0;

  // The string being read: where its bytes go, escapes and UTF-8 checks.
  Field field_ = Field::None;
  size_t fieldBytes_ = 0;  // decoded bytes, kept or not
  int escape_ = 0;         // 0 none, 1 after "\", 2-5 hex digits of \u
  uint32_t unit_ = 0;
  uint32_t highSurrogate_ = 0;  // waiting for its low half
  int utf8Left_ = 0;
  unsigned char utf8Low_ = 0x80, utf8High_ = 0xbf;

  std::string key_;
  Field member_ = Field::None;  // where the current member's value goes
  std::string id_, text_;
  bool idTooLong_ = false;
  bool textTooLarge_ = false;
};

// The text without the bracketed-paste markers ESC[200~ and ESC[201~, as
// terminal emulators paste: an end marker in the text would end a bracketed
// paste early and hand the rest to the program as typed keys. Markers that
// the removal itself brings together go too.
std::string removePasteMarkers(std::string_view text);

}  // namespace transfer
