/*
 * Shows the configured accounts as a scrolling, animated list and turns keys into a choice. update
 * moves the cursor with up/down or k/j, emits userIdentifiedMsg for the highlighted account on
 * enter and quits on esc. Each cursor move and each resize calls refit, so the list window keeps
 * the cursor in view. view draws the rainbow title and star line, the visible span of accounts
 * with the cursor row animated, and a rotating footer, all driven by the rainbow offset. A null
 * configuration is read as an empty account list.
 */
#include "tui/userselect.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

namespace {

constexpr std::array<std::string_view, 5> kMarks = {"›", "»", "▸", "›", "★"};
constexpr std::array<std::string_view, 5> kStars = {"✦", "🦤", "✧", "⋆", "★"};
constexpr std::array<std::string_view, 3> kFooters = {"Choisis ton identite...", "Qui va coder aujourd'hui ?",
                                                      "A toi de jouer !"};

// Maps any int, negative ones too, to an index below n by a non-negative modulo: pick(-3, 5) gives
// ((-3 % 5) + 5) % 5 = 2. n must not be zero.
size_t pick(int value, size_t n) {
  int m = static_cast<int>(n);
  return static_cast<size_t>(((value % m) + m) % m);
}

// A null configuration yields one shared static empty list, so callers need no null check.
const std::vector<config::Account>& accountsOf(const ConfigPtr& cfg) {
  static const std::vector<config::Account> none;
  return cfg ? cfg->Accounts.accounts : none;
}

}  // namespace

userSelectModel newUserSelect(ConfigPtr cfg) {
  userSelectModel m;
  m.cfg = std::move(cfg);
  return m;
}

Cmd userSelectModel::update(const Msg& msg) {
  const auto& accounts = accountsOf(cfg);
  // Nothing to choose from: whatever comes next ends the application.
  if (accounts.empty()) return term::Quit();
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // Would be -1 for an empty list, but update has already returned by then.
  const int last = static_cast<int>(accounts.size()) - 1;
  if (k == "up" || k == "k") {
    if (cursor > 0) --cursor;
    refit();
  } else if (k == "down" || k == "j") {
    if (cursor < last) ++cursor;
    refit();
  } else if (k == "enter") {
    // The clamp keeps the index inside the list even if the cursor was left past its end.
    return term::Emit(userIdentifiedMsg{accounts[static_cast<size_t>(std::clamp(cursor, 0, last))]});
  } else if (k == "esc") {
    return term::Quit();
  }
  return {};
}

void userSelectModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void userSelectModel::refit() {
  // Sizes the window with the title and footer drawn at offset 0, and 60 columns while no width is
  // known yet; view measures again with the strings it actually draws.
  window.follow(cursor, static_cast<int>(accountsOf(cfg).size()),
                listLines(room, head(0, room.width > 0 ? room.width : 60), foot(0)));
}

std::string userSelectModel::head(int o, int width) const {
  return "\n " + theme::RainbowString("🦤  Q U I   E S - T U ?  🦤", o) + "\n" + userSelectStarLine(o, width) +
         "\n\n";
}

std::string userSelectModel::foot(int o) const {
  // The footer text changes every 40 offset units: offsets 0 to 39 show the first text, 40 to 79
  // the second, and 120 wraps back to the first.
  return "\n  " + theme::RainbowString(fmt::format("✧ {} ✧", kFooters[pick(o / 40, kFooters.size())]), o + 50) + "\n\n";
}

std::string userSelectModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  if (width <= 0) width = 60;
  const auto& accounts = accountsOf(cfg);
  // An account file that could not be read is reported instead of the onboarding hint.
  if (accounts.empty() && cfg && !cfg->Accounts.unreadable.empty())
    return "\n" + skippedFileLines({cfg->Accounts.unreadable}, width);
  if (accounts.empty())
    return "\n  " + theme::RainbowString("Aucun compte configure.", o) + "\n  Lance " + theme::Bold.Render("onboard") +
           " d'abord.\n";

  std::string out = head(o, width);
  const std::string bottom = foot(o);
  // Only the accounts in [first, last) are drawn, between the span's above and below lines.
  const auto span = window.shown(cursor, static_cast<int>(accounts.size()), listLines(room, out, bottom));
  out += span.aboveLine();
  for (auto i = static_cast<size_t>(span.first); i < static_cast<size_t>(span.last); ++i) {
    const std::string& stored = accounts[i].name;
    const std::string name = platform::text::SafeText(stored);
    const std::string emoji = theme::UserEmoji(grades, stored);
    const int n = static_cast<int>(i);
    if (n == cursor) {
      std::string mark = std::string(platform::term::kFocusLine) + " " +
                         theme::RainbowString(kMarks[pick(o / 12, kMarks.size())], o) + " ";
      // The row index shifts the rainbow, so the highlight's colours start differently on each
      // row.
      out += fmt::format("{}{} {}  {}\n", mark, emoji, theme::RainbowString(name, o + 25 * n),
                         theme::RainbowString("✦", o + 30 * n));
    } else {
      // Other rows are indented by three blanks and drawn bold in the account's own colour.
      out += fmt::format("{}{} {}\n", "   ", emoji,
                         style::Style().Bold().Foreground(theme::UserColor(stored)).Render(name));
    }
  }
  out += span.belowLine();
  return out + bottom;
}

std::string userSelectStarLine(int offset, int width) {
  // At most 50 cells; a width of 4 or less gives no cells, only the two leading blanks.
  const int count = std::min(width - 4, 50);
  std::string out = "  ";
  for (int i = 0; i < count; ++i) {
    // A star sits where (7i + offset) mod 11 is 0, once every 11 cells: offset 0 puts stars at 0,
    // 11 and 22; offset 4 puts them at 1, 12 and 23, since 7 × 1 + 4 = 11.
    if (((7 * i + offset) % 11 + 11) % 11 != 0) {
      out += ' ';
      continue;
    }
    auto colors = theme::Rainbow(count, offset + 8 * i);
    // The glyph changes every 14 offset units and differs between neighbouring stars.
    std::string_view glyph = kStars[pick(offset / 14 + i, kStars.size())];
    out += style::Style().Foreground(colors[static_cast<size_t>(i)]).Render(glyph);
  }
  return out;
}

}  // namespace tui
