#pragma once
// Turns the bytes a terminal sends into key and paste messages (KeyMsg,
// PasteMsg; see msg.h for the key names). Bytes may arrive in pieces of any
// size: the decoder keeps an unfinished sequence until its next byte. A lone
// ESC cannot be told from the start of a sequence until time passes, so the
// caller calls Flush when no byte followed within a short wait (~50 ms).
// Unknown sequences and invalid bytes are swallowed.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/msg.h"

namespace platform::term {

class KeyDecoder {
 public:
  // The messages the bytes complete, in order.
  std::vector<Msg> Feed(std::string_view bytes);
  // Bytes wait for a next one that may never come (ESC, a partial sequence
  // or character, a paste whose end marker is lost): the caller should Flush
  // after a short wait, a longer one while InPaste.
  bool Pending() const;
  bool InPaste() const { return state_ == State::Paste; }
  // Gives up waiting: a lone ESC becomes "esc", ESC "[" and ESC "O" become
  // "alt+[" and "alt+O", a paste is ended with the text it has so far,
  // anything else unfinished is dropped.
  std::vector<Msg> Flush();
  // How many bytes may be read next without reading past the end of the next
  // message, so nothing is taken from the terminal that a program run after
  // a quit should receive: 1, or up to 6 inside a paste.
  size_t SafeReadSize() const;
  // Forgets any unfinished input.
  void Reset();

 private:
  enum class State { Ground, Esc, Csi, CsiBracket, Ss3, Utf8, Paste };
  void feed(unsigned char b, std::vector<Msg>& out);
  void ground(unsigned char b, bool alt, std::vector<Msg>& out);
  void finishCsi(std::vector<Msg>& out);
  State state_ = State::Ground;
  std::string seq_;    // CSI parameters and final byte, or the UTF-8 bytes so far
  size_t need_ = 0;    // UTF-8 continuation bytes still expected
  bool alt_ = false;   // the character follows an ESC
  bool junk_ = false;  // the CSI sequence grew too long: swallow it whole
  std::string paste_;
};

}  // namespace platform::term
