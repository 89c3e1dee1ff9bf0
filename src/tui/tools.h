#pragma once
// The tool library: the skills, MCP servers and plugins of library.json,
// grouped by kind with their rating stars, as many entries as the page has
// room for and a panel for the entry under the cursor. From here an entry's detail opens,
// the installer agent starts, or its past conversations open.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

inline constexpr std::array<std::string_view, 7> toolsFunMsgs = {
    "✨ Ton arsenal creatif !",        "🦄 Des outils magiques...", "🚀 Pret a tout casser !",
    "🔮 La magie est dans les skills", "🌈 Un arc-en-ciel d'outils",   "⚡ Power tools activés !",
    "🎪 Le cirque des plugins"};

// The library as read from its file, for the page that asked; the page
// moves `library` into the shared configuration.
struct toolsLoadedMsg {
  std::shared_ptr<config::LibraryList> library;
  // Shared so the page takes the rows without copying them out of the message.
  std::shared_ptr<std::vector<toolItem>> items;
  RequestID request = 0;
};

struct toolsModel {
  ConfigPtr cfg;
  config::Account currentUser;
  std::vector<toolItem> items;
  int cursor = 0;
  // Handed by the application; the entries that do not fit it scroll.
  pageRoom room;
  listWindow window;
  // Counted once per list: the view is drawn at every animation tick.
  long skillCount = 0;
  long mcpCount = 0;
  // While the library file is being read (the first opening in a process).
  bool loading = false;
  RequestID request = 0;

  // Reads the library off the loop unless the configuration already holds it.
  Cmd init();
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  // The title and star line above the list; under it, the entry's panel,
  // the counts and the keys.
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int rainbowOffset, int width) const;
  int rowLines(int index) const;
  void refit();
};

toolsModel newTools(ConfigPtr cfg, const config::Account& user);

std::string_view toolCatEmoji(std::string_view category);
// The header emoji and label of a category.
std::pair<std::string_view, std::string_view> toolCatInfo(std::string_view category);
// An average as the library pages show it: within 0.0 and 5.0, 0.0 for NaN.
double shownRating(double avgRating);
// Five rating stars; empty without an average.
std::string toolStars(std::optional<double> avgRating, int rainbowOffset);
// A decorative line of width − 4 cells (at most 50) after two blanks: cell i
// holds a glyph, in colour i of a rainbow turned by colourSpread × i, when
// step × i + offset is a multiple of `every`, else a blank.
struct sparkleScheme {
  std::array<std::string_view, 8> glyphs;
  int step;
  int every;
  int glyphPace;
  int colourSpread;
};
std::string sparkleLine(const sparkleScheme& scheme, int rainbowOffset, int width);
std::string toolsStarLine(int rainbowOffset, int width);
std::string toolSelectedPanel(const toolItem& item, int rainbowOffset, int width);
// The animated mark of the selected row (three blanks on the others).
std::string selectionMark(bool selected, int rainbowOffset);
// A width of 0 or less counts as 60.
int pageWidth(int width);

}  // namespace tui
