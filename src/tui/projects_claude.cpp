// The CLAUDE.md flow of the projects screen: the new project's CLAUDE.md
// copied from another project, written from the template, or skipped.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "platform/term/term.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/projects_claude.h"
#include "tui/provisioning.h"

namespace tui {

namespace term = platform::term;

// Two kinds of message matter here: the write's answer and keys. While `writing` is set, every key
// is dropped, so a second Enter cannot start another write before the first has answered.
Cmd claudeMDFlow::update(const Msg& msg, std::optional<flowEnd>& ended) {
  if (const auto* written = msg.as<claudeMDWrittenMsg>()) {
    // An answer for another request, or one that comes when no write is under way, is dropped and
    // leaves the state untouched.
    if (written->request != request || !writing) return {};
    writing = false;
    // A failed write keeps the flow open. The error is stored for view, and the choices stay
    // usable for another try or for skipping.
    if (written->err) {
      err = written->err;
      return {};
    }
    // The end takes the name the answer carries and marks it as having its CLAUDE.md, so the list
    // does not start this flow again on it.
    ended = flowEnd{.what = flowEnd::newProject, .name = written->name, .hasClaudeMD = true};
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr || writing) return {};
  const std::string& k = key->key;
  // The rows are the sources followed by one template row. With 3 sources the cursor runs from 0
  // to 3, and 3 means the template.
  const int templateRow = static_cast<int>(sources.size());
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (k == "j" || k == "down") {
    if (cursor < templateRow) ++cursor;
    return {};
  }
  if (k == "s" || k == "S" || k == "esc") {
    // Going without: the list on the project, not this flow again.
    ended = flowEnd{.what = flowEnd::newProject, .name = project, .hasClaudeMD = true};
    return {};
  }
  if (k == "enter") {
    std::optional<std::string> source;
    // On a source row, that project's name is passed as the source. On the template row, source
    // stays empty and the write uses the template.
    if (cursor >= 0 && cursor < templateRow) source = sources[static_cast<size_t>(cursor)];
    writing = true;
    // The previous error is cleared as the new write starts, so view shows no stale failure while
    // it runs.
    err.reset();
    return writeClaudeMDCmd(project, std::move(source), request);
  }
  return {};
}

std::string claudeMDFlow::view(int rainbowOffset, int width, int noteLines) const {
  const int o = rainbowOffset;
  std::string s =
      fmt::format("\n 📋 {} clone — pas de CLAUDE.md\n\n", theme::Bold.Render(platform::text::SafeText(project)));
  s += "  Le CLAUDE.md dit a Claude Code comment travailler\n";
  s += "  sur ce projet (stack, conventions, outils).\n\n";
  if (!sources.empty()) {
    s += "  " + theme::Bold.Render("Copier depuis :") + "\n\n";
    for (size_t i = 0; i < sources.size(); ++i) {
      const bool selected = static_cast<int>(i) == cursor;
      const std::string name = platform::text::SafeText(sources[i]);
      s += fmt::format("{}● {}\n", choiceMark(selected, o), selected ? theme::Bold.Render(name) : name);
    }
    s += "\n";
  }
  // The same rule as in update: the template row's index is sources.size(). With no sources, the
  // template is the only row, at 0.
  const bool onTemplate = cursor == static_cast<int>(sources.size());
  const std::string label = "✨ Creer un template vide";
  s += fmt::format("{}{}\n", choiceMark(onTemplate, o), onTemplate ? theme::Bold.Render(label) : label);
  if (err) s += "\n" + errorLines("✗ " + platform::text::SafeText(err->message), width) + "\n";
  if (!notices.empty()) s += "\n" + noticeLines(notices, width, noteLines);
  s += "\n" + keyBar({"Enter", "Valider", "S", "Passer"}, width) + "\n";
  return s;
}

}  // namespace tui
