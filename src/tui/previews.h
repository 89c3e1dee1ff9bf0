#pragma once
// The preview sites, with stop.
//
// Placeholder: shows the page name until the screen is built.
#include <string>
#include <vector>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct previewsModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  std::vector<config::Preview> previews;
  int cursor = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

previewsModel newPreviews(ConfigPtr cfg);

}  // namespace tui
