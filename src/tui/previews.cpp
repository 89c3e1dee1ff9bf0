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
    if (previews.empty() || stopping || cursor < 0 || cursor >= static_cast<int>(previews.size())) return {};
    stopping = true;
    return term::Emit(previewStopMsg{previews[static_cast<size_t>(cursor)].subdomain});
  }
  if (k == "q" || k == "Q" || k == "esc") return term::Emit(previewsExitMsg{});
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
  } else if (k == "j" || k == "down") {
    if (cursor < static_cast<int>(previews.size()) - 1) ++cursor;
  }
  return {};
}

std::string renderPreviewRow(const config::Preview& preview, int index, int cursor, int rainbowOffset, int width) {
  const int cw = theme::ContentWidth(width);
  const bool selected = index == cursor;
  std::string address = theme::Truncate(platform::text::SafeText(config::PreviewAddress(preview.subdomain)), cw - 10);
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

std::string previewsModel::view(int rainbowOffset, int width) const {
  std::string s = "\n " + theme::ScreenTitle("🔗", "Previews", rainbowOffset) + "\n";
  s += "  " + theme::Meta("Surveille les portails web actifs", "S stoppe la preview sélectionnée") + "\n";
  if (!unreadable.empty()) s += "\n" + skippedFileLines({unreadable}, width);
  if (!previews.empty()) {
    s += theme::MagicRule(width, rainbowOffset + 25) + "\n\n";
    for (size_t i = 0; i < previews.size(); ++i)
      s += renderPreviewRow(previews[i], static_cast<int>(i), cursor, rainbowOffset, width);
  } else if (unreadable.empty()) {
    // An unread file does not say that no preview runs.
    s += "\n  " + theme::RainbowString("✦ Aucune preview active ✦", rainbowOffset + 30) + "\n";
    s += "  " + theme::Dim.Render("Lance 'preview start' dans un projet pour en créer une.") + "\n";
  }
  if (err) s += "\n" + errorLines("✗ " + platform::text::SafeText(err->message), width) + "\n";
  s += keyBar({"S", "Stopper", "Esc", "Retour"}, width) + "\n";
  return s;
}

}  // namespace tui
