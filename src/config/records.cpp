#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace config {
namespace {

namespace fsx = platform::fsx;
namespace text = platform::text;

std::string nowStamp() { return platform::FormatRFC3339UTC(platform::Now()); }

}  // namespace

// ---- conversations ----

std::string newConversationID() { return newConversationID(platform::Now()); }

std::string newConversationID(platform::TimePoint now) { return newConversationID(now, DrawConversationIDPart()); }

std::string DrawConversationIDPart() {
  uint8_t b[4];
  if (!platform::RandomBytes(b)) return {};
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

std::string newConversationID(platform::TimePoint now, const std::string& idPart) {
  std::string timePart = platform::FormatUTC(now, "%Y%m%d-%H%M%S");
  if (idPart.empty()) return timePart;
  return timePart + "-" + idPart;
}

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

void Config::TouchConversation(const std::string& id, const std::string& action) {
  for (auto& c : Sessions.conversations) {
    if (c.id == id) {
      c.updated_at = nowStamp();
      c.last_action = action;
      return;
    }
  }
}

std::vector<Conversation> Config::ConversationsForBranch(const std::string& project, const std::string& branch,
                                                         const std::string& user) const {
  std::vector<Conversation> out;
  for (const auto& c : Sessions.conversations)
    if (!c.archived && c.project == project && c.branch == branch && c.user == user) out.push_back(c);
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
  return BaseSkillsForProjectKey(AutomatorProjectSettingsKey(name));
}

namespace {

constexpr const char* kSkillFiles[] = {"SKILL.md", "SKILL.claude.md", "SKILL.codex.md", "SKILL.opencode.md"};

// hasAnySkillFile of folder `name` in the folder open as `parent`: the look-up
// starts there instead of at the root, for each of a hundred thousand skills.
bool hasAnySkillFileAt(int parent, const std::string& name) {
  std::string path = name + "/";
  const size_t base = path.size();
  for (const char* f : kSkillFiles) {
    path.resize(base);
    path += f;
    if (fsx::ExistsAtFollowing(parent, path)) return true;
  }
  return false;
}

}  // namespace

bool hasAnySkillFile(const std::string& dir) {
  for (const char* f : kSkillFiles) {
    if (fsx::Exists(fsx::Join({dir, f}))) return true;
  }
  return false;
}

std::string titleFromID(const std::string& id) {
  // Built in place: a catalogue makes one for each of up to a hundred
  // thousand folders.
  std::string out;
  out.reserve(id.size());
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
    const size_t len = text::ValidUtf8SequenceLength(w, 0);
    char32_t up = first;
    if (len != 0 && first >= U'a' && first <= U'z') {
      up = first - U'a' + U'A';
    } else if (len != 0 && first >= 0xE0 && first <= 0xFE && first != 0xF7) {
      up = first - 0x20;  // Latin-1 lower-case letters
    }
    if (up != first) {
      out += text::Encode(up);
      out += w.substr(len);
    } else {
      out += w;
    }
    i = end;
  }
  return out;
}

std::vector<LibraryEntry> Config::SkillItems() const { return SkillCatalogue(Library.skills); }

namespace {

// Whether each named folder holds a skill file. A hundred thousand folders
// are a hundred thousand look-ups or more: a big folder is shared between a
// few threads (what no thread could be started for is checked here).
std::vector<char> holdSkillFiles(const fsx::UniqueFd* dir, const std::vector<const std::string*>& names) {
  std::vector<char> out(names.size());
  auto check = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      out[i] = dir ? hasAnySkillFileAt(dir->get(), *names[i]) : hasAnySkillFile(fsx::Join({SkillsDir(), *names[i]}));
  };
  constexpr size_t kPerThread = 2048;
  const size_t threads =
      std::clamp<size_t>(names.size() / kPerThread, 1, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  const size_t chunk = (names.size() + threads - 1) / threads;
  std::vector<std::thread> helpers;
  size_t startedUpTo = std::min(names.size(), chunk);
  for (size_t t = 1; t < threads; ++t) {
    const size_t from = std::min(names.size(), t * chunk), to = std::min(names.size(), (t + 1) * chunk);
    try {
      helpers.emplace_back(check, from, to);
    } catch (const std::system_error&) {
      break;
    }
    startedUpTo = to;
  }
  check(0, std::min(names.size(), chunk));
  check(startedUpTo, names.size());
  for (auto& h : helpers) h.join();
  return out;
}

// Every folder of SkillsDir() holding a skill file, in name order, titled.
std::vector<LibraryEntry> skillFolders() {
  std::vector<LibraryEntry> out;
  auto entries = fsx::ReadDir(SkillsDir());
  if (!entries) return out;
  std::vector<const std::string*> names;
  for (const auto& e : *entries)
    if (e.is_dir) names.push_back(&e.name);
  const auto dir = fsx::OpenDir(SkillsDir(), /*followLinks=*/true);
  const auto holds = holdSkillFiles(dir ? &*dir : nullptr, names);
  out.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!holds[i]) continue;
    LibraryEntry item;
    item.id = *names[i];
    item.name = titleFromID(item.id);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<LibraryEntry> mergeCatalogue(std::vector<LibraryEntry> librarySkills, std::vector<LibraryEntry> folders) {
  std::erase_if(librarySkills, [](const LibraryEntry& s) { return s.id.empty(); });
  std::vector<LibraryEntry> out = std::move(librarySkills);
  // Room for every folder first: `seen` looks at the library's ids in place.
  out.reserve(out.size() + folders.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(out.size());
  for (const auto& s : out) seen.insert(s.id);
  for (auto& f : folders)
    if (!seen.contains(f.id)) out.push_back(std::move(f));
  // Each key lowered once: a catalogue can hold a hundred thousand skills.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(text::AsciiLower(out[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LibraryEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

}  // namespace

std::vector<LibraryEntry> SkillCatalogue(std::vector<LibraryEntry> librarySkills) {
  return mergeCatalogue(std::move(librarySkills), skillFolders());
}

std::vector<LibraryEntry> LoadSkillCatalogue(LibraryList& library) {
  // The folders are looked at while the library is read: neither needs the other.
  std::future<std::vector<LibraryEntry>> folders;
  try {
    folders = std::async(std::launch::async, skillFolders);
  } catch (const std::system_error&) {
    folders = std::async(std::launch::deferred, skillFolders);
  }
  library = LoadLibraryList();
  return mergeCatalogue(library.skills, folders.get());
}

std::string Config::PreviewForBranch(const std::string& project, const std::string& branch) const {
  for (const auto& p : Previews.previews)
    if (p.project == project && p.branch == branch) return PreviewAddress(p.subdomain);
  return {};
}

// ---- identity ----

std::string sshClientIP() {
  auto fields = text::Fields(platform::proc::Getenv("SSH_CLIENT"));
  return fields.empty() ? std::string() : fields[0];
}

const Account* DetectUser(const std::vector<Account>& accounts) {
  std::string path = LastUserFile(sshClientIP());
  if (path.empty()) return nullptr;
  auto content = fsx::ReadRegular(path, fsx::kMaxRecordBytes);
  if (!content) return nullptr;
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
  return fmt::format("{}  {} {} {} {}\n", localTime, text::PadRight(user, 10), text::PadRight(project, 14),
                     text::PadRight(branch, 30), action);
}

Status LogActivity(const std::string& user, const std::string& project, const std::string& branch,
                   const std::string& action) {
  (void)fsx::MkdirAll(ConfigDir(), 0755);
  std::string line =
      activityLine(platform::FormatLocal(platform::Now(), "%Y-%m-%d %H:%M"), user, project, branch, action);
  return fsx::AppendLine(ActivityPath(), line, 0644, fsx::kMaxLogBytes);
}

// ---- projects ----

std::vector<std::string> ListProjects() {
  std::vector<std::string> out;
  auto entries = fsx::ReadDir(ProjectsDir());
  if (!entries) return out;
  for (const auto& e : *entries)
    if (e.is_dir && !text::EndsWith(e.name, "-worktrees")) out.push_back(e.name);
  return out;
}

bool HasClaudeMD(const std::string& project) { return fsx::Exists(ProjectDir(project) + "/CLAUDE.md"); }

}  // namespace config
