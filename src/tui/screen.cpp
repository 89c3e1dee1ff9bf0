#include "tui/screen.h"

#include <atomic>

#include "theme/theme.h"

namespace tui {

RequestID NewRequest() {
  static std::atomic<RequestID> last{0};
  return ++last;
}

std::string placeholderView(std::string_view pageName, int rainbowOffset, int /*width*/) {
  return "\n " + theme::RainbowString(pageName, rainbowOffset) + "\n\n " + theme::ShortcutBar({"Esc", "Retour"}) + "\n";
}

bool isEscape(const Msg& msg) {
  const auto* key = msg.as<platform::term::KeyMsg>();
  return key != nullptr && key->key == "esc";
}

}  // namespace tui
