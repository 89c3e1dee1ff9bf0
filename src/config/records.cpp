/*
 * Keeps the Config's in-memory conversations and per-project base skills, builds the skill
 * catalogue, and handles the last user per SSH client, activity lines and the project list.
 * Conversation and settings methods change Sessions in place and stamp times as RFC 3339 UTC text.
 * For the catalogue, skillFolders lists SkillsDir, skillFolderRuns keeps folders holding a skill
 * file and sorts them in parallel shares, and mergeCatalogue merges those runs with the library's
 * skills, sorted by lowered name, into a SkillList of indices. LoadSkillList overlaps the folder
 * scan with reading the library.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <future>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/parts.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace config {
namespace {

namespace fsx = platform::fsx;
namespace text = platform::text;

// The stamp used by TouchConversation and SetBaseSkillsForProjectKey; unlike NewConversation and
// UpsertConversation, they take no time from the caller.
std::string nowStamp() { return platform::FormatRFC3339UTC(platform::Now()); }

}  // namespace

// ---- conversations ----

std::string newConversationID() { return newConversationID(platform::Now()); }

// Draws a fresh random part for each call; the three-argument overload lets a caller fix it.
std::string newConversationID(platform::TimePoint now) { return newConversationID(now, DrawConversationIDPart()); }

// Four random bytes as eight lower-case hex digits; if the platform cannot supply the bytes, the
// result is empty and the ID is then the time part alone.
std::string DrawConversationIDPart() {
  uint8_t b[4];
  if (!platform::RandomBytes(b)) return {};
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

// The time part has second resolution and is joined to idPart with '-', so IDs made in the same
// second differ only by idPart.
std::string newConversationID(platform::TimePoint now, const std::string& idPart) {
  std::string timePart = platform::FormatUTC(now, "%Y%m%d-%H%M%S");
  if (idPart.empty()) return timePart;
  return timePart + "-" + idPart;
}

// Counts every stored conversation of this project, branch and user, archived ones included, plus
// one: with two already stored, the title is "Conversation 3".
std::string Config::nextConversationTitle(const std::string& project, const std::string& branch,
                                          const std::string& user) const {
  int n = 1;
  for (const auto& c : Sessions.conversations)
    if (c.project == project && c.branch == branch && c.user == user) ++n;
  return fmt::format("Conversation {}", n);
}

Conversation Config::NewConversation(const std::string& user, const std::string& project, const std::string& branch,
                                     const std::string& cli, const std::string& tmuxSession, platform::TimePoint at) {
  return NewConversation(user, project, branch, cli, tmuxSession, at, DrawConversationIDPart());
}

// The title is computed before the push, so the new conversation does not count itself. created_at
// and updated_at share one stamp, and the caller receives a copy while the stored one lives in
// Sessions.
Conversation Config::NewConversation(const std::string& user, const std::string& project, const std::string& branch,
                                     const std::string& cli, const std::string& tmuxSession, platform::TimePoint at,
                                     const std::string& idPart) {
  std::string now = platform::FormatRFC3339UTC(at);
  Conversation c;
  c.id = newConversationID(at, idPart);
  c.title = nextConversationTitle(project, branch, user);
  c.user = user;
  c.project = project;
  c.branch = branch;
  c.cli = cli;
  c.tmux_session = tmuxSession;
  c.created_at = now;
  c.updated_at = now;
  c.last_action = "new";
  Sessions.conversations.push_back(c);
  return c;
}

// Matches on id. A stored non-empty created_at always wins; otherwise the caller's is kept, and
// when that is empty the current stamp is used. updated_at is always set to at, and an unknown id
// is appended.
void Config::UpsertConversation(Conversation c, platform::TimePoint at) {
  std::string now = platform::FormatRFC3339UTC(at);
  if (c.created_at.empty()) c.created_at = now;
  c.updated_at = now;
  for (auto& stored : Sessions.conversations) {
    if (stored.id == c.id) {
      if (!stored.created_at.empty()) c.created_at = stored.created_at;
      stored = std::move(c);
      return;
    }
  }
  Sessions.conversations.push_back(std::move(c));
}

// An unknown id changes nothing and reports nothing.
void Config::TouchConversation(const std::string& id, const std::string& action) {
  for (auto& c : Sessions.conversations) {
    if (c.id == id) {
      c.updated_at = nowStamp();
      c.last_action = action;
      return;
    }
  }
}

// Archived conversations are left out; the newest come first.
std::vector<Conversation> Config::ConversationsForBranch(const std::string& project, const std::string& branch,
                                                         const std::string& user) const {
  std::vector<Conversation> out;
  for (const auto& c : Sessions.conversations)
    if (!c.archived && c.project == project && c.branch == branch && c.user == user) out.push_back(c);
  // RFC 3339 UTC stamps of one format order correctly as text; the stable sort keeps stored order
  // for equal stamps.
  std::stable_sort(out.begin(), out.end(),
                   [](const Conversation& a, const Conversation& b) { return a.updated_at > b.updated_at; });
  return out;
}

std::optional<Conversation> Config::ConversationByID(const std::string& id) const {
  for (const auto& c : Sessions.conversations)
    if (c.id == id) return c;
  return std::nullopt;
}

std::optional<Conversation> Config::ConversationByTmuxSession(const std::string& name) const {
  // An empty name never matches, so conversations without a tmux session are not found by it.
  if (name.empty()) return std::nullopt;
  for (const auto& c : Sessions.conversations)
    if (c.tmux_session == name) return c;
  return std::nullopt;
}

// ---- base skills and catalogue ----

std::vector<std::string> uniqueStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& raw : in) {
    std::string s = text::Trim(raw);
    if (s.empty() || std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Replaces the whole list for an existing key and refreshes its stamp; a new key is appended with
// the current stamp.
void Config::SetBaseSkillsForProjectKey(const std::string& key, const std::vector<std::string>& ids) {
  std::string now = nowStamp();
  auto clean = uniqueStrings(ids);
  for (auto& s : Sessions.project_settings) {
    if (s.project == key) {
      s.base_skills = std::move(clean);
      s.updated_at = now;
      return;
    }
  }
  Sessions.project_settings.push_back({key, std::move(clean), now});
}

std::vector<std::string> Config::BaseSkillsForProjectKey(const std::string& key) const {
  for (const auto& s : Sessions.project_settings)
    if (s.project == key) return s.base_skills;
  return {};
}

std::vector<std::string> Config::BaseSkillsForProject(const std::string& project) const {
  return BaseSkillsForProjectKey(project);
}

std::vector<std::string> Config::BaseSkillsForAutomator(const std::string& name) const {
  // The "automator:" prefix keeps an automator's settings apart from a project with the same name.
  return BaseSkillsForProjectKey(AutomatorProjectSettingsKey(name));
}

namespace {

// A folder counts as a skill when any one of these files exists in it.
constexpr const char* kSkillFiles[] = {"SKILL.md", "SKILL.claude.md", "SKILL.codex.md", "SKILL.opencode.md"};

// hasAnySkillFile of folder `name` in the folder open as `parent`: the look-up
// starts there instead of at the root, for each of a hundred thousand skills
// (`path` is the caller's, used again from one folder to the next).
bool hasAnySkillFileAt(int parent, std::string_view name, std::string& path) {
  // path is rebuilt in place: "name/" stays and only the file name after base is swapped, so no
  // allocation occurs per check once the buffer is large enough.
  path.assign(name);
  path += '/';
  const size_t base = path.size();
  for (const char* f : kSkillFiles) {
    path.resize(base);
    path += f;
    // Looked up relative to the open folder, following links, with the first hit ending the
    // search.
    if (fsx::ExistsAtFollowing(parent, path)) return true;
  }
  return false;
}

}  // namespace

bool hasAnySkillFile(const std::string& dir) {
  for (const char* f : kSkillFiles) {
    // The same four names as hasAnySkillFileAt, but checked by full path from the root.
    if (fsx::Exists(fsx::Join({dir, f}))) return true;
  }
  return false;
}

namespace {

// titleFromID into `out`, which a caller titling many folders uses again.
void titleInto(std::string& out, std::string_view id) {
  // Splits on '-' and '_', skips empty runs and joins words with one space, so "my_cool--skill"
  // gives "My Cool Skill".
  out.clear();
  size_t i = 0;
  while (i < id.size()) {
    if (id[i] == '-' || id[i] == '_') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < id.size() && id[end] != '-' && id[end] != '_') ++end;
    const std::string_view w(id.data() + i, end - i);
    if (!out.empty()) out += ' ';
    // Upper-case the first character (a whole code point), the rest unchanged.
    const char32_t first = text::DecodeAt(w, 0);
    // A length of 0 marks an invalid first byte; such a word is copied unchanged.
    const size_t len = text::ValidUtf8SequenceLength(w, 0);
    char32_t up = first;
    if (len != 0 && first >= U'a' && first <= U'z') {
      up = first - U'a' + U'A';
    } else if (len != 0 && first >= 0xE0 && first <= 0xFE && first != 0xF7) {
      // U+00F7 is the division sign, not a letter, so it is excluded; U+00FF falls outside the
      // range and stays as it is.
      up = first - 0x20;  // Latin-1 lower-case letters
    }
    if (up != first) {
      out += text::Encode(up);
      // Only the first code point is re-encoded; the rest of the word is copied byte for byte.
      out += w.substr(len);
    } else {
      out += w;
    }
    i = end;
  }
}

}  // namespace

std::string titleFromID(const std::string& id) {
  std::string out;
  out.reserve(id.size());
  titleInto(out, id);
  return out;
}

std::vector<LibraryEntry> Config::SkillItems() const { return SkillCatalogue(Library.skills); }

namespace {

// The folders of SkillsDir(), their names back to back (each followed by a
// NUL, so a name is also a C string for the look-ups).
struct Folders {
  std::string names;
  std::vector<size_t> at;
  // Each name ends one byte before the next start, the NUL: with names "ab\0c\0" and at {0,3},
  // name(0) is "ab" and name(1) is "c", which stops before the final NUL.
  std::string_view name(size_t f) const {
    const size_t end = f + 1 < at.size() ? at[f + 1] - 1 : names.size() - 1;
    return std::string_view(names).substr(at[f], end - at[f]);
  }
};

// The skill folders of one share of the listing, sorted by key (the title
// lowered), then by name: the order between folders, taken in name order
// before the catalogue's sort by key.
struct FolderRun {
  // The lowered titles of all rows, back to back; a Row finds its key by offset and length and its
  // folder by index into Folders.
  std::string keys;
  struct Row {
    size_t keyAt;
    uint32_t keyLength;
    uint32_t folder;
  };
  std::vector<Row> rows;
  std::string_view key(const Row& r) const { return std::string_view(keys).substr(r.keyAt, r.keyLength); }
};

// Keys come from titles, so "a-b" and "a_b" share the key "a b", and the folder name then decides.
bool folderBefore(const Folders& folders, std::string_view keyA, uint32_t a, std::string_view keyB, uint32_t b) {
  if (const int c = keyA.compare(keyB); c != 0) return c < 0;
  return folders.name(a) < folders.name(b);
}

// A hundred thousand folders are a hundred thousand look-ups or more: a big
// folder is shared between a few threads, each also keying and sorting its
// share, so what is left after them is a merge (what no thread could be
// started for is done here).
std::vector<FolderRun> skillFolderRuns(const fsx::UniqueFd& dir, const Folders& folders) {
  const size_t count = folders.at.size();
  std::vector<FolderRun> runs(platform::parts::Count(count, 2048));
  // Each share writes only its own FolderRun, so the threads need no lock; title and path are
  // reused across that share's folders.
  auto work = [&](size_t t, size_t from, size_t to) {
    auto& run = runs[t];
    run.rows.reserve(to - from);
    std::string title, path;
    for (size_t f = from; f < to; ++f) {
      const std::string_view name = folders.name(f);
      // Folders without any skill file get no row and never reach the catalogue.
      if (!hasAnySkillFileAt(dir.get(), name, path)) continue;
      titleInto(title, name);
      // The offset is taken before the key is appended, so it points at this row's key.
      run.rows.push_back({run.keys.size(), static_cast<uint32_t>(title.size()), static_cast<uint32_t>(f)});
      run.keys += text::AsciiLower(title);
    }
    std::sort(run.rows.begin(), run.rows.end(), [&](const FolderRun::Row& a, const FolderRun::Row& b) {
      return folderBefore(folders, run.key(a), a.folder, run.key(b), b.folder);
    });
  };
  platform::parts::Run(count, runs.size(), work);
  return runs;
}

struct FolderSkills {
  Folders folders;
  std::vector<FolderRun> runs;
};

// Every folder of SkillsDir() (read in the file system's order: the merge
// sorts once), and those holding a skill file in sorted runs.
FolderSkills skillFolders() {
  FolderSkills out;
  // A missing or unopenable skills folder gives an empty result, and the catalogue then holds only
  // library skills.
  const auto dir = fsx::OpenDir(SkillsDir(), /*followLinks=*/true);
  if (!dir) return out;
  auto& f = out.folders;
  const auto listed = fsx::ForEachDirEntry(dir->get(), [&f](const fsx::DirEntry& entry) {
    if (!entry.is_dir) return;
    f.at.push_back(f.names.size());
    f.names.append(entry.name);
    f.names.push_back('\0');
  });
  // A failed listing discards the names gathered so far instead of returning a partial set.
  if (!listed) return {};
  out.runs = skillFolderRuns(*dir, f);
  return out;
}

}  // namespace

std::string_view SkillList::folderName(size_t f) const {
  // The same layout rule as Folders::name, applied to the moved-in names and offsets.
  const size_t end = f + 1 < folderAt_.size() ? folderAt_[f + 1] - 1 : folderNames_.size() - 1;
  return std::string_view(folderNames_).substr(folderAt_[f], end - folderAt_[f]);
}

std::string_view SkillList::id(size_t row) const {
  // An order value below the library size is a library entry; anything else is a folder index
  // offset by that size. With 3 library skills, o = 5 is folder 2.
  const uint32_t o = order_[row];
  return o < library_.size() ? std::string_view(library_[o].id) : folderName(o - library_.size());
}

std::string SkillList::name(size_t row) const {
  const uint32_t o = order_[row];
  // Folder rows are titled again on each call instead of being stored.
  return o < library_.size() ? library_[o].name : titleFromID(std::string(folderName(o - library_.size())));
}

std::string_view SkillList::description(size_t row) const {
  const uint32_t o = order_[row];
  return o < library_.size() ? std::string_view(library_[o].description) : std::string_view();
}

LibraryEntry SkillList::entry(size_t row) const {
  const uint32_t o = order_[row];
  if (o < library_.size()) return library_[o];
  // A folder row carries only its id, which is the folder name, and a title made from it; every
  // other field stays default.
  LibraryEntry e;
  e.id = folderName(o - library_.size());
  e.name = titleFromID(e.id);
  return e;
}

std::vector<LibraryEntry> SkillList::Entries() const {
  std::vector<LibraryEntry> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(entry(i));
  return out;
}

namespace {

SkillList mergeCatalogue(std::vector<LibraryEntry> librarySkills, FolderSkills found) {
  // Entries without an id are dropped before indexing, so the indices in order match the vector
  // handed to SkillList.
  std::erase_if(librarySkills, [](const LibraryEntry& s) { return s.id.empty(); });
  // The library's skills keep their file order between equal keys.
  std::vector<std::pair<std::string, uint32_t>> library;
  library.reserve(librarySkills.size());
  for (size_t i = 0; i < librarySkills.size(); ++i)
    library.emplace_back(text::AsciiLower(librarySkills[i].name), static_cast<uint32_t>(i));
  // The library is ordered by lowered name and folders by lowered title, so both sides compare the
  // same kind of key.
  std::stable_sort(library.begin(), library.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A folder the library names is the library's entry.
  std::unordered_set<std::string_view> named;
  named.reserve(librarySkills.size());
  for (const auto& s : librarySkills) named.insert(s.id);
  const Folders& folders = found.folders;
  auto& runs = found.runs;
  // A folder whose name equals a library id is removed from every run; the library entry stands
  // for it.
  for (auto& run : runs)
    std::erase_if(run.rows, [&](const FolderRun::Row& r) { return named.contains(folders.name(r.folder)); });

  size_t total = library.size();
  for (const auto& run : runs) total += run.rows.size();
  std::vector<uint32_t> order;
  order.reserve(total);
  const auto libraryCount = static_cast<uint32_t>(librarySkills.size());
  // Merged by key; on equal keys the library first, then the folders by name.
  size_t li = 0;
  std::vector<size_t> at(runs.size(), 0);
  // A k-way merge: each round finds the smallest head among the sorted runs, then takes the next
  // library skill when its key is less than or equal to that head. A library "alpha" therefore
  // precedes a folder keyed "alpha".
  for (;;) {
    const FolderRun::Row* folder = nullptr;
    std::string_view folderKey;
    size_t from = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (at[r] == runs[r].rows.size()) continue;
      const auto& row = runs[r].rows[at[r]];
      if (!folder || folderBefore(folders, runs[r].key(row), row.folder, folderKey, folder->folder)) {
        folder = &row;
        folderKey = runs[r].key(row);
        from = r;
      }
    }
    if (li < library.size() && (!folder || library[li].first <= folderKey)) {
      order.push_back(library[li++].second);
    } else if (folder) {
      // Folders are numbered after the library, matching how SkillList decodes order values.
      order.push_back(libraryCount + folder->folder);
      ++at[from];
    } else {
      // Reached only when the library and every run are exhausted.
      break;
    }
  }
  return SkillList(std::move(librarySkills), std::move(found.folders.names), std::move(found.folders.at),
                   std::move(order));
}

}  // namespace

SkillList ListSkills(std::vector<LibraryEntry> librarySkills) {
  return mergeCatalogue(std::move(librarySkills), skillFolders());
}

SkillList LoadSkillList(LibraryList& library) {
  // The folders are looked at while the library is read: neither needs the other.
  std::future<FolderSkills> folders;
  try {
    // std::async throws std::system_error when no thread can be started; the deferred fallback
    // runs the scan on get(), after the library is read.
    folders = std::async(std::launch::async, skillFolders);
  } catch (const std::system_error&) {
    folders = std::async(std::launch::deferred, skillFolders);
  }
  // The caller's library is filled here; the merge then works on a copy of its skills.
  library = LoadLibraryList();
  // get() waits for the scan and passes on any exception it threw.
  return mergeCatalogue(library.skills, folders.get());
}

std::vector<LibraryEntry> SkillCatalogue(std::vector<LibraryEntry> librarySkills) {
  return ListSkills(std::move(librarySkills)).Entries();
}

std::vector<LibraryEntry> LoadSkillCatalogue(LibraryList& library) { return LoadSkillList(library).Entries(); }

std::string Config::PreviewForBranch(const std::string& project, const std::string& branch) const {
  for (const auto& p : Previews.previews)
    if (p.project == project && p.branch == branch) return PreviewAddress(p.subdomain);
  return {};
}

// ---- identity ----

std::string sshClientIP() {
  // The first field of SSH_CLIENT is the client address; outside SSH the variable is empty, so
  // LastUserFile gives empty and no user is remembered.
  auto fields = text::Fields(platform::proc::Getenv("SSH_CLIENT"));
  return fields.empty() ? std::string() : fields[0];
}

const Account* DetectUser(const std::vector<Account>& accounts) {
  std::string path = LastUserFile(sshClientIP());
  if (path.empty()) return nullptr;
  // A missing, oversized or unreadable file gives no user.
  auto content = fsx::ReadRegular(path, fsx::kMaxRecordBytes);
  if (!content) return nullptr;
  // Surrounding blanks from the saved file are trimmed before the account look-up.
  return FindAccount(accounts, text::Trim(*content));
}

void SaveLastUser(const std::string& name) {
  std::string path = LastUserFile(sshClientIP());
  if (path.empty()) return;
  (void)fsx::MkdirAll(ConfigDir(), 0755);
  (void)fsx::WriteFileAtomic(path, name, 0644);
}

// ---- activity ----

std::string activityLine(const std::string& localTime, const std::string& user, const std::string& project,
                         const std::string& branch, const std::string& action) {
  // Two spaces follow the time, and user, project and branch are padded to 10, 14 and 30 columns
  // so that lines align.
  return fmt::format("{}  {} {} {} {}\n", localTime, text::PadRight(user, 10), text::PadRight(project, 14),
                     text::PadRight(branch, 30), action);
}

Status LogActivity(const std::string& user, const std::string& project, const std::string& branch,
                   const std::string& action) {
  (void)fsx::MkdirAll(ConfigDir(), 0755);
  std::string line =
      activityLine(platform::FormatLocal(platform::Now(), "%Y-%m-%d %H:%M"), user, project, branch, action);
  // Only the append's status is returned; the directory creation above ignores its result.
  return fsx::AppendLine(ActivityPath(), line, 0644, fsx::kMaxLogBytes);
}

// ---- projects ----

std::vector<std::string> ListProjects() {
  std::vector<std::string> out;
  auto entries = fsx::ReadDir(ProjectsDir());
  // A missing or unreadable projects folder gives an empty list.
  if (!entries) return out;
  for (const auto& e : *entries)
    if (e.is_dir && !text::EndsWith(e.name, "-worktrees")) out.push_back(e.name);
  return out;
}

// Only checks that CLAUDE.md exists; its contents are not read.
bool HasClaudeMD(const std::string& project) { return fsx::Exists(ProjectDir(project) + "/CLAUDE.md"); }

}  // namespace config
