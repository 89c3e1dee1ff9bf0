/*
 * Tries KeyMsg, then PasteMsg, through as<>; any other message gives an empty string.
 */
#include "platform/term/msg.h"

namespace platform::term {

std::string KeyText(const Msg& msg) {
  if (auto* k = msg.as<KeyMsg>()) return k->key;
  if (auto* p = msg.as<PasteMsg>()) return "[" + p->text + "]";
  return {};
}

}  // namespace platform::term
