#pragma once
// The two pages the clone and fork flows of the projects screen open with:
// the repository's address, typed or pasted, then the project name proposed
// from it, which the one project-name rule checks before anything runs. Each
// page shows its own refusal; the address page also shows why the operation
// failed, since a failed clone or fork comes back to it. The flows draw the
// pages with their own titles and words.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "tui/messages.h"
#include "tui/projects_flow.h"
#include "tui/screen.h"

namespace tui {

struct addressPages {
  std::string url;
  // Proposed from the address when it is accepted, then edited.
  std::string name;
  // The address refused, or the operation's failure.
  platform::Status urlStatus;
  // A name refused, shown on the name page until the next key.
  platform::Status nameStatus;
};

// What a message did on one of the two pages.
enum class pageMove {
  // Typed, refused, or nothing: the same page.
  stay,
  back,
  // The address or the name is accepted.
  next,
};

// The address page. "esc" goes back; "enter" cleans the address and, when
// there is one (for `gitHubOnly`, one naming a GitHub repository), proposes
// the name from it.
pageMove addressPageUpdate(addressPages& p, const Msg& msg, bool gitHubOnly);
// The name page. "esc" goes back; "enter" cleans the name and, when the
// project-name rule takes it, forgets the address page's error.
pageMove namePageUpdate(addressPages& p, const Msg& msg);
// The two pages of a flow whose page enum `Page` has `address` and `name`,
// while `step` is one of them: back from the address ends the flow, an
// accepted address leads to the name, back from the name to the address, and
// an accepted name is the flow's `start()` (which moves `step` on and returns
// the operation's command).
template <class Page, class Start>
Cmd updateInputPages(Page& step, addressPages& p, const Msg& msg, bool gitHubOnly, std::optional<flowEnd>& ended,
                     Start start) {
  if (step == Page::address) {
    switch (addressPageUpdate(p, msg, gitHubOnly)) {
      case pageMove::back: ended = flowEnd{}; break;
      case pageMove::next: step = Page::name; break;
      case pageMove::stay: break;
    }
    return {};
  }
  switch (namePageUpdate(p, msg)) {
    case pageMove::back: step = Page::address; break;
    case pageMove::next: return start();
    case pageMove::stay: break;
  }
  return {};
}
// A clone's or fork's answer for `request`. A new project ends the flow
// (`ended`); a failure puts its error on the address page and returns true,
// for the flow to show that page again. An answer for another request is
// dropped.
bool takeAnswer(addressPages& p, const cloneDoneMsg& done, RequestID request, std::optional<flowEnd>& ended);

// "https://<GitHub host>/" and the path.
std::string gitHubAddress(std::string_view path);

// One of the two pages as a flow draws it.
struct inputPage {
  std::string_view title;
  std::string context;
  std::string_view value;
  std::string placeholder;
  int colour;
  const platform::Status* err;  // shown under the box when set and failed
  std::vector<std::string> bar;
};
std::string drawInputPage(const inputPage& p, int offset, int width);

}  // namespace tui
