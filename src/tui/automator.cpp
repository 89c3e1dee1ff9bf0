/*
 * Shows the Automator workspaces as a scrolling list and turns keys into messages for the router:
 * open, base skills, scheduled actions, new workspace, or back. init puts a copy of the
 * configuration's project settings into a load command, and handle takes the answer only when it
 * carries this screen's request id. update runs handle and then refits the list window after every
 * message. view draws the head, the visible two-line rows and the foot; while a load error is
 * shown it draws no rows at all.
 */
#include "tui/automator.h"

#include <fmt/format.h>

#include <utility>

#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/page.h"

namespace tui {

namespace term = platform::term;

automatorListModel newAutomatorList(ConfigPtr cfg, const config::Account& user) {
  automatorListModel m;
  // A null configuration is replaced by an empty one, so init can read cfg->Sessions without a
  // check.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.currentUser = user;
  // The fresh request id makes handle ignore answers to an earlier list's load.
  m.request = NewRequest();
  return m;
}

Cmd automatorListModel::init() const {
  // The base skills are all the list needs of the configuration.
  config::Config own;
  own.Sessions.project_settings = cfg->Sessions.project_settings;
  // The command owns its copy of the settings, so it reads nothing from cfg while it runs.
  return [own = std::move(own), request = request]() -> Msg {
    // Records that could not be read are gathered here, and the foot shows them even when the
    // listing succeeds.
    std::vector<std::string> unreadable;
    auto workspaces = automator::ListWorkspaces(own, &unreadable);
    automatorLoadedMsg out{.request = request, .unreadable = std::move(unreadable)};
    if (workspaces)
      out.workspaces = std::make_shared<std::vector<automator::Workspace>>(std::move(*workspaces));
    else
      out.workspaces = std::unexpected(std::move(workspaces.error()));
    return out;
  };
}

Cmd automatorListModel::update(const Msg& msg) {
  Cmd cmd = handle(msg);
  // A load changes the rows and the foot's count and warnings, and a key moves the cursor, so the
  // window is refitted after every message.
  refit();
  return cmd;
}

void automatorListModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void automatorListModel::refit() {
  // Each workspace takes two lines, in the rows that head and foot leave in the room.
  window.follow(cursor, static_cast<int>(projects.size()), listLines(room, head(0, room.width), foot(room.width)), 2);
}

Cmd automatorListModel::handle(const Msg& msg) {
  if (const auto* loaded = msg.as<automatorLoadedMsg>()) {
    // An answer to another request is stale and is ignored.
    if (loaded->request != request) return {};
    this->loaded = true;
    // The unreadable records are replaced on every answer, a failed one included, but foot shows
    // them only when there is no error.
    unreadable = loaded->unreadable;
    if (loaded->workspaces) {
      projects = std::move(**loaded->workspaces);
      err.reset();
    } else {
      projects.clear();
      err = loaded->workspaces.error();
    }
    // The cursor keeps its place across a reload while it still points at a row; otherwise it goes
    // back to the first.
    if (cursor >= static_cast<int>(projects.size())) cursor = 0;
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  const bool any = cursor >= 0 && cursor < static_cast<int>(projects.size());
  // There is no row when the list is empty, so Enter, B and A do nothing there, while N and Esc
  // still work.
  const automator::Workspace* row = any ? &projects[static_cast<size_t>(cursor)] : nullptr;
  if (k == "up" || k == "k") {
    if (cursor > 0) --cursor;
  } else if (k == "down" || k == "j") {
    // With an empty list the bound is -1, so the cursor does not move.
    if (cursor < static_cast<int>(projects.size()) - 1) ++cursor;
  } else if (k == "enter") {
    if (row) return term::Emit(automatorChosenMsg{row->name, row->dir});
  } else if (k == "b" || k == "B") {
    if (row) return term::Emit(projectSkillsMsg{row->name, true});
  } else if (k == "a" || k == "A") {
    if (row) return term::Emit(scheduledActionsMsg{row->name, launch::Kind::Automator});
  } else if (k == "+" || k == "n" || k == "N") {
    return term::Emit(automatorCreateMsg{});
  } else if (k == "esc") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string renderAutomatorRow(const automator::Workspace& project, size_t baseSkills, int index, int cursor,
                               int rainbowOffset, int width) {
  const int cw = theme::ContentWidth(width);
  const bool selected = index == cursor;
  // The name gets the content width less 20 columns, and the description gets it less 12; an empty
  // description shows a placeholder.
  std::string name = theme::Truncate(platform::text::SafeText(project.name), cw - 20);
  // A selected name is coloured with a hue shifted 20 degrees per row index; the others are bold.
  name = selected ? theme::RainbowString(name, rainbowOffset + 20 * index) : theme::Bold.Render(name);
  const std::string description = theme::Truncate(
      project.description.empty() ? "pas de description" : platform::text::SafeText(project.description), cw - 12);
  std::vector<std::string> badges{selected ? theme::Badge("workspace", "#9a5cff") : theme::SoftBadge("workspace")};
  // The base-skills badge appears only when the workspace has at least one base skill.
  if (baseSkills > 0) badges.push_back(theme::SoftBadge(fmt::format("{} skills", baseSkills)));
  const std::string meta = theme::Meta(description, platform::text::SafeText(project.createdBy));
  return fmt::format("  {}🤖 {}  {}\n     {}\n", theme::CursorMark(selected, rainbowOffset), name,
                     platform::text::Join(badges, " "), meta);
}

std::string automatorListModel::head(int rainbowOffset, int width) const {
  std::string s = "\n " + theme::ScreenTitle("🤖", "Ateliers Automator", rainbowOffset) + "\n";
  s += "  " + theme::Meta("Dossiers libres sans git", "agents spécialisés et workflows réutilisables") + "\n";
  // An error takes the place of the rule; before the first answer, an empty list adds nothing
  // under the title lines.
  if (err) {
    s += "\n" + errorLines("Erreur: " + platform::text::SafeText(err->message), width) + "\n";
  } else if (projects.empty()) {
    if (loaded) {
      s += "\n  " + theme::RainbowString("✦ Aucun atelier Automator pour l'instant ✦", rainbowOffset + 30) + "\n";
      s += "  " + theme::Dim.Render("Appuie sur N pour créer ton premier workspace.") + "\n";
    }
  } else {
    s += theme::MagicRule(width, rainbowOffset + 25) + "\n\n";
  }
  return s;
}

std::string automatorListModel::foot(int width) const {
  std::string s;
  if (!err && !projects.empty())
    s += fmt::format("\n  {} {}\n", theme::Badge(std::to_string(projects.size()), "#ffcc33"),
                     theme::Dim.Render("workspace(s) Automator"));
  if (!err && !unreadable.empty()) {
    s += "\n";
    // Wrapped: the reason comes after the record's path, which alone may fill a line.
    for (const auto& why : unreadable)
      for (const auto& line :
           wrapText("⚠ Fiche illisible : " + platform::text::SafeText(why), theme::ContentWidth(width) - 2))
        s += "  " + theme::Warning.Render(line) + "\n";
  }
  s += "\n" + keyBar({"N", "Nouveau", "B", "Base skills", "A", "Actions", "Enter", "Ouvrir", "Esc", "Retour"}, width) +
       "\n";
  return s;
}

std::string automatorListModel::view(int rainbowOffset, int width) const {
  std::string s = head(rainbowOffset, width);
  const std::string bottom = foot(width);
  // With an error no rows are drawn, only the head's error and the foot's keys.
  if (!err) {
    // The window is measured again from the head drawn at this offset, so it matches what is
    // shown.
    const auto span = window.shown(cursor, static_cast<int>(projects.size()), listLines(room, s, bottom), 2);
    s += span.aboveLine();
    for (int i = span.first; i < span.last; ++i) {
      const auto& project = projects[static_cast<size_t>(i)];
      s += renderAutomatorRow(project, project.baseSkills, i, cursor, rainbowOffset, width);
    }
    s += span.belowLine();
  }
  return s + bottom;
}

}  // namespace tui
