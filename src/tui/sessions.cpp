/*
 * Lists the account's active tmux sessions and turns keys into the page's way out. newSessions
 * takes a fresh request, and init() returns a command that lists the sessions on its own copy of
 * the configuration and tags the result with that request. update() passes each message to
 * handle() and then refits the list window, because both a load and a cursor move change which
 * rows fit. handle() drops results for another request, moves the cursor, and emits
 * sessionChosenMsg or goBackMsg rather than changing the page. view() joins head, the rows the
 * window shows and foot.
 */
#include "tui/sessions.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/mascot.h"

namespace tui {

namespace term = platform::term;

sessionsModel newSessions(ConfigPtr cfg, const config::Account& user) {
  sessionsModel m;
  // A null configuration is replaced by an empty one, because init() dereferences cfg to copy it.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.currentUser = user;
  // A fresh request per page, so a list loaded for an earlier sessions page is dropped in
  // handle().
  m.request = NewRequest();
  return m;
}

Cmd sessionsModel::init() const {
  // The configuration is copied into the command by value, so the listing done off the loop never
  // reads the shared configuration.
  return [own = *cfg, request = request]() -> Msg {
    return sessionsLoadedMsg{std::make_shared<std::vector<tmux::ActiveSession>>(tmux::ListActiveSessions(own)),
                             request};
  };
}

Cmd sessionsModel::update(const Msg& msg) {
  // The window is refitted after every message, not only keys: a load changes the row count, and a
  // cursor move changes which row takes a third line.
  Cmd cmd = handle(msg);
  refit();
  return cmd;
}

Cmd sessionsModel::handle(const Msg& msg) {
  if (const auto* loaded = msg.as<sessionsLoadedMsg>()) {
    // A result answering another request is dropped without touching the list or the loaded flag.
    if (loaded->request != request) return {};
    // A missing vector counts as no sessions, and loaded is still set so the empty state shows.
    sessions = loaded->sessions ? std::move(*loaded->sessions) : std::vector<tmux::ActiveSession>{};
    this->loaded = true;
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  const int count = static_cast<int>(sessions.size());
  if (k == "up" || k == "k") {
    if (cursor > 0) --cursor;
  } else if (k == "down" || k == "j") {
    // With no sessions count - 1 is -1, so the cursor stays at 0.
    if (cursor < count - 1) ++cursor;
  } else if (k == "enter") {
    // Enter on an empty list emits nothing.
    if (cursor >= 0 && cursor < count)
      return term::Emit(sessionChosenMsg{sessionAction::Reattach, sessions[static_cast<size_t>(cursor)].name});
  } else if (k == "n" || k == "N") {
    return term::Emit(sessionChosenMsg{sessionAction::New, ""});
  } else if (k == "p" || k == "P") {
    return term::Emit(sessionChosenMsg{sessionAction::Previews, ""});
  } else if (k == "t" || k == "T") {
    return term::Emit(sessionChosenMsg{sessionAction::Tools, ""});
  } else if (k == "o" || k == "O") {
    return term::Emit(sessionChosenMsg{sessionAction::Onboard, ""});
  } else if (k == "q" || k == "Q") {
    return term::Emit(sessionChosenMsg{sessionAction::Quit, ""});
  } else if (k == "esc") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string cliBadge(const std::string& cli, bool selected) {
  if (cli == "codex") return selected ? theme::Badge("codex", "#33cc66") : theme::SoftBadge("codex");
  if (cli == "opencode") return selected ? theme::Badge("opencode", "#3399ff") : theme::SoftBadge("opencode");
  // Any other tool name shows as the purple "claude" badge when selected, and as its own name,
  // made safe, in a soft badge otherwise.
  return selected ? theme::Badge("claude", "#9933ff") : theme::SoftBadge(platform::text::SafeText(cli));
}

std::string renderSessionRow(const sessionItem& item, int index, int cursor, int rainbowOffset, int width) {
  const int cw = theme::ContentWidth(width);
  // The title takes what the project, branch and badges leave, within 24 to 56 cells: content
  // width 100 gives 66, clamped to 56; width 50 gives 16, raised to 24.
  const int titleWidth = std::clamp(cw - 34, 24, 56);
  // Shown name falls back from title to branch to the tmux session name.
  const std::string& shown = !item.title.empty() ? item.title : !item.branch.empty() ? item.branch : item.name;
  std::string title = theme::Truncate(platform::text::SafeText(shown), titleWidth);
  const std::string project = theme::Truncate(platform::text::SafeText(item.project), 28);
  const std::string branch = theme::Truncate(platform::text::SafeText(item.branch), 34);
  const bool selected = index == cursor;

  std::string glyph;
  if (selected) {
    glyph = "◆";
    // Each row's rainbow starts 20 steps further on, so adjacent selected titles would not share
    // colours.
    title = theme::RainbowString(title, rainbowOffset + 20 * index);
  } else {
    glyph = theme::Dim.Render("◇");
    title = theme::Bold.Render(title);
  }
  // A session with no recorded tool is shown as claude.
  std::vector<std::string> badges{cliBadge(item.cli.empty() ? "claude" : item.cli, selected)};
  if (!item.previewURL.empty())
    badges.push_back(selected ? theme::Badge("preview", "#33cc66") : theme::SoftBadge("preview"));

  std::string user = item.user.empty() ? std::string() : "@" + platform::text::SafeText(item.user);
  std::string out = fmt::format("  {}{} {}  {}\n", theme::CursorMark(selected, rainbowOffset), glyph, title,
                                platform::text::Join(badges, " "));
  out += "     " + theme::Meta(project, branch, user) + "\n";
  // Only the selected row with a preview gets this third line, which rowLines() must count the
  // same way.
  if (selected && !item.previewURL.empty())
    out +=
        "     " + theme::PreviewURL.Render(theme::Truncate(platform::text::SafeText(item.previewURL), cw - 8)) + "\n";
  return out;
}

void sessionsModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

int sessionsModel::rowLines(int index) const {
  // The selected row shows its preview's address on a third line.
  const bool withPreview = index == cursor && !sessions[static_cast<size_t>(index)].previewURL.empty();
  // Example: cursor on row 2 whose preview is set gives 3; every other row gives 2.
  return withPreview ? 3 : 2;
}

void sessionsModel::refit() {
  // Head and foot are built here only to measure how many lines they leave for rows at the current
  // width.
  window.follow(cursor, static_cast<int>(sessions.size()), listLines(room, head(0, room.width), foot(0, room.width)),
                [this](int i) { return rowLines(i); });
}

std::string sessionsModel::head(int rainbowOffset, int width) const {
  std::string s = "\n " + theme::ScreenTitle("🌀", "Grimoire des sessions", rainbowOffset) + "\n";
  s += "  " + theme::Meta("Reprends un fil tmux actif", "N ouvre un nouveau projet") + "\n";
  // The rows' titles, developers and previews come from these two files.
  if (cfg && (!cfg->Sessions.unreadable.empty() || !cfg->Previews.unreadable.empty()))
    s += "\n" + skippedFileLines({cfg->Sessions.unreadable, cfg->Previews.unreadable}, width);
  // The rule shows only over rows; the empty message only once a load has answered, so nothing is
  // claimed before then.
  if (!sessions.empty()) {
    s += theme::MagicRule(width, rainbowOffset + 30) + "\n\n";
  } else if (loaded) {
    s += "\n  " + theme::RainbowString("✦ Aucun portail actif pour le moment ✦", rainbowOffset + 30) + "\n";
    s += "  " + theme::Dim.Render("Appuie sur N pour choisir un projet et ouvrir une nouvelle session.") + "\n";
  }
  return s;
}

std::string sessionsModel::foot(int rainbowOffset, int width) const {
  std::string s;
  // The count badge and its line appear only when there is at least one session.
  if (!sessions.empty())
    s += fmt::format("\n  {} {}\n", theme::Badge(std::to_string(sessions.size()), "#ffcc33"),
                     theme::Dim.Render("session(s) active(s) dans la bibliothèque"));
  s += "\n" +
       keyBar({"N", "Nouveau projet", "P", "Previews", "T", "Tools", "O", "Onboarding", "Q", "Quitter"}, width, 2) +
       "\n";
  s += "\n" + renderMascotCompactWidth("sessions", mascotQuote, currentUser.name, rainbowOffset, width) + "\n";
  return s;
}

std::string sessionsModel::view(int rainbowOffset, int width) const {
  std::string s = head(rainbowOffset, width);
  const std::string bottom = foot(rainbowOffset, width);
  // The window is asked again with the head and foot actually drawn, then yields the first and
  // last row indices to render and the markers for rows hidden above and below.
  const auto span = window.shown(cursor, static_cast<int>(sessions.size()), listLines(room, s, bottom),
                                 [this](int i) { return rowLines(i); });
  s += span.aboveLine();
  for (int i = span.first; i < span.last; ++i)
    s += renderSessionRow(sessions[static_cast<size_t>(i)], i, cursor, rainbowOffset, width);
  s += span.belowLine();
  return s + bottom;
}

}  // namespace tui
