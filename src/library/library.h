#pragma once
// The shared tool library as the screens see it: the entries of library.json
// as one list, the base skills chosen per project or workspace, and the
// installer's past conversations (Claude Code transcripts of the librarian
// run in /opt/claude-code/library). Everything here only reads, except the
// base-skills save, which merges into sessions.json under its lock.
//
// Texts come back as the files hold them; a screen cleans them before drawing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/json.h"

namespace library {

// ---- Tool library ------------------------------------------------------------

// One library entry. category: "skill", "mcp" or "plugin".
struct Tool {
  std::string id;
  std::string name;
  std::string desc;
  std::string category;
  std::optional<double> avgRating;
  // Where its record lies in the file (for its detail); none from a whole record.
  config::LibraryRecordSpan record;
};

// Every skill, then every MCP server, then every plugin, each in file order;
// no entry is left out.
std::vector<Tool> Tools(const config::LibraryFile& lib);
std::vector<Tool> Tools(const config::LibraryList& lib);

// ---- Base skills --------------------------------------------------------------

// The catalogue ids that are ticked, in catalogue order; ticked ids missing
// from the catalogue are left out.
template <class Entry = config::LibraryEntry>
std::vector<std::string> SelectedIDs(const std::vector<Entry>& catalogue, const std::vector<std::string>& ticked) {
  const std::unordered_set<std::string_view> tickedSet(ticked.begin(), ticked.end());
  std::vector<std::string> out;
  for (const auto& item : catalogue) {
    if (tickedSet.contains(item.id)) out.push_back(item.id);
  }
  return out;
}
inline std::vector<std::string> SelectedIDs(const config::SkillList& catalogue,
                                            const std::vector<std::string>& ticked) {
  std::vector<std::string> out;
  if (ticked.empty()) return out;
  const std::unordered_set<std::string_view> tickedSet(ticked.begin(), ticked.end());
  for (size_t i = 0; i < catalogue.size(); ++i)
    if (const std::string_view id = catalogue.id(i); tickedSet.contains(id)) out.emplace_back(id);
  return out;
}

// Stores ids as the base skills of the settings key (a project name, or
// "automator:" + workspace): cfg gets them in memory, then its sessions part
// is merged under the file's lock into sessions.json as it is on disk now, so
// settings and conversations written meanwhile by other launchers stay. On
// success cfg's sessions part becomes the merged file.
[[nodiscard]] platform::Status SaveBaseSkills(config::Config& cfg, const std::string& settingsKey,
                                              const std::vector<std::string>& ids);

// ---- Installer archives -------------------------------------------------------

// One past conversation with the librarian.
struct ArchibaldSession {
  std::string ID;  // the transcript's name without ".jsonl"; what `claude --resume` takes
  std::string Path;
  platform::TimePoint StartedAt{};
  // Offset from UTC, in seconds, of the time stamp StartedAt was read from;
  // none when StartedAt is the file's modification time (shown in local time).
  std::optional<int> StartedOffset;
  std::string FirstMsg;  // empty when no user message could be read
  int64_t SizeBytes = 0;
};

// home/.claude/projects/-opt-claude-code-library
std::string ArchivesDir();

// The transcripts of ArchivesDir(), newest first. A missing folder gives an
// empty list; no home folder or an unreadable folder gives the error.
[[nodiscard]] platform::Result<std::vector<ArchibaldSession>> ListArchibaldSessions();

// Whether an id may be handed to the agent CLI: letters, digits, "_" and "-",
// not empty and not beginning with "-" (so it can never read as an option).
bool ValidSessionID(std::string_view id);

// ---- Internal, exposed for tests -------------------------------------------

// The longest transcript line read; a longer one ends the reading.
inline constexpr size_t kMaxLineBytes = 8u << 20;

struct FirstMessage {
  std::string text;
  std::optional<platform::TimePoint> time;  // none when the time stamp is missing or malformed
  int offset = 0;                           // of the time stamp, in seconds east of UTC
  bool found = false;
};
// The first user message of a transcript.
FirstMessage firstUserMessage(const std::string& path);
// The text of a message's content: a string, or the text blocks of a list of
// content blocks joined by one space; empty for anything else.
std::string decodeContent(const platform::json::Json& content);

}  // namespace library
