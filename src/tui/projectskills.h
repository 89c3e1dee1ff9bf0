#pragma once
// The base skills of a project or an automator workspace: the library's
// skill catalogue as a checklist, the stored choice ticked; "enter" stores the
// new choice (merged into sessions.json under its lock, off the loop) and
// closes the screen.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// The answer of a save: the sessions part as merged into the file.
struct baseSkillsSavedMsg {
  platform::Status status;
  std::shared_ptr<config::SessionsFile> sessions;
  RequestID request = 0;
};

// The catalogue to choose from, read off the loop; `library` is the library
// file when it had to be read, for the shared configuration to keep.
struct skillCatalogueMsg {
  // Shared so the page takes the catalogue without copying it out of the message.
  std::shared_ptr<config::SkillList> skills;
  std::shared_ptr<config::LibraryList> library;
  RequestID request = 0;
};

struct projectSkillsModel {
  ConfigPtr cfg;
  std::string project;
  // The project name, or "automator:" + workspace name.
  std::string settingsKey;
  std::string contextLabel;
  config::SkillList skills;
  std::set<std::string> selected;
  int cursor = 0;
  // Handed by the application; the skills that do not fit it scroll.
  pageRoom room;
  listWindow window;
  std::optional<platform::Error> err;
  bool saved = false;
  bool saving = false;
  // Until the catalogue is there nothing can be ticked or stored.
  bool loading = true;
  // The catalogue read or the save this screen waits for.
  RequestID request = 0;

  Cmd init();
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);
  // The ticked catalogue ids, in catalogue order.
  const std::vector<std::string>& selectedIDs() const { return tickedIDs; }
  // Recounts the ticked catalogue ids after `selected` changed.
  void choiceChanged();

 private:
  Cmd save();
  Cmd handle(const Msg& msg);
  // Above the list: the title, the place, the count and the save's outcome;
  // under it, the note and the keys.
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int rainbowOffset, int width) const;
  // The lines the list keeps on a short terminal.
  int listMinLines() const;
  void refit();
  // Kept from one change to the next: the view is drawn at every animation
  // tick, and a catalogue can hold many thousands of skills.
  std::vector<std::string> tickedIDs;
};

projectSkillsModel newProjectSkillsWithKey(ConfigPtr cfg, const std::string& project, const std::string& settingsKey,
                                           const std::string& contextLabel);
projectSkillsModel newProjectSkills(ConfigPtr cfg, const std::string& project);
projectSkillsModel newAutomatorSkills(ConfigPtr cfg, const std::string& workspace);

// Trimmed, cut to max(width, 20) bytes with "…", never inside a character.
std::string shortSkillDesc(std::string_view s, int width);

}  // namespace tui
