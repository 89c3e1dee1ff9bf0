/*
 * Lets the user choose the base skills of a Code project or an Automator workspace from the skill
 * library, and stores them in the session settings. A model starts with the selection already
 * saved under its settings key. init lists the catalogue off the loop, and handle takes the
 * catalogue, the keys and the save's answer, matching each answer on `request`. On success the
 * saved sessions replace the shared configuration's, and the page emits goBackMsg. head and foot
 * are measured by both refit and view, so the list window stays on the cursor as the room changes.
 */
#include "tui/projectskills.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "library/library.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/tools.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

projectSkillsModel newProjectSkillsWithKey(ConfigPtr cfg, const std::string& project, const std::string& settingsKey,
                                           const std::string& contextLabel) {
  projectSkillsModel m;
  // A null cfg is replaced by an empty configuration, so every later cfg-> reaches an object.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.project = project;
  m.settingsKey = settingsKey;
  m.contextLabel = contextLabel;
  // The selection starts from the base skills already stored under settingsKey. A fresh request
  // means only this page's catalogue is taken.
  for (const auto& id : m.cfg->BaseSkillsForProjectKey(settingsKey)) m.selected.insert(id);
  m.request = NewRequest();
  return m;
}

Cmd projectSkillsModel::init() {
  const auto& lib = cfg->Library;
  // The library counts as read when any of its three lists has entries. An empty library therefore
  // looks unread and is loaded again.
  const bool read = !lib.skills.empty() || !lib.mcp_servers.empty() || !lib.plugins.empty();
  // The library file is read once per process, by the first page that needs it;
  // the folder of skills is looked at every time.
  std::optional<std::vector<config::LibraryEntry>> known;
  if (read) known = lib.skills;
  // The command captures only values, so it can run off the loop without touching the model.
  return [known = std::move(known), request = request]() mutable -> Msg {
    skillCatalogueMsg out;
    out.request = request;
    if (known) {
      out.skills = std::make_shared<config::SkillList>(config::ListSkills(std::move(*known)));
    } else {
      // Otherwise the library is loaded here and sent in the message, and handle moves it into
      // cfg->Library.
      out.library = std::make_shared<config::LibraryList>();
      out.skills = std::make_shared<config::SkillList>(config::LoadSkillList(*out.library));
    }
    return out;
  };
}

projectSkillsModel newProjectSkills(ConfigPtr cfg, const std::string& project) {
  return newProjectSkillsWithKey(std::move(cfg), project, project, "projet Code");
}

projectSkillsModel newAutomatorSkills(ConfigPtr cfg, const std::string& workspace) {
  // A workspace is stored under a key derived from its name, unlike a project, whose key is its
  // name.
  return newProjectSkillsWithKey(std::move(cfg), workspace, config::AutomatorProjectSettingsKey(workspace),
                                 "workspace Automator");
}

void projectSkillsModel::choiceChanged() {
  // tickedIDs is recomputed from the catalogue and the set after each change to the selection or
  // the skills.
  tickedIDs = library::SelectedIDs(skills, std::vector<std::string>(selected.begin(), selected.end()));
}

std::string shortSkillDesc(std::string_view s, int width) {
  const std::string trimmed = text::Trim(s);
  // The limit counts bytes, with a floor of 20. Width 10 gives 20, so a 30-byte text is cut at
  // byte 19. The cut steps back over UTF-8 continuation bytes (10xxxxxx) so no character is split,
  // then "…" is added.
  const auto limit = static_cast<size_t>(std::max(width, 20));
  if (trimmed.size() <= limit) return trimmed;
  size_t end = limit - 1;
  while (end > 0 && (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80) --end;
  return text::Trim(std::string_view(trimmed).substr(0, end)) + "…";
}

Cmd projectSkillsModel::save() {
  saving = true;
  // A new request makes any older save answer count as stale.
  request = NewRequest();
  // The save works on a copy; the shared configuration takes the merged
  // sessions part when the answer comes back on the loop.
  // Only the sessions part is stored: the library stays behind.
  config::Config own;
  own.Sessions = cfg->Sessions;
  return [own = std::move(own), key = settingsKey, ids = selectedIDs(), request = request]() mutable -> Msg {
    baseSkillsSavedMsg out;
    out.request = request;
    // The sessions are sent back whatever the status, but handle adopts them only on success.
    out.status = library::SaveBaseSkills(own, key, ids);
    out.sessions = std::make_shared<config::SessionsFile>(std::move(own.Sessions));
    return out;
  };
}

Cmd projectSkillsModel::update(const Msg& msg) {
  // Every message is followed by refit, so a key, a catalogue or a save answer all leave the
  // window on the cursor.
  Cmd cmd = handle(msg);
  refit();
  return cmd;
}

void projectSkillsModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void projectSkillsModel::refit() {
  // There is nothing to fit while loading or with no skills. The last argument, 2, matches the two
  // lines each skill row takes in view.
  if (loading || skills.empty()) return;
  window.follow(cursor, static_cast<int>(skills.size()), listLines(room, head(0, room.width), foot(0, room.width)), 2);
}

Cmd projectSkillsModel::handle(const Msg& msg) {
  if (const auto* catalogue = msg.as<skillCatalogueMsg>()) {
    // The catalogue is taken once, only while loading and only for this request.
    if (!loading || catalogue->request != request) return {};
    loading = false;
    if (catalogue->library) cfg->Library = std::move(*catalogue->library);
    if (catalogue->skills) skills = std::move(*catalogue->skills);
    choiceChanged();
    return {};
  }
  if (const auto* done = msg.as<baseSkillsSavedMsg>()) {
    if (!saving || done->request != request) return {};
    saving = false;
    // A failed save keeps the page with its error, and the selection stays for another Enter.
    if (!done->status) {
      err = done->status.error();
      saved = false;
      return {};
    }
    if (done->sessions) cfg->Sessions = std::move(*done->sessions);
    err.reset();
    saved = true;
    return term::Emit(goBackMsg{});
  }
  const auto* key = msg.as<term::KeyMsg>();
  // Keys are ignored while a save is under way.
  if (key == nullptr || saving) return {};
  const std::string& k = key->key;
  // While loading, only Esc and q do anything: they leave the page.
  if (loading) return k == "esc" || k == "q" ? term::Emit(goBackMsg{}) : Cmd{};
  const int count = static_cast<int>(skills.size());
  if (k == "up" || k == "k" || k == "down" || k == "j") {
    // The cursor is clamped to the list. With 5 skills, down at 4 stays at 4. With none, the range
    // is 0 to 0.
    cursor = std::clamp(cursor + (k == "up" || k == "k" ? -1 : 1), 0, std::max(count - 1, 0));
  } else if (k == " " || k == "spacebar") {
    if (cursor >= 0 && cursor < count) {
      const std::string id(skills.id(static_cast<size_t>(cursor)));
      // erase returns 0 when the id is absent, so the same key ticks or unticks.
      if (!selected.erase(id)) selected.insert(id);
      choiceChanged();
      saved = false;
    }
  } else if (k == "a" || k == "A") {
    // emplace leaves ids already in the set untouched.
    for (size_t i = 0; i < skills.size(); ++i) selected.emplace(skills.id(i));
    choiceChanged();
    saved = false;
  } else if (k == "x" || k == "X") {
    selected.clear();
    choiceChanged();
    saved = false;
  } else if (k == "enter") {
    return save();
  } else if (k == "esc" || k == "q") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string projectSkillsModel::head(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const std::string label = contextLabel.empty() ? "projet" : contextLabel;
  std::string s = "\n " + theme::RainbowString("📌  S K I L L S   D E   B A S E", o) + "\n\n";
  s += fmt::format("  {} {}\n\n", theme::RainbowString("→", o), theme::RainbowString(text::SafeText(project), o + 30));
  if (loading || skills.empty()) return s;
  // Wrapped under its own text: a word is never cut at the edge; a note
  // kept on a short terminal, from its first line, where the count is.
  const std::string count = fmt::format("{} skill(s) sélectionnée(s) pour ce {}. Elles seront injectées au lancement.",
                                        selectedIDs().size(), label);
  for (const auto& line : noteLines(count, width, theme::Dim)) s += line + "\n";
  if (err)
    s += errorLines(text::SafeText(err->message), width) + "\n";
  else if (saved)
    s += "  " + theme::Success.Render("Sauvegardé") + "\n";
  // The blank line above the list is the last thing to give way to its
  // four skills, once the note and the blank line above the keys are gone.
  constexpr int kKeysLine = 1;
  // The blank line is dropped when the head, that line, the minimal list and the key line would
  // overflow. For example, with 20 rows, a 12-line head and an 8-line minimum: 12+1+8+1=22, which
  // is over 20. With 0 rows no limit applies.
  if (room.rows > 0 && lineCount(s) + 1 + listMinLines() + kKeysLine > room.rows) return s;
  return s + "\n";
}

int projectSkillsModel::listMinLines() const {
  // Four skills around the cursor, with their "de plus" lines.
  constexpr int kListRows = 4;
  // Each skill takes 2 lines, matching the 2 passed to follow and shown.
  return window.linesFor(kListRows, cursor, static_cast<int>(skills.size()), [](int) { return 2; });
}

std::string projectSkillsModel::foot(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int w = pageWidth(width);
  const std::string label = contextLabel.empty() ? "projet" : contextLabel;
  const std::string note = "Ces skills deviennent le socle du " + label +
                           ": leur contenu est ajouté dans CLAUDE.md ou AGENTS.md au lancement.";
  const std::string border = theme::Rainbow(4, o)[0];
  // The box's inner width is 8 less than the page width, capped at 68.
  const int inner = std::min(w - 8, 68);
  // One sentence: the note is drawn whole or not at all.
  const panelParts box{.pieces = {note}, .framed = [border, inner](const std::string& content) {
                         return indentLines(borderedBox(content, style::RoundedBorder(), border, inner), "  ");
                       }};
  const std::string keys =
      "\n\n" + keyBar({"Space", "Toggle", "A", "Tout", "X", "Vider", "Enter", "Sauver", "Esc", "Retour"}, width) + "\n";
  // On a short terminal the note gives way to the list, which keeps four
  // skills around the cursor.
  return panelFoot(room, head(o, width), box, keys, listMinLines());
}

std::string projectSkillsModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int w = pageWidth(width);
  std::string s = head(o, width);
  if (loading) return s;
  if (skills.empty()) {
    s += "  " + theme::Dim.Render("Aucune skill disponible dans la bibliothèque.") + "\n";
    s += "\n" + keyBar({"Esc", "Retour"}, width) + "\n";
    return s;
  }
  const std::string bottom = foot(o, width);
  // The lines left for the list are measured on the same head and foot this page draws.
  const auto span = window.shown(cursor, static_cast<int>(skills.size()), listLines(room, s, bottom), 2);
  s += span.aboveLine([o](std::string_view t) { return theme::RainbowString(t, o + 10); });
  for (int i = span.first; i < span.last; ++i) {
    const auto row = static_cast<size_t>(i);
    const std::string id(skills.id(row));
    // The box is ticked when the skill's id is in the selection.
    const std::string box = selected.count(id) ? theme::Success.Render("☑") : theme::Dim.Render("☐");
    const std::string name = text::SafeText(skills.name(row));
    std::string mark = "   ";
    std::string shownName = theme::Dim.Render(name);
    // The cursor row gets the focus marker and the rainbow name. Other rows are dimmed.
    if (i == cursor) {
      mark = std::string(term::kFocusLine) + " " + theme::RainbowString("›", o + 10 * i) + " ";
      shownName = theme::RainbowString(name, o + 10 * i);
    }
    s += fmt::format("{}{} {}\n", mark, box, shownName);
    // A skill with no description shows its id instead.
    const std::string desc = skills.description(row).empty() ? id : std::string(skills.description(row));
    s += fmt::format("     {}\n", theme::Dim.Render(shortSkillDesc(text::SafeText(desc), w - 10)));
  }
  // What is below is counted on the shortest terminal too, under the row shown.
  s += span.belowLine(keptMore([o](std::string_view t) { return theme::RainbowString(t, o + 50); }));
  return s + bottom;
}

}  // namespace tui
