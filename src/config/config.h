#pragma once
// Fixed locations and the shared records kept in JSON files under
// ~/.config/claude-code. Several launchers of several developers use the same
// files at once: every write is an atomic replace, and every
// read-modify-write runs under the file's advisory lock on a fresh read.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/json_kept.h"

namespace config {

using platform::Result;
using platform::Status;

// ---- Locations ------------------------------------------------------------

// The fixed roots. Production uses the real ones; unit tests point them at a
// temporary folder through SetRootsForTest. HOME always comes from $HOME.
struct Roots {
  std::string base_dir = "/opt/claude-code";
  std::string projects_dir = "/opt/projects";
  std::string automator_dir = "/opt/automator";
  std::string caddy_previews_dir = "/etc/caddy/previews";
  std::string debug_log = "/tmp/kvx-debug.log";
};
// Points every fixed root under `root` (root/opt/claude-code, root/opt/projects,
// root/opt/automator, root/etc/caddy/previews, root/tmp/kvx-debug.log) and
// recomputes ConfigDir from the current $HOME.
void SetRootsForTest(const std::string& root);
void SetRootsForTest(const Roots& roots);
// Back to the real roots, ConfigDir recomputed from $HOME.
void ResetRoots();

const std::string& BaseDir();
const std::string& ProjectsDir();
const std::string& AutomatorDir();
const std::string& CaddyPreviewsDir();
const std::string& DebugLogPath();
// The preview base domain: $ZOR_PREVIEW_DOMAIN, "localhost" when unset or empty.
std::string Domain();
// The address of a preview site: "https://" + subdomain + "." + Domain().
std::string PreviewAddress(const std::string& subdomain);

// A branch as one name part (worktree folder, session name, subdomain):
// every "/" becomes "-".
std::string BranchFolderName(const std::string& branch);
// "main" and "master": the branches worked on in the repository folder
// itself, never in a worktree.
bool IsBaseBranch(const std::string& branch);

// The public GitHub web site, in the three address forms recognised:
// "https://github.com/", "http://github.com/" and "git@github.com:".
inline constexpr std::string_view kGitHubHost = "github.com";
// What follows one of the three GitHub prefixes (letter case as written), or
// nullopt for any other address.
std::optional<std::string_view> GitHubPath(std::string_view address);
// The address rules' trims, shared with provision's comparisons of
// addresses: ASCII white space at both ends; every trailing "/"; one ".git".
std::string_view TrimAsciiSpace(std::string_view s);
std::string_view TrimTrailingSlashes(std::string_view s);
std::string_view TrimOneGitSuffix(std::string_view s);
// The first two "/"-separated segments joined by "/", or empty.
std::string FirstTwoPathSegments(std::string_view path);
// owner/repo of a GitHub address in one of the three forms (query, fragment,
// trailing "/" and one ".git" ignored; further path segments ignored), or
// empty: other hosts, the ssh:// form, prefixes in another letter case, and
// segments that no GitHub name can be ("." "..", or beginning with "-").
std::string GitHubOwnerRepo(std::string_view address);

const std::string& ConfigDir();
const std::string& AccountsPath();
const std::string& PreviewsPath();
const std::string& ActivityPath();
const std::string& SessionsPath();
const std::string& ScheduledActionsPath();
const std::string& ScheduledActionRunsPath();
const std::string& LibraryPath();
const std::string& SkillsDir();

std::string ProjectDir(const std::string& project);
std::string WorktreesDir(const std::string& project);
std::string AutomatorProjectDir(const std::string& name);
std::string AutomatorProjectSettingsKey(const std::string& name);
// The last-user file of a client address; empty when the address holds
// anything but letters, digits, ".", ":", "%", "_" and "-", so no address can
// name a path outside the config folder.
std::string LastUserFile(const std::string& clientAddress);

// ---- Records --------------------------------------------------------------

struct Account {
  std::string name;
  std::string plan;
  std::string github_key;
  std::string git_name;
  std::string git_email;
  std::string github_user;
  std::string nickname;
  std::string color;
  std::string emoji;
  bool welcomed = false;
  bool tutorial_done = false;
  platform::json::KeptKeys kept;  // keys this version does not know
};

struct APIBackup {
  std::string key;
  platform::json::KeptKeys kept;
};

struct AccountsFile {
  std::vector<Account> accounts;
  bool accounts_null = true;  // no list read; written as null
  APIBackup api_backup;
  platform::json::KeptKeys kept;
  // Why the file cannot be rewritten, when it exists but is unreadable or
  // malformed (the record is then empty) or holds a value of the wrong type
  // (the record holds the rest); the file is never written over.
  std::string unreadable;
};

struct Preview {
  std::string subdomain;
  int64_t port = 0;
  std::string project;
  std::string branch;
  std::string user;
  std::string framework;
  int64_t pid = 0;
  platform::json::KeptKeys kept;
};

struct PreviewsFile {
  std::vector<Preview> previews;
  bool previews_null = true;
  int64_t next_port = 0;
  platform::json::KeptKeys kept;
  std::string unreadable;  // as in AccountsFile
};

struct LegacySession {
  std::string name;
  std::string project;
  std::string branch;
  std::string user;
  platform::json::KeptKeys kept;
};

struct Conversation {
  std::string id;
  std::string title;
  std::string user;
  std::string project;
  std::string branch;
  std::string cli;
  std::string tmux_session;
  std::string created_at;
  std::string updated_at;
  std::string last_action;
  bool archived = false;
  platform::json::KeptKeys kept;
  // A fingerprint of the entry as last read from or written to the file; 0
  // for an entry made in this process. Tells a save whether it was changed here.
  uint64_t read_as = 0;
};

struct ProjectSettings {
  std::string project;
  std::vector<std::string> base_skills;
  std::string updated_at;
  platform::json::KeptKeys kept;
  uint64_t read_as = 0;  // as in Conversation
};

struct SessionsFile {
  std::vector<LegacySession> sessions;
  std::vector<Conversation> conversations;
  std::vector<ProjectSettings> project_settings;
  platform::json::KeptKeys kept;
  std::string unreadable;  // as in AccountsFile
};

// Where an entry's record lies in library.json: its text from the opening
// brace to the closing one. A length of 0: not known (the entry was not read
// from the file by position).
struct LibraryRecordSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A library entry as the library pages keep it while they are shown: what
// their lists draw, not the usage text, installers and ratings, which a
// library of tens of megabytes holds for every entry; and where its record
// lies, so that its detail reads it again when it is shown.
struct LibraryEntry {
  std::string id;
  std::string name;
  std::string description;
  std::optional<double> avg_rating;
  LibraryRecordSpan record;
};

struct LibraryItem {
  std::string id;
  std::string name;
  std::string description;
  std::string usage;
  std::string installed_at;
  std::string installed_by;
  std::map<std::string, int64_t> ratings;
  std::optional<double> avg_rating;

  // What a list keeps of a whole record.
  operator LibraryEntry() const { return LibraryEntry{id, name, description, avg_rating, {}}; }  // NOLINT
};

struct MCPServer : LibraryItem {
  std::string url;
};

struct LibraryFile {
  std::vector<LibraryItem> skills;
  std::vector<MCPServer> mcp_servers;
  std::vector<LibraryItem> plugins;
};

// The library as its pages list it, kind by kind in file order.
struct LibraryList {
  std::vector<LibraryEntry> skills;
  std::vector<LibraryEntry> mcp_servers;
  std::vector<LibraryEntry> plugins;
};

struct Config {
  AccountsFile Accounts;
  PreviewsFile Previews;
  SessionsFile Sessions;
  // Not read by Load: it can weigh tens of megabytes and only the library
  // pages use it, so they read what they list of it (LoadLibraryList) when
  // they open.
  LibraryList Library;

  // Conversations (memory only; save with SaveSessions). `now` stamps them:
  // the caller's time, so the full-screen application reads no clock.
  Conversation NewConversation(const std::string& user, const std::string& project, const std::string& branch,
                               const std::string& cli, const std::string& tmuxSession, platform::TimePoint now);
  // Same, with the id's random part drawn beforehand (DrawConversationIDPart),
  // so the full-screen application draws nothing in its Update.
  Conversation NewConversation(const std::string& user, const std::string& project, const std::string& branch,
                               const std::string& cli, const std::string& tmuxSession, platform::TimePoint now,
                               const std::string& idPart);
  void UpsertConversation(Conversation c, platform::TimePoint now);
  void TouchConversation(const std::string& id, const std::string& action);
  std::vector<Conversation> ConversationsForBranch(const std::string& project, const std::string& branch,
                                                   const std::string& user) const;
  std::optional<Conversation> ConversationByID(const std::string& id) const;
  std::optional<Conversation> ConversationByTmuxSession(const std::string& name) const;

  // Base skills per project or workspace, and the catalogue to choose from.
  void SetBaseSkillsForProjectKey(const std::string& key, const std::vector<std::string>& ids);
  std::vector<std::string> BaseSkillsForProjectKey(const std::string& key) const;
  std::vector<std::string> BaseSkillsForProject(const std::string& project) const;
  std::vector<std::string> BaseSkillsForAutomator(const std::string& name) const;
  std::vector<LibraryEntry> SkillItems() const;

  std::string PreviewForBranch(const std::string& project, const std::string& branch) const;

  // Internal, exposed for tests.
  std::string nextConversationTitle(const std::string& project, const std::string& branch,
                                    const std::string& user) const;
};

// ---- Files ----------------------------------------------------------------

// Reads the accounts, previews and sessions files; a missing, unreadable or malformed file leaves its
// part empty (with the reason in its `unreadable`).
[[nodiscard]] Result<Config> Load();
// Load() but the conversation history (Sessions stays empty), for a start
// that draws its first screen before reading it.
[[nodiscard]] Result<Config> LoadWithoutSessions();
[[nodiscard]] Status SaveAccounts(const AccountsFile& accounts);
[[nodiscard]] Status SavePreviews(const PreviewsFile& previews);
// Merges with the file on disk (under its lock), writes, and on success
// replaces `sessions` with the merged record. An entry of `sessions` replaces
// the file's when its stamp is newer, or equal and the entry changed in this
// process since it was read.
[[nodiscard]] Status SaveSessions(SessionsFile& sessions);
// One conversation touched (TouchConversation) on the file as it is under
// its lock, and the file written: what SaveSessions of that one touched entry
// stores, on one read at most (none when the file is still the one
// LoadSessions read last in this process: the text it mapped is decoded). `standIn` is touched and saved when the file
// holds no such conversation. Gives the file as written; nullopt, writing
// nothing, when there is no conversation to touch.
[[nodiscard]] Result<std::optional<SessionsFile>> TouchSavedConversation(const std::string& id,
                                                                         const std::string& action,
                                                                         const Conversation* standIn = nullptr);

// Locked read-modify-write on a fresh read of the disk: `change` edits the
// record as it is on disk now, and the result is written atomically.
[[nodiscard]] Status UpdateAccounts(const std::function<void(AccountsFile&)>& change);
[[nodiscard]] Status UpdatePreviews(const std::function<void(PreviewsFile&)>& change);

// Readers of one file each: a missing file gives an empty record; one that
// exists but cannot be read or parsed, or holds a known key of the wrong type
// or a record list with something else than objects, gives an error naming
// the file and that key.
[[nodiscard]] Result<AccountsFile> ReadAccounts();
[[nodiscard]] Result<PreviewsFile> ReadPreviews();
[[nodiscard]] Result<SessionsFile> ReadSessions();

// Every save and update fails, writing nothing, when the file on disk exists
// but cannot be read or parsed.

// Readers of one file each for display: empty when it cannot be read or
// parsed, values of the wrong type skipped, the reason in `unreadable`.
AccountsFile LoadAccounts();
PreviewsFile LoadPreviews();
SessionsFile LoadSessions();
// LoadSessions().project_settings, without building the conversations: what
// the base skills of a launch need.
std::vector<ProjectSettings> LoadProjectSettings();
LibraryFile LoadLibrary();
// LoadLibrary as the library pages list it: each entry's shown fields and
// where its record lies, nothing else kept (the same entries, the same
// empty library when the file cannot be read or parsed).
LibraryList LoadLibraryList();
// An entry's whole record, read again from the file where the list found
// it; an error in French when the file can no longer be read there or holds
// another entry at that place now (it was rewritten since the list was read).
[[nodiscard]] Result<LibraryItem> ReadLibraryRecord(const LibraryEntry& entry);
// The skills to choose base skills from: the library's skills with an id,
// then every folder of SkillsDir() holding a skill file that the library
// does not name, sorted by name without regard to ASCII case.
//
// Kept as a list shows it: a hundred thousand folders are their names back to
// back and the catalogue's order, not a record each; a folder's title is made
// when its row is asked for.
class SkillList {
 public:
  SkillList() = default;
  // The library's skills with an id, the folders' names (each followed by a
  // NUL, folder f starting at folderAt[f]), and row by row a library skill
  // (below library.size()) or a folder (library.size() + f).
  SkillList(std::vector<LibraryEntry> library, std::string folderNames, std::vector<size_t> folderAt,
            std::vector<uint32_t> order)
      : library_(std::move(library)),
        folderNames_(std::move(folderNames)),
        folderAt_(std::move(folderAt)),
        order_(std::move(order)) {}
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  std::string_view id(size_t row) const;
  // The library's name, or the title made from the folder's name.
  std::string name(size_t row) const;
  std::string_view description(size_t row) const;
  LibraryEntry entry(size_t row) const;
  std::vector<LibraryEntry> Entries() const;

  // Rows as whole entries, for a range-for.
  class iterator {
   public:
    iterator(const SkillList* list, size_t row) : list_(list), row_(row) {}
    LibraryEntry operator*() const { return list_->entry(row_); }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator==(const iterator& o) const { return row_ == o.row_; }

   private:
    const SkillList* list_;
    size_t row_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  std::vector<LibraryEntry> library_;
  std::string folderNames_;
  std::vector<size_t> folderAt_;
  std::vector<uint32_t> order_;
  std::string_view folderName(size_t f) const;
};
SkillList ListSkills(std::vector<LibraryEntry> librarySkills);
// ListSkills of the library read now (LoadLibraryList, handed back in
// `library`), the folders looked at while it is read.
SkillList LoadSkillList(LibraryList& library);
// The two above as whole entries.
std::vector<LibraryEntry> SkillCatalogue(std::vector<LibraryEntry> librarySkills);
std::vector<LibraryEntry> LoadSkillCatalogue(LibraryList& library);

Account* FindAccount(std::vector<Account>& accounts, const std::string& name);
const Account* FindAccount(const std::vector<Account>& accounts, const std::string& name);

// ---- Identity, activity, projects ----------------------------------------

// The random part of a new conversation's id: eight hex digits from the
// cryptographic source, empty when it failed (the id is then its time part
// alone). Each draw serves one conversation.
std::string DrawConversationIDPart();

const Account* DetectUser(const std::vector<Account>& accounts);
void SaveLastUser(const std::string& name);
std::string sshClientIP();
// Appends one line to the activity log; a log that is no regular file (a
// link, a FIFO) or is full is refused at once, with the cause.
[[nodiscard]] Status LogActivity(const std::string& user, const std::string& project, const std::string& branch,
                                 const std::string& action);
// The activity line as written (exposed for tests).
std::string activityLine(const std::string& localTime, const std::string& user, const std::string& project,
                         const std::string& branch, const std::string& action);
std::vector<std::string> ListProjects();
bool HasClaudeMD(const std::string& project);

// ---- Internal, exposed for tests -------------------------------------------

std::string newConversationID(platform::TimePoint now);
std::string newConversationID(platform::TimePoint now, const std::string& idPart);
std::string newConversationID();  // made at the clock's now
std::vector<std::string> uniqueStrings(const std::vector<std::string>& in);
bool hasAnySkillFile(const std::string& dir);
std::string titleFromID(const std::string& id);
std::string legacySessionKey(const LegacySession& s);
bool shouldUseIncoming(const std::string& diskUpdatedAt, const std::string& incomingUpdatedAt);
SessionsFile mergeSessionsFile(SessionsFile existing, const SessionsFile& incoming);

// Encoders and decoders of the file formats (exposed for tests).
std::string EncodeAccounts(const AccountsFile& f);
std::string EncodePreviews(const PreviewsFile& f);
std::string EncodeSessions(const SessionsFile& f);
AccountsFile DecodeAccounts(const std::string& text);
PreviewsFile DecodePreviews(const std::string& text);
SessionsFile DecodeSessions(const std::string& text);
// The sessions encoder on the general JSON path, which EncodeSessions must
// match byte for byte.
std::string encodeSessionsGeneral(const SessionsFile& f);
// The same for the reader: a sessions file's text on the general JSON path.
[[nodiscard]] Result<SessionsFile> decodeSessionsGeneral(const std::string& path, std::string_view text);
LibraryFile DecodeLibrary(const std::string& text);
// DecodeLibrary's entries as LoadLibraryList keeps them, with their records'
// places in the text when the fast reader took it.
LibraryList DecodeLibraryList(std::string_view text);
// The library on the general JSON path, which DecodeLibrary must match.
LibraryFile decodeLibraryGeneral(std::string_view text);

}  // namespace config
