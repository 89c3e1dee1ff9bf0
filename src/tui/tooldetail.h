#pragma once
// One entry of the tool library in full: kind, rating, description, how to
// use an entry of that kind, and its id. The list keeps only what it shows;
// the entry's record is read again from the library file when its detail
// opens, and shown as the file holds it now.
#include <optional>
#include <string>

#include "config/config.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// The entry's record as read again from the library file.
struct toolRecordReadMsg {
  platform::Result<config::LibraryItem> record;
  RequestID request = 0;
};

struct toolDetailModel {
  toolItem item;
  // The record could not be read again (the file was removed or rewritten).
  std::optional<platform::Error> err;
  RequestID request = 0;
  // On a terminal too short for the whole entry its title and keys stay and
  // what is between them scrolls (up, down, j, k, PgUp, PgDn, Home, End).
  pageRoom room;
  listWindow window;

  void resize(const pageRoom& r);

  // Reads the entry's record off the loop when the list knows where it lies;
  // the page shows the listed entry meanwhile.
  Cmd init();
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  // The page in its parts: title, entry, keys.
  scrolledText parts(int rainbowOffset, int width) const;
};

toolDetailModel newToolDetail(const toolItem& item);

std::string detailStarLine(int rainbowOffset, int width);

}  // namespace tui
