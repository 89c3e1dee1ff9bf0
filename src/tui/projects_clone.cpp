// The clone flow of the projects screen: its address and name pages, the
// animated page while the clone runs, and the template choice.
#include "tui/projects_clone.h"

#include <fmt/format.h>

#include <string>

#include "platform/style/style.h"
#include "platform/term/term.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/provisioning.h"
#include "tui/provisioning_animation.h"

namespace tui {

namespace term = platform::term;

namespace {

constexpr std::string_view kTitle = "📦  N O U V E A U   P R O J E T";

// These are the three phase rows of the cloning page, each drawn by phaseLines with the current
// spinner.
const std::vector<phaseRow> kPhases = {
    {"🔗", "Connexion SSH"}, {"📦", "Telechargement des objets"}, {"📂", "Extraction des fichiers"}};

}  // namespace

// ---- update ----------------------------------------------------------------------------

Cmd cloneFlow::update(const Msg& msg, std::optional<flowEnd>& ended) {
  // Dispatches on the current page. The address and name pages share the input-page handling,
  // which runs the callback once the name is accepted.
  switch (step) {
    case page::address:
    case page::name:
      // The callback moves the flow to the cloning page before returning the command, so the
      // clone's answers find the flow on the page that handles them.
      return updateInputPages(step, fields, msg, false, ended, [this] {
        step = page::cloning;
        return cloneWithTemplateCheckCmd(fields.url, fields.name, request);
      });
    case page::cloning: return updateCloning(msg, ended);
    case page::templateChoice: return updateTemplate(msg, ended);
  }
  return {};
}

Cmd cloneFlow::updateCloning(const Msg& msg, std::optional<flowEnd>& ended) {
  if (const auto* done = msg.as<cloneDoneMsg>()) {
    // takeAnswer reads the answer against this flow's request and may set `ended`. When it returns
    // true, the flow goes back to the address page with its fields, to be edited again.
    if (takeAnswer(fields, *done, request, ended)) step = page::address;
    return {};
  }
  if (const auto* tmpl = msg.as<templateDetectedMsg>()) {
    // A template answer for another request is dropped, and the flow stays on the cloning page.
    if (tmpl->request != request) return {};
    templateOwnerRepo = tmpl->ownerRepo;
    // The choice always opens on row 0, which is creating from the template.
    templateCursor = 0;
    step = page::templateChoice;
  }
  return {};
}

Cmd cloneFlow::updateTemplate(const Msg& msg, std::optional<flowEnd>& ended) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // The choice has only two rows, so down and up set the cursor to 1 or 0 directly instead of
  // stepping it.
  if (k == "j" || k == "down") {
    templateCursor = 1;
    return {};
  }
  if (k == "k" || k == "up") {
    templateCursor = 0;
    return {};
  }
  // Esc leaves the choice for the address page with the address and name kept, not for the list.
  if (k == "esc") {
    step = page::address;
    return {};
  }
  if (k == "enter") {
    // Row 0 ends the flow into the creation, handing over the proposed name and the template's
    // owner/repo. No clone runs.
    if (templateCursor == 0) {
      ended = flowEnd{.what = flowEnd::createFromTemplate, .name = fields.name, .templateOwner = templateOwnerRepo};
      return {};
    }
    // Row 1 returns to the cloning page and uses cloneRawCmd, not the template-checking command
    // started from the name page.
    step = page::cloning;
    return cloneRawCmd(fields.url, fields.name, request);
  }
  return {};
}

// ---- views ------------------------------------------------------------------------------

std::string cloneFlow::view(int rainbowOffset, int width) const {
  // The address page is also what any step not matched in the switch falls through to.
  switch (step) {
    case page::name: return viewName(rainbowOffset, width);
    case page::cloning: return viewCloning(rainbowOffset, width);
    case page::templateChoice: return viewTemplate(rainbowOffset, width);
    case page::address: break;
  }
  return viewAddress(rainbowOffset, width);
}

std::string cloneFlow::viewAddress(int rainbowOffset, int width) const {
  return drawInputPage({kTitle,
                        "  URL du repo Git :\n\n",
                        fields.url,
                        gitHubAddress("user/repo"),
                        0,
                        &fields.urlStatus,
                        {"Enter", "Suivant", "Esc", "Annuler"}},
                       rainbowOffset, width);
}

std::string cloneFlow::viewName(int rainbowOffset, int width) const {
  std::string context = fmt::format("  URL : {}\n\n", theme::Dim.Render(platform::text::SafeText(fields.url)));
  context += "  Nom du projet " + theme::Dim.Render("(modifiable)") + " :\n\n";
  return drawInputPage({kTitle, context, fields.name, "", 1, &fields.nameStatus, {"Enter", "Cloner", "Esc", "Retour"}},
                       rainbowOffset, width);
}

std::string cloneFlow::viewCloning(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::RainbowString("📦  C L O N A G E  📦", o) + "\n\n";
  // The HTTPS note shows only when converting the address to HTTPS changes it. An address that is
  // already HTTPS shows no note.
  if (provision::convertToHTTPS(fields.url) != fields.url) {
    s += fmt::format("  {} {} → {}\n", theme::RainbowString("🔀", o),
                     theme::Placeholder.Render(platform::text::SafeText(fields.url)), theme::Dim.Render("HTTPS"));
  }
  // The spinner and the emoji are both taken from the rainbow offset, so each redraw with a new
  // offset animates them. The same spinner also drives the phase lines.
  const std::string_view spinner = cloneSpinner(o);
  const std::string_view emoji = clonePhaseEmoji(o);
  s += fmt::format("\n  {}  {}  Clonage de {}  {}\n", emoji, theme::RainbowString(spinner, o),
                   theme::RainbowString(platform::text::SafeText(fields.name), o + 30), emoji);
  s += "\n" + phaseLines(kPhases, o, spinner);
  s += "\n" + cloneProgressBar(o, progressBarWidth(width)) + "\n";
  s += "\n  " + theme::RainbowString("  " + std::string(cloneFunMessage(o)), o + 60) + "\n";
  const auto stars = starLine(o);
  s += "  ";
  // starLine gives one piece per column, and an empty piece is drawn as a space. Each other
  // piece's hue moves 10 per index: at offset 100, index 3 gets hue 130.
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

std::string cloneFlow::viewTemplate(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::RainbowString("✨  T E M P L A T E   D E T E C T E", o) + "\n\n";
  s += fmt::format("  Le repo {} est un template GitHub.\n\n",
                   theme::Bold.Render(platform::text::SafeText(templateOwnerRepo)));
  s += "  Que veux-tu faire ?\n\n";
  // The row order matches templateCursor: 0 creates from the template, 1 clones the repository as
  // it is.
  s += choiceLines({{"✨", "Creer un NOUVEAU repo dans ton compte depuis ce template", ""},
                    {"📥", "Cloner tel quel (pas recommande pour un template)", ""}},
                   templateCursor, o);
  s += "\n" + keyBar({"Enter", "Valider", "Esc", "Retour"}, width) + "\n";
  return s;
}

}  // namespace tui
