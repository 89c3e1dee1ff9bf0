#pragma once
// Automator workspaces: plain folders under config::AutomatorDir(), outside
// git, where a developer works with an agent on automation tasks. Each holds
// its record .automator.json, a files/ folder and sample sub-agent and
// workflow files, and the agents' context block.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace automator {

// The workspace record, kept in <workspace>/.automator.json.
struct Project {
  std::string Name;
  std::string Description;
  std::string Icon;
  std::string CreatedBy;
  // Local time of creation; ZeroTime() when the record has none.
  platform::TimePoint CreatedAt = ZeroTime();
  // The folder the record was read from, the workspace's identity. Name is
  // only what the record says and may name another folder.
  std::string Folder;

  static constexpr platform::TimePoint ZeroTime() { return platform::TimePoint::min(); }
};

// Lower-cased, a-z and 0-9 kept, runs of "-", blank and "_" become one "-",
// everything else dropped, no hyphen at either end. Empty when nothing usable remains.
std::string SanitizeName(std::string_view typed);

// True when <AutomatorDir>/<name>/.automator.json exists.
bool Exists(const std::string& name);

// The folder name and folder of a workspace just created.
struct Created {
  std::string name;
  std::string dir;
};

// Creates the workspace of the typed name: scaffold, record (created
// exclusively: two users creating the same name at once cannot overwrite each
// other) and the context block for the three agents. Errors: "nom de
// workspace invalide" when nothing usable remains of the typed name (nothing
// is created), "le workspace Automator "<name>" existe deja", or the
// scaffold's or the record's own.
[[nodiscard]] platform::Result<Created> CreateProject(const std::string& typedName, const std::string& description,
                                                      const config::Account& creator);

// Creates the workspace folders and the sample files that are missing.
[[nodiscard]] platform::Status EnsureScaffold(const std::string& name);

// The workspaces with a readable record, newest first. A folder without a
// record is skipped; one whose record exists but cannot be read (a link, not
// a regular file, over fsx::kMaxRecordBytes, not a record) is skipped with
// the reason added to `unreadable` when given.
[[nodiscard]] platform::Result<std::vector<Project>> ListProjects(std::vector<std::string>* unreadable = nullptr);

// One row of the workspace list. `name` is the folder's own name, never the
// one recorded inside it: it is what the folder, the base-skills key and the
// scheduled actions are found by.
struct Workspace {
  std::string name;
  std::string dir;  // config::AutomatorProjectDir(name)
  std::string description;
  std::string createdBy;
  size_t baseSkills = 0;  // ids stored under config::AutomatorProjectSettingsKey(name) in cfg
};
// ListProjects as rows, in its order (newest first).
[[nodiscard]] platform::Result<std::vector<Workspace>> ListWorkspaces(const config::Config& cfg,
                                                                      std::vector<std::string>* unreadable = nullptr);

// The creation form's operation: CreateProject, with "donne un nom au
// workspace" when nothing usable remains of the typed name.
[[nodiscard]] platform::Result<Created> CreateWorkspace(const std::string& typedName, const std::string& description,
                                                        const config::Account& creator);

// ---- Internal, exposed for tests -------------------------------------------

[[nodiscard]] platform::Result<Project> readMeta(const std::string& name);
// The two readers of a record's text (Folder left empty, Name as recorded).
// The fast one takes the common record and gives nullopt for anything else,
// which readMeta then hands to the general one: what the fast one takes, it
// must decode as the general one does. `shown` names the record in errors.
std::optional<Project> decodeMetaFast(std::string_view data);
[[nodiscard]] platform::Result<Project> decodeMetaGeneral(std::string_view data, const std::string& shown);
// Replaces the record in the folder named by p.Name.
[[nodiscard]] platform::Status writeMeta(const Project& p);
// The record as written: two-space indentation, no final line break.
std::string encodeMeta(const Project& p);
// A folder name that stays inside AutomatorDir: not empty, not "." or "..",
// no "/", no leading "-". Every operation taking a name refuses others.
[[nodiscard]] platform::Status validateName(std::string_view name);

// Sample files of the scaffold (relative path, content).
extern const std::vector<std::pair<std::string, std::string>> kScaffoldFiles;

}  // namespace automator
