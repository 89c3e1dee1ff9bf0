#pragma once
// The preview sites recorded in the configuration, with their address, port,
// project, branch and framework; "s" stops the selected one. The stop itself
// is the application model's command; the screen is rebuilt when its result
// (previewStoppedMsg) arrives.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct previewsModel {
  ConfigPtr cfg;
  std::vector<config::Preview> previews;
  // Why previews.json was skipped when the list was read; empty when it was
  // read. Its list is then not the whole story: the page says why.
  std::string unreadable;
  int cursor = 0;
  // A stop is under way: a second one waits for the rebuilt list.
  bool stopping = false;
  // Why the last stop did not happen; the list still shows that preview.
  std::optional<platform::Error> err;
  // Handed by the application; the previews that do not fit it scroll.
  pageRoom room;
  listWindow window;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int width) const;
  void refit();
};

previewsModel newPreviews(ConfigPtr cfg);

std::string renderPreviewRow(const config::Preview& preview, int index, int cursor, int rainbowOffset, int width);

}  // namespace tui
