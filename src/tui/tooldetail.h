#pragma once
// One entry of the tool library in full: kind, rating, description, how to
// use an entry of that kind, and its id.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct toolDetailModel {
  toolItem item;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

toolDetailModel newToolDetail(const toolItem& item);

std::string detailStarLine(int rainbowOffset, int width);

}  // namespace tui
