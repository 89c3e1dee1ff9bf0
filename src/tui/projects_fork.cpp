// The fork flow of the projects screen: its address and name pages and the
// animated page while the fork runs.
#include "tui/projects_fork.h"

#include <fmt/format.h>

#include <string>

#include "config/config.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/provisioning.h"

namespace tui {

namespace {

constexpr std::string_view kTitle = "⑂  F O R K   G I T H U B";

}  // namespace

Cmd forkFlow::update(const Msg& msg, std::optional<flowEnd>& ended) {
  switch (step) {
    case page::address:
    case page::name:
      // The callback moves the flow to the forking page before returning forkCmd, so the fork's
      // answer is handled there.
      return updateInputPages(step, fields, msg, true, ended, [this] {
        step = page::forking;
        return forkCmd(fields.url, fields.name, request);
      });
    case page::forking:
      // A template answer means nothing here: only the fork's own.
      if (const auto* done = msg.as<cloneDoneMsg>()) {
        // takeAnswer checks the answer against this flow's request and may set `ended`. When it
        // returns true, the flow goes back to the address page to be edited again.
        if (takeAnswer(fields, *done, request, ended)) step = page::address;
      }
      return {};
  }
  return {};
}

std::string forkFlow::view(int rainbowOffset, int width) const {
  switch (step) {
    case page::name: return viewName(rainbowOffset, width);
    case page::forking: return viewForking(rainbowOffset, width);
    // The address page is also where any step not matched in the switch falls through.
    case page::address: break;
  }
  return viewAddress(rainbowOffset, width);
}

std::string forkFlow::viewAddress(int rainbowOffset, int width) const {
  return drawInputPage({kTitle,
                        "  URL du repo GitHub a forker :\n\n",
                        fields.url,
                        gitHubAddress("owner/repo"),
                        2,
                        &fields.urlStatus,
                        {"Enter", "Suivant", "Esc", "Annuler"}},
                       rainbowOffset, width);
}

std::string forkFlow::viewName(int rainbowOffset, int width) const {
  // The source is shown as the owner/repo that config::GitHubOwnerRepo derives from the address,
  // not as the address was typed.
  std::string context = fmt::format("  Source : {}\n\n",
                                    theme::Dim.Render(platform::text::SafeText(config::GitHubOwnerRepo(fields.url))));
  context += "  Nom du fork et du projet local " + theme::Dim.Render("(modifiable)") + " :\n\n";
  return drawInputPage(
      {kTitle, context, fields.name, "mon-fork", 3, &fields.nameStatus, {"Enter", "Forker", "Esc", "Retour"}},
      rainbowOffset, width);
}

std::string forkFlow::viewForking(int rainbowOffset, int width) const {
  // The running page gets the same owner/repo derived from the address, and the fork's name.
  return forkRunningPage(config::GitHubOwnerRepo(fields.url), fields.name, rainbowOffset, width);
}

}  // namespace tui
