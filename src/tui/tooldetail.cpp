/*
 * Shows one library entry on a scrollable page. When the item has a record, init starts a
 * background read of it, tagged with a fresh request id. update accepts only the reply carrying
 * that id: it copies the reread name, description and rating into the item, or keeps the error,
 * then re-clamps the scroll. parts builds the title, the bordered cards and the key bar, and view
 * passes them to drawScrolled with the window and room kept up to date by resize and the scroll
 * keys.
 */
#include "tui/tooldetail.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/tools.h"

namespace tui {

namespace term = platform::term;

namespace {

// Any category other than mcp or plugin gets the skill hints.
std::string_view usageHints(std::string_view category) {
  if (category == "mcp")
    return "  🌐 Ce serveur MCP est connecté et prêt\n"
           "  🌐 Claude, Codex et OpenCode peuvent utiliser ses outils automatiquement\n"
           "  🌐 Vérifie la connexion dans /mcp\n";
  if (category == "plugin") return "  📦 Disponible dans toutes tes sessions\n";
  return "  ✦ Cette skill est disponible dans Claude, Codex et OpenCode\n"
         "  ✦ Invoque-la par son nom dans une conversation pour l'utiliser\n"
         "  ✦ Ajoute-la au CLAUDE.md ou AGENTS.md du projet pour la prioriser\n";
}

// Each card is a rounded box cw columns wide, indented three columns, with a blank line before and
// after it.
std::string card(std::string_view content, std::string_view color, int cw) {
  return "\n" + indentBlock(borderedBox(content, style::RoundedBorder(), color, cw), 3) + "\n";
}

}  // namespace

toolDetailModel newToolDetail(const toolItem& item) {
  toolDetailModel m;
  m.item = item;
  return m;
}

Cmd toolDetailModel::init() {
  // A zero length means there is nothing to read: the page shows the listed fields, and request
  // stays 0, so update ignores every read reply.
  if (item.record.length == 0) return {};
  request = NewRequest();
  config::LibraryEntry entry{item.id, item.name, item.desc, item.avgRating, item.record};
  // The command captures copies of the entry and the id, so the read does not touch the model.
  return [entry = std::move(entry), request = request]() -> Msg {
    return toolRecordReadMsg{config::ReadLibraryRecord(entry), request};
  };
}

Cmd toolDetailModel::update(const Msg& msg) {
  if (const auto* read = msg.as<toolRecordReadMsg>()) {
    // Drops replies to an earlier request, and any reply once this one is handled, because request
    // is reset to 0 just below.
    if (read->request != request || request == 0) return {};
    request = 0;
    if (!read->record) {
      err = read->record.error();
      return {};
    }
    item.name = read->record->name;
    item.desc = read->record->description;
    item.avgRating = read->record->avg_rating;
    // A scroll by 0 re-clamps the window, since the reread text can be shorter or longer than the
    // listed one.
    scrollBy(window, parts(0, room.width), room, 0);
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  if (key->key == "q" || key->key == "esc") return term::Emit(toolDetailExitMsg{});
  // Scroll amounts are measured on the page laid out at the room's width; scrollDelta yields
  // nothing for keys that do not scroll.
  const scrolledText page = parts(0, room.width);
  if (auto delta = scrollDelta(key->key, scrolledLines(page, room))) scrollBy(window, page, room, *delta);
  return {};
}

void toolDetailModel::resize(const pageRoom& r) {
  room = r;
  scrollBy(window, parts(0, room.width), room, 0);
}

std::string detailStarLine(int rainbowOffset, int width) {
  static constexpr sparkleScheme kScheme{{"✦", "★", "✧", "🔮", "✶", "🦄", "⋆", "✹"}, 13, 9, 10, 12};
  return sparkleLine(kScheme, rainbowOffset, width);
}

std::string toolDetailModel::view(int rainbowOffset, int width) const {
  return drawScrolled(parts(rainbowOffset, width), window, room);
}

scrolledText toolDetailModel::parts(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int w = pageWidth(width);
  // Card width follows the page but stays within 30 and 56: a width of 100 gives 56, and a width
  // of 0 gives pageWidth 60 and so 52.
  const int cw = std::clamp(w - 8, 30, 56);
  const auto [emoji, label] = toolCatInfo(item.category);
  const auto colors = theme::Rainbow(4, o);
  const std::string name = platform::text::SafeText(item.name);

  scrolledText page;
  page.head = "\n " + theme::RainbowString(fmt::format("{} ✦ {} ✦ {}", emoji, name, emoji), o) + "\n";
  page.head += detailStarLine(o, w) + "\n";
  page.foot = "\n" + keyBar({"Esc", "Retour"}, width) + "\n";
  std::string s;
  // On a read error the body holds only the message, between the title and the key bar.
  if (err) {
    s += "\n" + errorLines(platform::text::SafeText(err->message), width) + "\n";
    page.body = textLines(s);
    return page;
  }
  // Without an average the line reads "Pas encore noté"; otherwise it shows the clamped rating
  // with one decimal.
  const std::string rating = item.avgRating
                                 ? theme::StarFull.Render(fmt::format("  {:.1f} / 5", shownRating(*item.avgRating)))
                                 : theme::Dim.Render("  Pas encore noté");
  s += fmt::format("\n  {}  {}  {}{}\n", emoji, theme::Dim.Render(label), toolStars(item.avgRating, o), rating);
  if (!item.desc.empty()) {
    std::string content = "📝 " + theme::RainbowString("Description", o + 20) + "\n\n";
    for (const auto& line : wrapText(platform::text::SafeText(item.desc), cw - 4)) content += line + "\n";
    s += card(content, colors[0], cw);
  }
  s += card("🚀 " + theme::RainbowString("Comment utiliser", o + 40) + "\n\n" + std::string(usageHints(item.category)),
            colors[1], cw);
  s += card(fmt::format("  🏷️  ID : {}\n  📂  Type : {}", theme::Bold.Render(platform::text::SafeText(item.id)),
                        theme::Bold.Render(label)),
            colors[2], cw);
  s += "\n" + detailStarLine(o + 45, w) + "\n";
  page.body = textLines(s);
  return page;
}

}  // namespace tui
