/*
 * Builds the previews screen from the configuration's preview list. newPreviews copies the list
 * and the reason previews.json was skipped, update moves the cursor or asks the application to
 * stop the selected preview, and view draws a head, the rows that fit and a foot. refit and view
 * size the visible rows from the same head and foot, so the scroll window set after each key or
 * resize matches what view later draws.
 */
#include "tui/previews.h"

#include <fmt/format.h>

#include <utility>

#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

previewsModel newPreviews(ConfigPtr cfg) {
  previewsModel m;
  m.cfg = std::move(cfg);
  // A null configuration leaves both the list and the skip reason empty, which the head draws as
  // the empty state.
  if (m.cfg) {
    m.previews = m.cfg->Previews.previews;
    m.unreadable = m.cfg->Previews.unreadable;
  }
  return m;
}

Cmd previewsModel::update(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "s" || k == "S") {
    // The bounds check also covers an empty list; stopping stays set until the screen is rebuilt,
    // so a second S before then does nothing.
    if (previews.empty() || stopping || cursor < 0 || cursor >= static_cast<int>(previews.size())) return {};
    stopping = true;
    return term::Emit(previewStopMsg{previews[static_cast<size_t>(cursor)].subdomain});
  }
  // Leaving is the application's to handle: the screen only emits previewsExitMsg.
  if (k == "q" || k == "Q" || k == "esc") return term::Emit(previewsExitMsg{});
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
  } else if (k == "j" || k == "down") {
    // With an empty list size() - 1 is -1, so the cursor stays at 0.
    if (cursor < static_cast<int>(previews.size()) - 1) ++cursor;
  }
  // Every key message refits, including keys that changed nothing, so the window always follows
  // the cursor.
  refit();
  return {};
}

void previewsModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void previewsModel::refit() {
  // The head is measured with offset 0; the trailing 2 is also passed by view, and
  // renderPreviewRow draws two lines per preview.
  window.follow(cursor, static_cast<int>(previews.size()), listLines(room, head(0, room.width), foot(room.width)), 2);
}

std::string renderPreviewRow(const config::Preview& preview, int index, int cursor, int rainbowOffset, int width) {
  const int cw = theme::ContentWidth(width);
  const bool selected = index == cursor;
  // The address keeps ten columns fewer than the content width, e.g. a content width of 60 leaves
  // it 50 columns.
  std::string address = theme::Truncate(platform::text::SafeText(config::PreviewAddress(preview.subdomain)), cw - 10);
  // The selected row's rainbow shifts by 20 per index, so row 3 starts at rainbowOffset + 60.
  address = selected ? theme::RainbowString(address, rainbowOffset + 20 * index) : theme::PreviewURL.Render(address);
  const std::string port = fmt::format(":{}", preview.port);
  const std::string state = selected ? theme::Badge("active", "#33cc66") : theme::SoftBadge("active");
  const std::string portBadge = selected ? theme::Badge(port, "#3399ff") : theme::SoftBadge(port);
  const std::string meta = theme::Meta(theme::Truncate(platform::text::SafeText(preview.project), 28),
                                       theme::Truncate(platform::text::SafeText(preview.branch), 34),
                                       platform::text::SafeText(preview.framework));
  return fmt::format("  {}{}  {} {}\n     {}\n", theme::CursorMark(selected, rainbowOffset), address, state, portBadge,
                     meta);
}

std::string previewsModel::head(int rainbowOffset, int width) const {
  std::string s = "\n " + theme::ScreenTitle("🔗", "Previews", rainbowOffset) + "\n";
  s += "  " + theme::Meta("Surveille les portails web actifs", "S stoppe la preview sélectionnée") + "\n";
  // The skip reason is shown whether or not other previews were read.
  if (!unreadable.empty()) s += "\n" + skippedFileLines({unreadable}, width);
  if (!previews.empty()) {
    s += theme::MagicRule(width, rainbowOffset + 25) + "\n\n";
  } else if (unreadable.empty()) {
    // An unread file does not say that no preview runs.
    s += "\n  " + theme::RainbowString("✦ Aucune preview active ✦", rainbowOffset + 30) + "\n";
    s += "  " + theme::Dim.Render("Lance 'preview start' dans un projet pour en créer une.") + "\n";
  }
  return s;
}

std::string previewsModel::foot(int width) const {
  std::string s;
  // A failed stop's message sits above the key bar until err is cleared.
  if (err) s += "\n" + errorLines("✗ " + platform::text::SafeText(err->message), width) + "\n";
  return s + keyBar({"S", "Stopper", "Esc", "Retour"}, width) + "\n";
}

std::string previewsModel::view(int rainbowOffset, int width) const {
  std::string s = head(rainbowOffset, width);
  const std::string bottom = foot(width);
  // The window is computed with the exact head and foot being drawn, so the rows between them fill
  // what the room leaves.
  const auto span = window.shown(cursor, static_cast<int>(previews.size()), listLines(room, s, bottom), 2);
  s += span.aboveLine();
  for (int i = span.first; i < span.last; ++i)
    s += renderPreviewRow(previews[static_cast<size_t>(i)], i, cursor, rainbowOffset, width);
  return s + span.belowLine() + bottom;
}

}  // namespace tui
