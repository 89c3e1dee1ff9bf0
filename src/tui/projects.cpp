/*
 * Runs the projects screen. Rows are read off the loop by loadCmd and come back as
 * projectsLoadedMsg tagged with the model's request; update routes every other message either to
 * the list's keys or to the one running flow in the flow variant. A flow reports its end through
 * an out-parameter, and endFlow then returns to the list, opens the CLAUDE.md flow or starts a
 * creation from a template. view dispatches on the same variant, and refit keeps the list window
 * and a running creation flow fitted to the room after every update and resize.
 */
#include "tui/projects.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/term/term.h"
#include "platform/text.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/page.h"
#include "tui/provisioning.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

// The empty state picks one of these three by rainbow offset, see projectEmptyState.
constexpr std::array<std::string_view, 3> kEmptyMessages = {"Aucun projet sur ce VPS...", "L'aventure commence ici !",
                                                            "Un clone et c'est parti !"};

}  // namespace

// ---- rows -----------------------------------------------------------------------

std::vector<projectItem> loadProjects(const config::Config& cfg) {
  std::vector<projectItem> rows;
  // Rows follow the order config::ListProjects returns.
  for (const auto& name : config::ListProjects()) {
    projectItem row;
    row.name = name;
    // Only a regular file: a linked CLAUDE.md is neither read by the copy
    // nor written through, so it is no context and no source.
    row.hasClaudeMD = provision::hasClaudeMD(config::ProjectDir(name));
    // The count is the number of base skills the configuration lists for this project.
    row.baseSkillCount = static_cast<int>(cfg.BaseSkillsForProject(name).size());
    rows.push_back(std::move(row));
  }
  return rows;
}

projectsModel newProjects(ConfigPtr cfg, const config::Account& user) {
  projectsModel m;
  // A null configuration is replaced by a default one, so loadCmd can dereference cfg.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.currentUser = user;
  // The request tags every command this model starts; handle drops a loaded answer carrying
  // another one.
  m.request = NewRequest();
  return m;
}

// No name to select: the cursor is clamped into the rows that arrive.
Cmd projectsModel::init() const { return loadCmd(""); }

Cmd projectsModel::loadCmd(const std::string& select) const {
  // The base skills are all the rows need of the configuration.
  config::Config own;
  // Only project_settings is copied into a local Config that the command owns, so the off-loop
  // read never touches the model's configuration.
  own.Sessions.project_settings = cfg->Sessions.project_settings;
  return [own = std::move(own), select, request = request]() -> Msg {
    return projectsLoadedMsg{std::make_shared<std::vector<projectItem>>(loadProjects(own)), select, request};
  };
}

Cmd projectsModel::reloadAndSelect(const std::string& name) {
  flow = noFlow{};
  // The rows held are from before the flow changed the projects: drawn until
  // the reload answers, they would show the new project missing (or the
  // empty state), and their keys would open what is no longer the list.
  projects.clear();
  // With loaded false and no rows, listFoot shows the loading line instead of the empty state.
  loaded = false;
  return loadCmd(name);
}

std::vector<config::Account> projectsModel::otherTeamMembers() const {
  std::vector<config::Account> out;
  if (!cfg) return out;
  for (const auto& a : cfg->Accounts.accounts) {
    // The current account is matched by name; accounts without a GitHub login cannot be
    // collaborators and are left out.
    if (a.name != currentUser.name && !a.github_user.empty()) out.push_back(a);
  }
  return out;
}

// ---- the end of a flow ------------------------------------------------------------

Cmd projectsModel::afterNewProject(const std::string& name, bool hasClaudeMD) {
  // A project that already has a CLAUDE.md goes straight back to the list, selected.
  if (hasClaudeMD) return reloadAndSelect(name);
  // The creation's notices travel into the CLAUDE.md flow.
  claudeMDFlow next{.project = name, .request = request, .notices = notices};
  // The list read before the flow: the new project is not offered as its own source.
  for (const auto& row : projects) {
    if (row.hasClaudeMD) next.sources.push_back(row.name);
  }
  flow = std::move(next);
  return {};
}

Cmd projectsModel::endFlow(const flowEnd& end) {
  switch (end.what) {
    // Back keeps the rows and notices as they were; nothing is reloaded.
    case flowEnd::back: flow = noFlow{}; return {};
    case flowEnd::newProject:
      // The CLAUDE.md flow's end carries none: the creation's stay.
      if (!end.notices.empty()) notices = end.notices;
      return afterNewProject(end.name, end.hasClaudeMD);
    case flowEnd::createFromTemplate: {
      // A template creation reopens the creation flow with the name, the template flag and its
      // owner already set.
      createFlow next = newCreateFlow(otherTeamMembers(), request);
      next.inputName = end.name;
      next.createFromTmpl = true;
      next.createTmplOwner = end.templateOwner;
      flow = std::move(next);
      return {};
    }
  }
  // Any value outside the three cases leaves the flow as it is.
  return {};
}

// ---- update -------------------------------------------------------------------

Cmd projectsModel::update(const Msg& msg) {
  Cmd cmd = handle(msg);
  // Refit runs after flow messages too, since a flow may have ended and the list returned.
  refit();
  return cmd;
}

void projectsModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void projectsModel::refit() {
  window.follow(cursor, static_cast<int>(projects.size()),
                listLines(room, listHead(0, room.width), listFoot(0, room.width)));
  if (auto* creating = std::get_if<createFlow>(&flow)) creating->fit(room);
}

Cmd projectsModel::handle(const Msg& msg) {
  if (const auto* loaded = msg.as<projectsLoadedMsg>()) {
    // An answer whose request is not this model's is ignored.
    if (loaded->request != request) return {};
    this->loaded = true;
    // Null rows are taken as an empty list.
    projects = loaded->rows ? std::move(*loaded->rows) : std::vector<projectItem>{};
    auto it =
        std::find_if(projects.begin(), projects.end(), [&](const auto& row) { return row.name == loaded->select; });
    // E.g. select "api" found at index 3 puts the cursor on 3; no match with 5 rows and cursor 7
    // clamps it to 4; no rows sets 0.
    if (it != projects.end())
      cursor = static_cast<int>(it - projects.begin());
    else
      cursor = projects.empty() ? 0 : std::clamp(cursor, 0, static_cast<int>(projects.size()) - 1);
    return {};
  }
  // No flow running: keys go to the list.
  if (std::holds_alternative<noFlow>(flow)) return updateList(msg);
  std::optional<flowEnd> ended;
  Cmd cmd = std::visit(
      [&]<class F>(F& running) -> Cmd {
        // The noFlow case is already handled above; this branch only lets the visitor cover every
        // alternative.
        if constexpr (std::is_same_v<F, noFlow>) {
          return {};
        } else {
          // The flow may set `ended` during its update; the variant holding it is not replaced
          // inside the visit.
          return running.update(msg, ended);
        }
      },
      flow);
  // The flow is replaced only now, once its update has returned.
  if (ended) return endFlow(*ended);
  return cmd;
}

Cmd projectsModel::updateList(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // Every key that acts on a row checks `any`, so an empty list or a stray cursor emits nothing.
  const bool any = !projects.empty() && cursor >= 0 && cursor < static_cast<int>(projects.size());
  const std::string selected = any ? projects[static_cast<size_t>(cursor)].name : std::string();

  if (k == "enter") return any ? term::Emit(projectChosenMsg{selected, config::ProjectDir(selected)}) : Cmd{};
  if (k == "b" || k == "B") return any ? term::Emit(projectSkillsMsg{selected, false}) : Cmd{};
  if (k == "a" || k == "A") return any ? term::Emit(scheduledActionsMsg{selected, launch::Kind::Code}) : Cmd{};
  // N, F and C each clear the last creation's notices and start a flow tagged with this model's
  // request.
  if (k == "n" || k == "N") {
    notices.clear();
    flow = cloneFlow{.request = request};
    return {};
  }
  if (k == "f" || k == "F") {
    notices.clear();
    flow = forkFlow{.request = request};
    return {};
  }
  if (k == "c" || k == "C") {
    notices.clear();
    flow = newCreateFlow(otherTeamMembers(), request);
    return {};
  }
  // These keys leave for other screens; the empty string names no project.
  if (k == "s" || k == "S") return term::Emit(sessionChosenMsg{sessionAction::Sessions, ""});
  if (k == "o" || k == "O") return term::Emit(sessionChosenMsg{sessionAction::Onboard, ""});
  if (k == "t" || k == "T") return term::Emit(sessionChosenMsg{sessionAction::Tools, ""});
  if (k == "g" || k == "G") return term::Emit(sessionChosenMsg{sessionAction::Stats, ""});
  if (k == "p" || k == "P") return term::Emit(sessionChosenMsg{sessionAction::Previews, ""});
  if (k == "q" || k == "Q" || k == "esc") return term::Quit();
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (k == "j" || k == "down") {
    // With no rows the bound is -1, so the cursor stays at 0.
    if (cursor < static_cast<int>(projects.size()) - 1) ++cursor;
    return {};
  }
  return {};
}

// ---- view ---------------------------------------------------------------------

std::string projectCard(const projectItem& row, int index, int cursor, int offset, int width) {
  const int cw = theme::ContentWidth(width);
  const bool selected = index == cursor;
  std::string indicator;
  // Three states: hollow and dim without CLAUDE.md, rainbow when selected, green otherwise.
  if (!row.hasClaudeMD) {
    indicator = theme::Dim.Render("◇");
  } else if (selected) {
    indicator = theme::RainbowString("◆", offset + 15 * index);
  } else {
    indicator = theme::Success.Render("◆");
  }
  // The name's width is the content width less 24, kept between 22 and 58: 100 gives 58, 40 gives
  // 22.
  std::string name = theme::Truncate(text::SafeText(row.name), std::clamp(cw - 24, 22, 58));
  if (selected) name = theme::RainbowString(name, offset + 20 * index);

  std::vector<std::string> badges;
  if (row.hasClaudeMD) {
    badges.push_back(selected ? theme::Badge("CLAUDE.md", "#33cc66") : theme::SoftBadge("CLAUDE.md"));
  } else {
    badges.push_back(theme::Dim.Render("CLAUDE.md manquant"));
  }
  // The skills badge appears only when at least one base skill is set.
  if (row.baseSkillCount > 0) badges.push_back(theme::SoftBadge(fmt::format("{} skills", row.baseSkillCount)));
  return fmt::format("  {}{} {}  {}\n", theme::CursorMark(selected, offset), indicator, name, text::Join(badges, " "));
}

std::string projectEmptyState(int offset, int width) {
  // The index stays in 0..2 for negative offsets too: offset 80 gives 80/35 = 2, index 2; offset
  // -40 gives -1, then (-1 + 3) % 3 = 2.
  std::string_view message = kEmptyMessages[static_cast<size_t>(((offset / 35) % 3 + 3) % 3)];
  std::string s = "\n";
  s += "  " + theme::SectionTitle("✦", message, offset + 20) + "\n";
  s += "  " + theme::Dim.Render("Appuie sur N pour cloner ou F pour forker un repo !") + "\n";
  s += "\n";
  s += theme::MagicRule(width, offset + 60) + "\n";
  return s;
}

namespace {

// O, G and P work unlisted.
std::string projectsKeyBar(int width) {
  return keyBar({"N", "Cloner", "F", "Fork", "C", "Creer", "B", "Base skills", "A", "Actions", "S", "Sessions", "T",
                 "Tools", "Q", "Quit"},
                width);
}

// On a short terminal the collaborator warnings share the half of it that
// keeps its lines with the key bar: the first of them show, the others are
// counted.
int noticeFit(const pageRoom& room, int width) {
  // E.g. 30 rows and a two-line key bar leave 13 notice lines; 6 rows give 1, raised to 2. A room
  // with no rows gives 0.
  return room.rows > 0 ? std::max(room.rows / 2 - lineCount(projectsKeyBar(width)), 2) : 0;
}

}  // namespace

std::string projectsModel::view(int rainbowOffset, int width) const {
  return std::visit(
      [&]<class F>(const F& running) {
        if constexpr (std::is_same_v<F, noFlow>) {
          return viewList(rainbowOffset, width);
        } else if constexpr (std::is_same_v<F, createFlow>) {
          // The creation flow gets the grade tables for its collaborators' icons, the CLAUDE.md
          // flow the notice budget.
          return running.view(rainbowOffset, width, grades);
        } else if constexpr (std::is_same_v<F, claudeMDFlow>) {
          return running.view(rainbowOffset, width, noticeFit(room, width));
        } else {
          return running.view(rainbowOffset, width);
        }
      },
      flow);
}

std::string projectsModel::listHead(int o, int width) const {
  // A width of 0 or less falls back to 60 for the rule.
  const int w = width > 0 ? width : 60;
  std::string s = "\n";
  s += " " + theme::ScreenTitle("🗺️", "Carte des projets", o) + "\n";
  s += "  " + theme::Meta("Choisis une quête", "Enter ouvre les branches", "B règle les skills de base") + "\n";
  if (!notices.empty()) {
    // The notices get at most the lines noticeFit allows.
    s += "\n" + noticeLines(notices, width, noticeFit(room, width));
  }
  // The rule under the head is drawn only when there are rows.
  if (!projects.empty()) s += theme::MagicRule(w, o + 25) + "\n\n";
  return s;
}

std::string projectsModel::listFoot(int o, int width) const {
  const int w = width > 0 ? width : 60;
  std::string s;
  // Three feet: the legend over rows, the empty state once loaded with none, and the loading line
  // before the rows arrive.
  if (!projects.empty()) {
    s += "\n";
    s += "  " + theme::SoftBadge("CLAUDE.md") + " " + theme::Dim.Render("contexte présent") + "   " +
         theme::SoftBadge("skills") + " " + theme::Dim.Render("skills injectés au lancement") + "\n";
  } else if (loaded) {
    s += projectEmptyState(o, w);
  } else {
    s += "\n  " + theme::Dim.Render("Chargement des projets...") + "\n";
  }
  s += "\n" + projectsKeyBar(width) + "\n";
  return s;
}

std::string projectsModel::viewList(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int w = width > 0 ? width : 60;
  std::string s = listHead(o, width);
  const std::string bottom = listFoot(o, width);
  // The window is computed from the head and foot actually drawn.
  const auto span = window.shown(cursor, static_cast<int>(projects.size()), listLines(room, s, bottom));
  s += span.aboveLine();
  for (int i = span.first; i < span.last; ++i) s += projectCard(projects[static_cast<size_t>(i)], i, cursor, o, w);
  return s + span.belowLine() + bottom;
}

}  // namespace tui
