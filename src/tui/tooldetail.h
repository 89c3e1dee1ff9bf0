#pragma once
// One entry of the tool library in full.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct toolDetailModel {
  static constexpr bool built = false;

  toolItem item;
  int scroll = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

toolDetailModel newToolDetail(const toolItem& item);

}  // namespace tui
