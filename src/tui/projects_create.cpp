// The creation wizard of the projects screen: name, description,
// visibility, collaborators, then the creation on GitHub and its clone,
// run off the loop behind an animated page.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/term/term.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/projects_create.h"
#include "tui/provisioning.h"
#include "tui/textfield.h"
#include "tui/provisioning_animation.h"

namespace tui {

namespace term = platform::term;

namespace {

constexpr std::string_view kTitle = "✨  N O U V E A U   R E P O";

// Returns an empty string for any non-key message. That matches none of the key tests, so such
// messages fall through to no action.
std::string keyOf(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  return key ? key->key : std::string();
}

std::string titleLine(std::string_view title, int offset) {
  return "\n " + theme::RainbowString(title, offset) + "\n\n";
}

std::string barLine(const std::vector<std::string>& pairs, int width) { return "\n" + keyBar(pairs, width) + "\n"; }

}  // namespace

// ---- entry -------------------------------------------------------------------------

createFlow newCreateFlow(std::vector<config::Account> shareMembers, RequestID request) {
  // createTeam gets one flag per offered member, all true, so every collaborator is ticked until
  // the user unticks them.
  createFlow f;
  f.shareMembers = std::move(shareMembers);
  f.createTeam.assign(f.shareMembers.size(), true);
  f.request = request;
  return f;
}

// ---- steps ----------------------------------------------------------------------------

Cmd createFlow::update(const Msg& msg, std::optional<flowEnd>& ended) {
  // Dispatches on the current page. Only the name page and the creating page can end the flow.
  switch (step) {
    case page::name: return updateCreateName(msg, ended);
    case page::description: return updateCreateDesc(msg);
    case page::visibility: return updateCreateVisibility(msg);
    case page::share: return updateCreateShare(msg);
    case page::creating: return updateCreating(msg, ended);
    default: return {};
  }
}

Cmd createFlow::updateCreateName(const Msg& msg, std::optional<flowEnd>& ended) {
  // Esc on the name page ends the flow with a default flowEnd, whose kind is back. Enter runs the
  // checks below.
  return textStepKeys(
      msg, inputName, keepProjectName,
      [&] {
        ended = flowEnd{};
        return Cmd{};
      },
      [this]() -> Cmd {
        // Paste artifacts are stripped before any check. A name that is empty after that keeps the
        // page open with no error.
        inputName = cleanPasteArtifacts(inputName);
        if (inputName.empty()) return {};
        // The name becomes a folder under the projects root: the one rule first.
        if (auto ok = provision::checkProjectName(inputName); !ok) {
          // The refusal goes into cloneStatus, which viewCreateName shows under the box. The flow
          // stays on the name page.
          cloneStatus = std::unexpected(ok.error());
          return {};
        }
        step = page::description;
        return {};
      });
}

Cmd createFlow::updateCreateDesc(const Msg& msg) {
  return textStepKeys(
      msg, createDesc, keepDescription,
      [this] {
        // Esc goes back to the name page with the typed name kept.
        step = page::name;
        return Cmd{};
      },
      [this] {
        // The description may be empty. It is only cleaned before the flow moves on.
        createDesc = cleanPasteArtifacts(createDesc);
        step = page::visibility;
        return Cmd{};
      });
}

Cmd createFlow::updateCreateVisibility(const Msg& msg) {
  const std::string k = keyOf(msg);
  // The keys 1, k and up choose private (0). The keys 2, j and down choose public (1).
  if (k == "1" || k == "k" || k == "up") {
    createVisCursor = 0;
  } else if (k == "2" || k == "j" || k == "down") {
    createVisCursor = 1;
  } else if (k == "esc") {
    step = page::description;
  } else if (k == "enter") {
    // createPrivate is only set from the cursor on Enter: cursor 0 gives true.
    createPrivate = createVisCursor == 0;
    // With nobody to share with, the share page is skipped and the creation starts straight from
    // here.
    if (shareMembers.empty()) return startCreateRepo();
    step = page::share;
  }
  return {};
}

Cmd createFlow::updateCreateShare(const Msg& msg) {
  const std::string k = keyOf(msg);
  // With no members, last is -1, so down never moves the cursor. The toggle below is guarded by
  // createTeam's size.
  const int last = static_cast<int>(shareMembers.size()) - 1;
  if (k == " " || k == "space" || k == "spacebar") {
    if (createTeamCursor >= 0 && createTeamCursor < static_cast<int>(createTeam.size())) {
      createTeam[static_cast<size_t>(createTeamCursor)] = !createTeam[static_cast<size_t>(createTeamCursor)];
    }
  } else if (k == "j" || k == "down") {
    if (createTeamCursor < last) ++createTeamCursor;
  } else if (k == "k" || k == "up") {
    if (createTeamCursor > 0) --createTeamCursor;
  } else if (k == "esc") {
    step = page::visibility;
  } else if (k == "enter") {
    return startCreateRepo();
  }
  return {};
}

// The flow switches to the creating page before returning the command, so its answer is handled by
// updateCreating.
Cmd createFlow::startCreateRepo() {
  step = page::creating;
  std::vector<std::string> logins;
  // Only ticked members are sent, in list order. With members A, B and C ticked true, false and
  // true, logins holds A's and C's GitHub users.
  for (size_t i = 0; i < shareMembers.size() && i < createTeam.size(); ++i) {
    if (createTeam[i]) logins.push_back(shareMembers[i].github_user);
  }
  // createFromTmpl and createTmplOwner come from whoever built the flow. None of these pages
  // change them.
  return createRepoCmd(inputName, createDesc, createPrivate, createFromTmpl, createTmplOwner, logins, request);
}

Cmd createFlow::updateCreating(const Msg& msg, std::optional<flowEnd>& ended) {
  const auto* done = msg.as<createDoneMsg>();
  // A result for another request is dropped.
  if (done == nullptr || done->request != request) return {};
  // A failed creation stores its status and returns to the name page, where it is shown. From
  // there the name can be changed and the wizard run again.
  if (!done->status) {
    cloneStatus = done->status;
    step = page::name;
    return {};
  }
  // Teammates not added leave the creation a success: the pages that follow say so.
  ended = flowEnd{.what = flowEnd::newProject,
                  .name = done->name,
                  .hasClaudeMD = done->hasClaudeMD,
                  .notices = done->collaboratorNotices};
  return {};
}

// ---- views ------------------------------------------------------------------------------

std::string createFlow::view(int rainbowOffset, int width, const theme::GradeTables& grades) const {
  // The name page is also the fallback for any step not listed.
  switch (step) {
    case page::description: return viewCreateDesc(rainbowOffset, width);
    case page::visibility: return viewCreateVisibility(rainbowOffset, width);
    case page::share: return viewCreateShare(rainbowOffset, width, grades);
    case page::creating: return viewCreating(rainbowOffset, width);
    default: return viewCreateName(rainbowOffset, width);
  }
}

std::string createFlow::viewCreateName(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // When created from a template, the page gets its own title and a line naming the template
  // source.
  std::string s = titleLine(createFromTmpl ? "✨  N O U V E A U   R E P O   ( T E M P L A T E )" : kTitle, o);
  if (createFromTmpl)
    s += fmt::format("  Template source : {}\n\n", theme::Dim.Render(platform::text::SafeText(createTmplOwner)));
  s += "  Nom du repo " + theme::Dim.Render("(a-z, 0-9, -)") + " :\n\n";
  s += wizardBox(inputName, "mon-super-projet", 1, o, width);
  // cloneStatus is only shown on the name page. That is where both a refused name and a failed
  // creation land.
  if (!cloneStatus) s += "\n" + errorText(cloneStatus.error(), width) + "\n";
  s += barLine({"Enter", "Suivant", "Esc", "Annuler"}, width);
  return s;
}

std::string createFlow::viewCreateDesc(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = titleLine(kTitle, o);
  s += fmt::format("  Nom : {}\n\n", theme::Dim.Render(platform::text::SafeText(inputName)));
  s += "  Description " + theme::Dim.Render("(optionnelle)") + " :\n\n";
  s += wizardBox(createDesc, "Une petite description...", 2, o, width);
  s += barLine({"Enter", "Suivant", "Esc", "Retour"}, width);
  return s;
}

std::string createFlow::viewCreateVisibility(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = titleLine(kTitle, o);
  s += fmt::format("  Nom : {}\n", theme::Dim.Render(platform::text::SafeText(inputName)));
  if (!createDesc.empty()) s += fmt::format("  Desc : {}\n", theme::Dim.Render(platform::text::SafeText(createDesc)));
  s += "\n  Visibilite ?\n\n";
  s += choiceLines({{"🔒", "Prive", "visible uniquement par toi et tes collaborateurs"},
                    {"🌍", "Public", "visible par tout le monde sur GitHub"}},
                   createVisCursor, o);
  s += barLine({"1/2", "Choisir", "Enter", "Valider", "Esc", "Retour"}, width);
  return s;
}

// fit and viewCreateShare build the same head and foot, so the room that listLines leaves for the
// list is measured on what the page draws.
std::string createFlow::shareHead(int rainbowOffset) const {
  std::string s = titleLine("👥  P A R T A G E R   A V E C   L ' E Q U I P E", rainbowOffset);
  s += fmt::format("  Repo : {}\n\n", theme::Dim.Render(platform::text::SafeText(inputName)));
  if (!shareMembers.empty()) s += "  Qui peut pusher sur ce repo ?\n\n";
  return s;
}

std::string createFlow::shareFoot(int width) const {
  return barLine({"Space", "Toggle", "Enter", "Creer", "Esc", "Retour"}, width);
}

// Stores the room, then moves teamWindow so the cursor row falls inside the lines left once the
// head and foot are taken.
void createFlow::fit(const pageRoom& r) {
  room = r;
  teamWindow.follow(createTeamCursor, static_cast<int>(shareMembers.size()),
                    listLines(room, shareHead(0), shareFoot(room.width)));
}

std::string createFlow::viewCreateShare(int rainbowOffset, int width, const theme::GradeTables& grades) const {
  const int o = rainbowOffset;
  std::string s = shareHead(o);
  if (shareMembers.empty()) {
    s += "  " + theme::Dim.Render("Aucun autre membre configure pour le partage.") + "\n";
    s += barLine({"Enter", "Creer", "Esc", "Retour"}, width);
    return s;
  }
  const std::string foot = shareFoot(width);
  // shown gives the half-open span [first, last) of member rows to draw around the cursor.
  // aboveLine and belowLine stand for the rows scrolled out of view.
  const auto span = teamWindow.shown(createTeamCursor, static_cast<int>(shareMembers.size()), listLines(room, s, foot));
  s += span.aboveLine();
  for (int index = span.first; index < span.last; ++index) {
    const auto i = static_cast<size_t>(index);
    const bool selected = index == createTeamCursor;
    // A member without a flag is drawn unticked.
    const bool ticked = i < createTeam.size() && createTeam[i];
    const auto& a = shareMembers[i];
    std::string label =
        fmt::format("{} {} {}", theme::UserEmoji(grades, a.name), capitalizeFirst(platform::text::SafeText(a.name)),
                    theme::Dim.Render("(" + platform::text::SafeText(a.github_user) + ")"));
    if (selected) label = theme::Bold.Render(label);
    // Each row's mark is shifted 15 hues per index: row 2 at offset 40 uses 70.
    s += fmt::format("{}{}  {}\n", choiceMark(selected, o + 15 * index),
                     ticked ? theme::Active.Render("[x]") : std::string("[ ]"), label);
  }
  s += span.belowLine();
  return s + foot;
}

std::string createFlow::viewCreating(int rainbowOffset, int /*width*/) const {
  const int o = rainbowOffset;
  std::string s = titleLine("✨  C R E A T I O N   D U   R E P O", o) + "\n";
  // These three phases are shown while the creation runs, driven by the dots spinner. The width is
  // not used on this page.
  s += phaseLines({{"🐙", "Creation sur GitHub"}, {"📥", "Clonage local"}, {"🤝", "Ajout des collaborateurs"}}, o,
                  dotsSpinner(o));
  s += "\n  " + theme::RainbowString("  Patiente le magicien travaille...", o + 60) + "\n";
  return s;
}

}  // namespace tui
