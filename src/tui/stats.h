#pragma once
// The account's grade, counters and medals.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct statsModel {
  static constexpr bool built = false;

  std::string userName;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

statsModel newStats(const std::string& userName);

}  // namespace tui
