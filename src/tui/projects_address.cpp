// The address and name pages of the clone and fork flows.
#include "tui/projects_address.h"

#include <fmt/format.h>

#include <string>

#include "config/config.h"
#include "platform/term/term.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/provisioning.h"
#include "tui/textfield.h"

namespace tui {

namespace term = platform::term;

std::string gitHubAddress(std::string_view path) { return fmt::format("https://{}/{}", config::kGitHubHost, path); }

pageMove addressPageUpdate(addressPages& p, const Msg& msg, bool gitHubOnly) {
  pageMove move = pageMove::stay;
  (void)textStepKeys(
      msg, p.url, keepAddress,
      [&] {
        move = pageMove::back;
        return Cmd{};
      },
      [&] {
        p.url = cleanURLInput(p.url);
        // An address that cleans down to nothing keeps the page without an error.
        if (p.url.empty()) return Cmd{};
        if (gitHubOnly) {
          // Only when GitHub is required must the address yield an owner and repository; otherwise
          // any cleaned address passes.
          if (config::GitHubOwnerRepo(p.url).empty()) {
            p.urlStatus = platform::Fail("colle une URL GitHub du type " + gitHubAddress("owner/repo"));
            return Cmd{};
          }
          p.urlStatus = {};
        }
        // Each accepted address proposes a fresh name and forgets the last name refusal.
        p.name = provision::deriveProjectName(p.url);
        p.nameStatus = {};
        move = pageMove::next;
        return Cmd{};
      });
  return move;
}

pageMove namePageUpdate(addressPages& p, const Msg& msg) {
  // Any message but an enter key clears the name's refusal, so it shows only until the next key or
  // other message.
  if (const auto* key = msg.as<term::KeyMsg>(); key == nullptr || key->key != "enter") p.nameStatus = {};
  pageMove move = pageMove::stay;
  (void)textStepKeys(
      msg, p.name, keepProjectName,
      [&] {
        move = pageMove::back;
        return Cmd{};
      },
      [&] {
        p.name = cleanPasteArtifacts(p.name);
        if (p.name.empty()) return Cmd{};
        // The name becomes a folder under the projects root: the one rule first.
        if (auto ok = provision::checkProjectName(p.name); !ok) {
          p.nameStatus = std::unexpected(ok.error());
          return Cmd{};
        }
        // An accepted name clears the address page's error, so a failure from an earlier attempt
        // is not shown on coming back.
        p.urlStatus = {};
        move = pageMove::next;
        return Cmd{};
      });
  return move;
}

bool takeAnswer(addressPages& p, const cloneDoneMsg& done, RequestID request, std::optional<flowEnd>& ended) {
  // An answer for another request changes nothing and returns false.
  if (done.request != request) return false;
  if (!done.status) {
    p.urlStatus = done.status;
    return true;
  }
  // Success ends the flow and returns false: there is no page to show again.
  ended = flowEnd{.what = flowEnd::newProject, .name = done.name, .hasClaudeMD = done.hasClaudeMD};
  return false;
}

std::string drawInputPage(const inputPage& p, int offset, int width) {
  std::string s = "\n " + theme::RainbowString(p.title, offset) + "\n\n";
  s += p.context;
  s += wizardBox(p.value, p.placeholder, p.colour, offset, width);
  // The error is drawn only when the page points at a status that holds a failure.
  if (p.err != nullptr && !p.err->has_value()) s += "\n" + errorText(p.err->error(), width) + "\n";
  s += "\n" + keyBar(p.bar, width) + "\n";
  return s;
}

}  // namespace tui
