// The clone and fork flows of the projects screen: an address, a proposed
// project name, the operation run off the loop behind an animated page, and
// its result (back to the address with the error, the list, the CLAUDE.md
// step, or the template step).
#include <fmt/format.h>

#include <string>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/term.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/projects.h"
#include "tui/provisioning.h"
#include "tui/provisioning_animation.h"

namespace tui {

namespace term = platform::term;

namespace {

constexpr std::string_view kCloneTitle = "📦  N O U V E A U   P R O J E T";
constexpr std::string_view kForkTitle = "⑂  F O R K   G I T H U B";

const std::string kHub = fmt::format("https://{}/", config::kGitHubHost);

struct inputPage {
  std::string_view title;
  std::string context;
  std::string_view value;
  std::string placeholder;
  int colour;
  const platform::Status* err;  // shown under the box when set and failed
  std::vector<std::string> bar;
};

std::string drawInputPage(const inputPage& p, int offset, int width) {
  std::string s = "\n " + theme::RainbowString(p.title, offset) + "\n\n";
  s += p.context;
  s += wizardBox(p.value, p.placeholder, p.colour, offset, width);
  if (p.err != nullptr && !p.err->has_value()) s += "\n" + errorText(p.err->error(), width) + "\n";
  s += "\n" + keyBar(p.bar, width) + "\n";
  return s;
}

const std::vector<phaseRow> kClonePhases = {
    {"🔗", "Connexion SSH"}, {"📦", "Telechargement des objets"}, {"📂", "Extraction des fichiers"}};

}  // namespace

// ---- the text steps of both flows ------------------------------------------------------

namespace {

// "enter" on an address page: the cleaned address, for a fork a GitHub one,
// and the name proposed from it.
Cmd addressStep(projectsModel& m, const Msg& msg, bool fork) {
  return textStepKeys(
      msg, m.inputURL, keepAddress,
      [&] {
        m.step = stepList;
        return Cmd{};
      },
      [&]() -> Cmd {
        m.inputURL = cleanURLInput(m.inputURL);
        if (m.inputURL.empty()) return {};
        if (fork) {
          if (config::GitHubOwnerRepo(m.inputURL).empty()) {
            m.cloneStatus = platform::Fail("colle une URL GitHub du type " + kHub + "owner/repo");
            return {};
          }
          m.cloneStatus = {};
        }
        m.inputName = provision::deriveProjectName(m.inputURL);
        m.nameStatus = {};
        m.step = fork ? stepForkName : stepInputName;
        return {};
      });
}

// "enter" on a name page: the one project-name rule before anything runs,
// then the operation behind its progress page.
Cmd nameStep(projectsModel& m, const Msg& msg, cloneStep back, cloneStep running, const std::function<Cmd()>& start) {
  if (const auto* key = msg.as<term::KeyMsg>(); key == nullptr || key->key != "enter") m.nameStatus = {};
  return textStepKeys(
      msg, m.inputName, keepProjectName,
      [&] {
        m.step = back;
        return Cmd{};
      },
      [&]() -> Cmd {
        m.inputName = cleanPasteArtifacts(m.inputName);
        if (m.inputName.empty()) return {};
        if (auto ok = provision::checkProjectName(m.inputName); !ok) {
          m.nameStatus = std::unexpected(ok.error());
          return {};
        }
        m.cloneStatus = {};
        m.step = running;
        return start();
      });
}

}  // namespace

// ---- clone ---------------------------------------------------------------------------

Cmd projectsModel::updateInputURL(const Msg& msg) { return addressStep(*this, msg, false); }

Cmd projectsModel::updateInputName(const Msg& msg) {
  return nameStep(*this, msg, stepInputURL, stepCloning,
                  [this] { return cloneWithTemplateCheckCmd(inputURL, inputName, request); });
}

Cmd projectsModel::updateCloning(const Msg& msg) {
  if (const auto* done = msg.as<cloneDoneMsg>()) return finishFlow(*done, stepInputURL);
  if (const auto* tmpl = msg.as<templateDetectedMsg>()) {
    if (tmpl->request != request) return {};
    templateOwnerRepo = tmpl->ownerRepo;
    templateCursor = 0;
    step = stepTemplate;
  }
  return {};
}

std::string projectsModel::viewInputURL(int rainbowOffset, int width) const {
  return drawInputPage({kCloneTitle,
                        "  URL du repo Git :\n\n",
                        inputURL,
                        kHub + "user/repo",
                        0,
                        &cloneStatus,
                        {"Enter", "Suivant", "Esc", "Annuler"}},
                       rainbowOffset, width);
}

std::string projectsModel::viewInputName(int rainbowOffset, int width) const {
  std::string context = fmt::format("  URL : {}\n\n", theme::Dim.Render(safeText(inputURL)));
  context += "  Nom du projet " + theme::Dim.Render("(modifiable)") + " :\n\n";
  return drawInputPage({kCloneTitle, context, inputName, "", 1, &nameStatus, {"Enter", "Cloner", "Esc", "Retour"}},
                       rainbowOffset, width);
}

std::string projectsModel::viewCloning(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::RainbowString("📦  C L O N A G E  📦", o) + "\n\n";
  if (provision::convertToHTTPS(inputURL) != inputURL) {
    s += fmt::format("  {} {} → {}\n", theme::RainbowString("🔀", o), theme::Placeholder.Render(safeText(inputURL)),
                     theme::Dim.Render("HTTPS"));
  }
  const std::string_view spinner = cloneSpinner(o);
  const std::string_view emoji = clonePhaseEmoji(o);
  s += fmt::format("\n  {}  {}  Clonage de {}  {}\n", emoji, theme::RainbowString(spinner, o),
                   theme::RainbowString(safeText(inputName), o + 30), emoji);
  s += "\n" + phaseLines(kClonePhases, o, spinner);
  s += "\n" + cloneProgressBar(o, progressBarWidth(width)) + "\n";
  s += "\n  " + theme::RainbowString("  " + std::string(cloneFunMessage(o)), o + 60) + "\n";
  const auto stars = starLine(o);
  s += "  ";
  for (size_t i = 0; i < stars.size(); ++i) {
    if (stars[i].empty()) {
      s += " ";
      continue;
    }
    const int hue = o + 10 * static_cast<int>(i);
    s += style::Style().Foreground(theme::RainbowColor(35, hue, static_cast<int>(i))).Render(stars[i]);
  }
  s += "\n";
  return s;
}

// ---- fork ------------------------------------------------------------------------------

Cmd projectsModel::updateForkURL(const Msg& msg) { return addressStep(*this, msg, true); }

Cmd projectsModel::updateForkName(const Msg& msg) {
  return nameStep(*this, msg, stepForkURL, stepForking, [this] { return forkCmd(inputURL, inputName, request); });
}

Cmd projectsModel::updateForking(const Msg& msg) {
  if (const auto* done = msg.as<cloneDoneMsg>()) return finishFlow(*done, stepForkURL);
  return {};
}

std::string projectsModel::viewForkURL(int rainbowOffset, int width) const {
  return drawInputPage({kForkTitle,
                        "  URL du repo GitHub a forker :\n\n",
                        inputURL,
                        kHub + "owner/repo",
                        2,
                        &cloneStatus,
                        {"Enter", "Suivant", "Esc", "Annuler"}},
                       rainbowOffset, width);
}

std::string projectsModel::viewForkName(int rainbowOffset, int width) const {
  std::string context =
      fmt::format("  Source : {}\n\n", theme::Dim.Render(safeText(config::GitHubOwnerRepo(inputURL))));
  context += "  Nom du fork et du projet local " + theme::Dim.Render("(modifiable)") + " :\n\n";
  return drawInputPage(
      {kForkTitle, context, inputName, "mon-fork", 3, &nameStatus, {"Enter", "Forker", "Esc", "Retour"}}, rainbowOffset,
      width);
}

std::string projectsModel::viewForking(int rainbowOffset, int width) const {
  return forkRunningPage(config::GitHubOwnerRepo(inputURL), inputName, rainbowOffset, width);
}

}  // namespace tui
