/*
 * Draws the tool library page and handles its keys. Items come from the configuration given to
 * newTools. When that holds none, init loads the library in the background under a request id, and
 * setItems recounts skills and MCP servers whenever the list changes. view stacks the head, a
 * window of rows with a header at each change of category, and a foot holding the selected entry's
 * panel, the counts and the keys. listWindow chooses the rows that fit using rowLines, and refit
 * keeps the cursor inside them after moves, loads and resizes.
 */
#include "tui/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "library/library.h"
#include "platform/term/render.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

namespace {

// Each glyph array has five entries to match the % 5 that picks from it as the offset animates.
constexpr std::array<std::string_view, 5> kMarks = {"›", "»", "▸", "★", "✦"};
constexpr std::array<std::string_view, 5> kFullStars = {"★", "✦", "★", "✶", "★"};
constexpr std::array<std::string_view, 5> kEmptyStars = {"☆", "✧", "☆", "⋆", "☆"};

std::string rainbow(std::string_view s, int offset) { return theme::RainbowString(s, offset); }

std::string itemRow(const toolItem& item, int index, bool selected, int o) {
  std::string name = platform::text::SafeText(item.name);
  // Only the selected row's name is in rainbow colours; every other name is dimmed.
  name = selected ? rainbow(name, o + 15 * index) : theme::Dim.Render(name);
  return fmt::format("{}{} {} {}\n", selectionMark(selected, o), toolCatEmoji(item.category), name,
                     toolStars(item.avgRating, o));
}

std::string headerRow(std::string_view category, int globalIdx, int o) {
  auto [emoji, label] = toolCatInfo(category);
  // The rule's colours shift by 10 per index of the kind's first entry, so successive headers
  // differ.
  std::string rule = theme::RainbowLine("────────────────────", o + 10 * globalIdx);
  return fmt::format("\n  {} {} {} {}\n", rule, emoji, rainbow(label, o + 15), rule);
}

// The window's rows: a header opens each kind, also when the window starts
// on the kind's first entry.
bool opensKind(const std::vector<toolItem>& items, int i) {
  // A kind opens at the first entry or wherever the category differs from the previous entry, so a
  // category split into two runs gets two headers.
  return i == 0 || items[static_cast<size_t>(i - 1)].category != items[static_cast<size_t>(i)].category;
}

}  // namespace

int pageWidth(int width) { return width <= 0 ? 60 : width; }

std::string selectionMark(bool selected, int rainbowOffset) {
  if (!selected) return "   ";
  // The mark changes every 12 offset steps: offset 30 gives 30 / 12 = 2, the "▸".
  return std::string(term::kFocusLine) + " " +
         rainbow(kMarks[static_cast<size_t>((rainbowOffset / 12) % 5)], rainbowOffset) + " ";
}

std::string_view toolCatEmoji(std::string_view category) {
  if (category == "mcp") return "🌐";
  if (category == "plugin") return "🔌";
  return "🎯";
}

std::pair<std::string_view, std::string_view> toolCatInfo(std::string_view category) {
  if (category == "mcp") return {"🌐", "MCP Server"};
  if (category == "plugin") return {"🔌", "Plugin"};
  // Any category other than mcp or plugin counts as a skill.
  return {"🎨", "Skill"};
}

double shownRating(double avgRating) {
  // The installer agent writes the file: any number may stand there, and one
  // outside what an int holds cannot be converted at all.
  return std::isnan(avgRating) ? 0.0 : std::clamp(avgRating, 0.0, 5.0);
}

std::string toolStars(std::optional<double> avgRating, int rainbowOffset) {
  if (!avgRating) return {};
  // Full stars are the integer part of the clamped average: 3.7 gives three full stars and two
  // empty ones.
  const int full = static_cast<int>(shownRating(*avgRating));
  std::string s;
  for (int i = 0; i < 5; ++i) {
    // The star shapes shift by one place every 20 offset steps.
    const auto c = static_cast<size_t>((rainbowOffset / 20 + i) % 5);
    s += i < full ? theme::StarFull.Render(kFullStars[c]) : theme::StarEmpty.Render(kEmptyStars[c]);
  }
  return s;
}

std::string sparkleLine(const sparkleScheme& scheme, int rainbowOffset, int width) {
  // For widths under 5, n is 0 or negative, the loop does not run, and the line is just the two
  // blanks.
  const int n = std::min(width - 4, 50);
  std::string s = "  ";
  for (int i = 0; i < n; ++i) {
    // With toolsStarLine's scheme (step 7, every 11) at offset 0, cell 0 holds a glyph and the
    // next is cell 11, since 7 × i is a multiple of 11 only when i is.
    if ((scheme.step * i + rainbowOffset) % scheme.every != 0) {
      s += " ";
      continue;
    }
    const auto glyph = scheme.glyphs[static_cast<size_t>((rainbowOffset / scheme.glyphPace + i) % 8)];
    const auto colors = theme::Rainbow(n, rainbowOffset + scheme.colourSpread * i);
    s += style::Style().Foreground(colors[static_cast<size_t>(i) % colors.size()]).Render(glyph);
  }
  return s;
}

std::string toolsStarLine(int rainbowOffset, int width) {
  static constexpr sparkleScheme kScheme{{"✦", "★", "✧", "⋆", "✶", "🦄", "✹", "🔮"}, 7, 11, 14, 8};
  return sparkleLine(kScheme, rainbowOffset, width);
}

namespace {

// The selected panel in parts: the name line, the kind, the description.
panelParts toolPanelParts(const toolItem& item, int rainbowOffset, int width) {
  auto [emoji, label] = toolCatInfo(item.category);
  std::string first = fmt::format("{} {}  {}", emoji, rainbow(platform::text::SafeText(item.name), rainbowOffset),
                                  toolStars(item.avgRating, rainbowOffset));
  if (item.avgRating) first += theme::StarFull.Render(fmt::format(" {:.1f}", shownRating(*item.avgRating)));
  std::string desc = "\n\n";
  if (!item.desc.empty()) desc += "📝 " + platform::text::SafeText(item.desc) + "\n";
  const std::string border = theme::Rainbow(4, rainbowOffset)[0];
  // The same inner width as the detail page's cards: within 30 and 56.
  const int inner = std::clamp(width - 8, 30, 56);
  // pieces are the panel's content in order, framed wraps content in a double-bordered box
  // indented three columns, and alone is the name line indented five columns with no box.
  return {.pieces = {first, "\n" + theme::Dim.Render(label), std::move(desc)},
          .framed =
              [border, inner](const std::string& content) {
                return indentBlock(borderedBox(content, style::DoubleBorder(), border, inner), 3);
              },
          .alone = "     " + first};
}

}  // namespace

std::string toolSelectedPanel(const toolItem& item, int rainbowOffset, int width) {
  const panelParts parts = toolPanelParts(item, rainbowOffset, width);
  std::string content;
  // Joins every piece and boxes the whole.
  for (const auto& piece : parts.pieces) content += piece;
  return parts.framed(content);
}

namespace {

void setItems(toolsModel& m, std::vector<toolItem> items) {
  m.items = std::move(items);
  // Only "skill" and "mcp" are counted; plugins and other categories appear in the list but in
  // neither count.
  m.skillCount = std::count_if(m.items.begin(), m.items.end(), [](const toolItem& t) { return t.category == "skill"; });
  m.mcpCount = std::count_if(m.items.begin(), m.items.end(), [](const toolItem& t) { return t.category == "mcp"; });
}

}  // namespace

toolsModel newTools(ConfigPtr cfg, const config::Account& user) {
  toolsModel m;
  // A null configuration is replaced by an empty one, so cfg can be dereferenced from here on.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.currentUser = user;
  setItems(m, library::Tools(m.cfg->Library));
  return m;
}

Cmd toolsModel::init() {
  // A non-empty list from the configuration skips the load, and loading stays false.
  if (!items.empty()) return {};
  loading = true;
  request = NewRequest();
  return [request = request]() -> Msg {
    auto lib = std::make_shared<config::LibraryList>(config::LoadLibraryList());
    auto items = std::make_shared<std::vector<toolItem>>(library::Tools(*lib));
    return toolsLoadedMsg{std::move(lib), std::move(items), request};
  };
}

Cmd toolsModel::update(const Msg& msg) {
  if (const auto* loaded = msg.as<toolsLoadedMsg>()) {
    // Ignores replies that nothing waits for or that belong to an older request.
    if (!loading || loaded->request != request) return {};
    loading = false;
    // Null pointers in the reply keep the current library and give an empty list.
    if (loaded->library) cfg->Library = std::move(*loaded->library);
    setItems(*this, loaded->items ? std::move(*loaded->items) : std::vector<toolItem>{});
    // Clamps the cursor into the new list; an empty list sets it to 0.
    cursor = std::clamp(cursor, 0, std::max(0, static_cast<int>(items.size()) - 1));
    // The window starts afresh because its old position belonged to the previous list.
    window = {};
    refit();
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // On an empty list any is false: the detail and rating keys then do nothing, while install,
  // archives and exit still emit.
  const bool any = cursor >= 0 && cursor < static_cast<int>(items.size());
  if (k == "up" || k == "k" || k == "down" || k == "j") {
    // Moves stop at the ends without wrapping: up at 0 stays at 0.
    cursor = std::clamp(cursor + (k == "up" || k == "k" ? -1 : 1), 0, std::max(0, static_cast<int>(items.size()) - 1));
    refit();
  } else if (k == "enter" || k == "d" || k == "D") {
    if (any) return term::Emit(toolDetailMsg{items[static_cast<size_t>(cursor)]});
  } else if (k == "i" || k == "I") {
    return term::Emit(toolInstallMsg{});
  } else if (k == "r" || k == "R") {
    return term::Emit(archibaldArchivesMsg{});
  } else if (k == "n" || k == "N") {
    if (any) return term::Emit(toolRateMsg{items[static_cast<size_t>(cursor)]});
  } else if (k == "q" || k == "esc") {
    return term::Emit(toolsExitMsg{});
  }
  return {};
}

void toolsModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

// A row that opens a kind takes three lines: the blank line and rule of its header, then the row
// itself.
int toolsModel::rowLines(int index) const { return opensKind(items, index) ? 3 : 1; }

void toolsModel::refit() {
  // head and foot are measured below, and foot reads the selected item, so an empty list returns
  // first.
  if (items.empty()) return;
  window.follow(cursor, static_cast<int>(items.size()), listLines(room, head(0, room.width), foot(0, room.width)),
                [this](int i) { return rowLines(i); });
}

std::string toolsModel::foot(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // Requires a non-empty list, which view and refit check before calling.
  const int selected = std::clamp(cursor, 0, static_cast<int>(items.size()) - 1);
  const panelParts panel = toolPanelParts(items[static_cast<size_t>(selected)], o, pageWidth(width));
  // The message changes every 35 offset steps and cycles through the seven toolsFunMsgs.
  std::string rest = "\n  " + rainbow(toolsFunMsgs[static_cast<size_t>((o / 35) % 7)], o + 60) + "\n";
  rest += "  " + theme::Dim.Render(fmt::format("🎯 {} skills  🌐 {} MCP", skillCount, mcpCount)) + "\n";
  rest +=
      "\n" + keyBar({"I", "Installer", "R", "Archives", "D", "Details", "N", "Noter", "Esc", "Retour"}, width) + "\n";
  // On a short terminal the panel gives way to the list, which keeps four
  // entries around the cursor (the detail shows the rest).
  constexpr int kListRows = 4;
  // The lines that four rows around the cursor need, their headers included; panelFoot receives it
  // as listMin.
  const int listMin =
      window.linesFor(kListRows, cursor, static_cast<int>(items.size()), [this](int i) { return rowLines(i); });
  return panelFoot(room, head(o, width), panel, rest, listMin);
}

std::string toolsModel::head(int rainbowOffset, int width) const {
  return "\n " + rainbow("🧰 ✦ B I B L I O T H È Q U E ✦ 🧰", rainbowOffset) + "\n" +
         toolsStarLine(rainbowOffset, pageWidth(width)) + "\n";
}

std::string toolsModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = head(o, width);
  // While loading with no items yet, only the title is shown.
  if (items.empty() && loading) return s;
  if (items.empty()) {
    s += "\n  " + rainbow("✦ ★ ✧ ★ ✦", o) + "\n";
    s += "  " + rainbow("Rien ici... installe quelque chose !", o + 30) + "\n";
    s += "  " + rainbow("✦ ★ ✧ ★ ✦", o + 60) + "\n\n";
    s += keyBar({"I", "Installer", "R", "Archives", "Esc", "Retour"}, width) + "\n";
    return s;
  }
  const std::string bottom = foot(o, width);
  // The first count is a row's full lines; the second leaves out its header's extra lines, for a
  // first shown row whose header is dropped (firstHeadless).
  const auto span = window.shown(
      cursor, static_cast<int>(items.size()), listLines(room, s, bottom), [this](int i) { return rowLines(i); },
      [this](int i) { return rowLines(i) - 1; });
  s += span.aboveLine([o](std::string_view t) { return rainbow("  " + std::string(t), o + 10); });
  for (int i = span.first; i < span.last; ++i) {
    const auto& item = items[static_cast<size_t>(i)];
    // The header is skipped only when the window starts on a kind-opening row that it marked as
    // headless.
    if (opensKind(items, i) && !(i == span.first && span.firstHeadless)) s += headerRow(item.category, i, o);
    s += itemRow(item, i, i == cursor, o);
  }
  s += span.belowLine([o](std::string_view t) { return rainbow("  " + std::string(t), o + 50); });
  return s + bottom;
}

}  // namespace tui
