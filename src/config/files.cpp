#include <sys/stat.h>

#include <unordered_map>

#include "config/config.h"
#include "config/sessions_json.h"
#include "platform/fsx.h"
#include "platform/json.h"

namespace config {
namespace {

namespace fsx = platform::fsx;
using platform::json::GetBool;
using platform::json::GetInt;
using platform::json::GetString;
using platform::json::Json;
using platform::json::Unknown;
using platform::json::WithKept;

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;

void putString(Json& j, const char* key, const std::string& v, bool omitEmpty = false) {
  if (omitEmpty && v.empty()) return;
  j[key] = v;
}


// ---- accounts ----

Json encodeAccount(const Account& a) {
  Json j = Json::object();
  putString(j, "name", a.name);
  putString(j, "plan", a.plan);
  putString(j, "github_key", a.github_key);
  putString(j, "git_name", a.git_name);
  putString(j, "git_email", a.git_email);
  putString(j, "github_user", a.github_user, true);
  putString(j, "nickname", a.nickname, true);
  putString(j, "color", a.color);
  putString(j, "emoji", a.emoji, true);
  if (a.welcomed) j["welcomed"] = true;
  if (a.tutorial_done) j["tutorial_done"] = true;
  return WithKept(j, a.kept);
}

Account decodeAccount(const Json& j) {
  Account a;
  a.name = GetString(j, "name");
  a.plan = GetString(j, "plan");
  a.github_key = GetString(j, "github_key");
  a.git_name = GetString(j, "git_name");
  a.git_email = GetString(j, "git_email");
  a.github_user = GetString(j, "github_user");
  a.nickname = GetString(j, "nickname");
  a.color = GetString(j, "color");
  a.emoji = GetString(j, "emoji");
  a.welcomed = GetBool(j, "welcomed");
  a.tutorial_done = GetBool(j, "tutorial_done");
  a.kept = Unknown(j, {"name", "plan", "github_key", "git_name", "git_email", "github_user", "nickname", "color",
                       "emoji", "welcomed", "tutorial_done"});
  return a;
}

// ---- previews ----

Json encodePreview(const Preview& p) {
  Json j = Json::object();
  j["subdomain"] = p.subdomain;
  j["port"] = p.port;
  j["project"] = p.project;
  j["branch"] = p.branch;
  j["user"] = p.user;
  j["framework"] = p.framework;
  if (p.pid != 0) j["pid"] = p.pid;
  return WithKept(j, p.kept);
}

Preview decodePreview(const Json& j) {
  Preview p;
  p.subdomain = GetString(j, "subdomain");
  p.port = GetInt(j, "port");
  p.project = GetString(j, "project");
  p.branch = GetString(j, "branch");
  p.user = GetString(j, "user");
  p.framework = GetString(j, "framework");
  p.pid = GetInt(j, "pid");
  p.kept = Unknown(j, {"subdomain", "port", "project", "branch", "user", "framework", "pid"});
  return p;
}

// ---- sessions ----

Json encodeLegacy(const LegacySession& s) {
  Json j = Json::object();
  putString(j, "name", s.name, true);
  putString(j, "project", s.project, true);
  putString(j, "branch", s.branch, true);
  putString(j, "user", s.user, true);
  return WithKept(j, s.kept);
}

LegacySession decodeLegacy(const Json& j) {
  return {GetString(j, "name"), GetString(j, "project"), GetString(j, "branch"), GetString(j, "user"),
          Unknown(j, {"name", "project", "branch", "user"})};
}

Json encodeConversation(const Conversation& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["title"] = c.title;
  j["user"] = c.user;
  j["project"] = c.project;
  j["branch"] = c.branch;
  j["cli"] = c.cli;
  j["tmux_session"] = c.tmux_session;
  j["created_at"] = c.created_at;
  j["updated_at"] = c.updated_at;
  putString(j, "last_action", c.last_action, true);
  if (c.archived) j["archived"] = true;
  return WithKept(j, c.kept);
}

Conversation decodeConversation(const Json& j) {
  Conversation c;
  c.id = GetString(j, "id");
  c.title = GetString(j, "title");
  c.user = GetString(j, "user");
  c.project = GetString(j, "project");
  c.branch = GetString(j, "branch");
  c.cli = GetString(j, "cli");
  c.tmux_session = GetString(j, "tmux_session");
  c.created_at = GetString(j, "created_at");
  c.updated_at = GetString(j, "updated_at");
  c.last_action = GetString(j, "last_action");
  c.archived = GetBool(j, "archived");
  c.kept = Unknown(j, {"id", "title", "user", "project", "branch", "cli", "tmux_session", "created_at", "updated_at",
                       "last_action", "archived"});
  return c;
}

Json encodeSettings(const ProjectSettings& s) {
  Json j = Json::object();
  j["project"] = s.project;
  if (!s.base_skills.empty()) j["base_skills"] = s.base_skills;
  putString(j, "updated_at", s.updated_at, true);
  return WithKept(j, s.kept);
}

ProjectSettings decodeSettings(const Json& j) {
  return {GetString(j, "project"), platform::json::GetStrings(j, "base_skills"), GetString(j, "updated_at"),
          Unknown(j, {"project", "base_skills", "updated_at"})};
}

// ---- library ----

LibraryItem decodeLibraryItem(const Json& j) {
  LibraryItem it;
  it.id = GetString(j, "id");
  it.name = GetString(j, "name");
  it.description = GetString(j, "description");
  it.usage = GetString(j, "usage");
  it.installed_at = GetString(j, "installed_at");
  it.installed_by = GetString(j, "installed_by");
  if (auto r = j.find("ratings"); r != j.end() && r->is_object()) {
    for (auto kv = r->begin(); kv != r->end(); ++kv)
      if (kv.value().is_number_integer()) it.ratings[kv.key()] = kv.value().get<int64_t>();
  }
  if (auto a = j.find("avg_rating"); a != j.end() && a->is_number()) it.avg_rating = a->get<double>();
  return it;
}

// Each element of a list key that is an object, decoded; anything else is skipped.
template <class T, class F>
std::vector<T> decodeList(const Json& root, const char* key, F decode, bool* present = nullptr) {
  std::vector<T> out;
  if (!root.is_object()) return out;
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return out;
  if (present) *present = true;
  for (const auto& el : *it)
    if (el.is_object()) out.push_back(decode(el));
  return out;
}

Json parseOrNull(const std::string& text) {
  auto parsed = platform::json::Parse(text);
  if (!parsed || !parsed->is_object()) return Json();
  return std::move(*parsed);
}

Status writeFile(const std::string& path, const std::string& data) {
  (void)fsx::MkdirAll(ConfigDir(), kDirMode);
  fsx::RemoveStaleTemporaries(path);
  return fsx::WriteFileAtomic(path, data, kFileMode, fsx::Links::WriteTarget);
}

std::string readOrEmpty(const std::string& path) {
  auto r = fsx::ReadFile(path);
  return r ? *r : std::string();
}

AccountsFile decodeAccounts(const Json& root) {
  AccountsFile f;
  bool present = false;
  f.accounts = decodeList<Account>(root, "accounts", decodeAccount, &present);
  f.accounts_null = !present;
  if (root.is_object()) {
    if (auto b = root.find("api_backup"); b != root.end()) {
      f.api_backup.key = GetString(*b, "key");
      f.api_backup.kept = Unknown(*b, {"key"});
    }
  }
  f.kept = Unknown(root, {"accounts", "api_backup"});
  return f;
}

PreviewsFile decodePreviews(const Json& root) {
  PreviewsFile f;
  bool present = false;
  f.previews = decodeList<Preview>(root, "previews", decodePreview, &present);
  f.previews_null = !present;
  f.next_port = GetInt(root, "next_port");
  f.kept = Unknown(root, {"previews", "next_port"});
  return f;
}

SessionsFile decodeSessions(const Json& root) {
  SessionsFile f;
  f.sessions = decodeList<LegacySession>(root, "sessions", decodeLegacy);
  f.conversations = decodeList<Conversation>(root, "conversations", decodeConversation);
  f.project_settings = decodeList<ProjectSettings>(root, "project_settings", decodeSettings);
  f.kept = Unknown(root, {"sessions", "conversations", "project_settings"});
  return f;
}

// A reader that never fails: the empty record, with the reason kept.
template <class File>
File orEmpty(Result<File> r) {
  if (r) return std::move(*r);
  File f;
  f.unreadable = r.error().message;
  return f;
}

Result<fsx::FileLock> lockFor(const std::string& path) {
  (void)fsx::MkdirAll(ConfigDir(), kDirMode);
  return fsx::FileLock::Acquire(path);
}

template <class T, class KeyFn, class ReplaceFn>
std::vector<T> mergeList(std::vector<T> disk, const std::vector<T>& incoming, KeyFn key, ReplaceFn replace) {
  std::vector<T> out = std::move(disk);
  std::unordered_map<std::string, size_t> index;
  index.reserve(out.size() + incoming.size());
  for (size_t i = 0; i < out.size(); ++i) index.insert_or_assign(key(out[i]), i);
  for (const auto& in : incoming) {
    auto k = key(in);
    auto it = index.find(k);
    if (it != index.end()) {
      if (replace(out[it->second], in)) out[it->second] = in;
    } else {
      index[k] = out.size();
      out.push_back(in);
    }
  }
  return out;
}

}  // namespace

// ---- encoding ----

std::string EncodeAccounts(const AccountsFile& f) {
  Json j = Json::object();
  if (f.accounts.empty() && f.accounts_null) {
    j["accounts"] = nullptr;
  } else {
    Json arr = Json::array();
    for (const auto& a : f.accounts) arr.push_back(encodeAccount(a));
    j["accounts"] = std::move(arr);
  }
  j["api_backup"] = WithKept(Json::object({{"key", f.api_backup.key}}), f.api_backup.kept);
  return platform::json::Dump(WithKept(j, f.kept));
}

std::string EncodePreviews(const PreviewsFile& f) {
  Json j = Json::object();
  if (f.previews.empty() && f.previews_null) {
    j["previews"] = nullptr;
  } else {
    Json arr = Json::array();
    for (const auto& p : f.previews) arr.push_back(encodePreview(p));
    j["previews"] = std::move(arr);
  }
  j["next_port"] = f.next_port;
  return platform::json::Dump(WithKept(j, f.kept));
}

std::string EncodeSessions(const SessionsFile& f) { return detail::EncodeSessionsDirect(f); }

std::string encodeSessionsGeneral(const SessionsFile& f) {
  Json j = Json::object();
  auto put = [&](const char* key, const auto& list, auto enc) {
    if (list.empty()) return;
    Json arr = Json::array();
    for (const auto& e : list) arr.push_back(enc(e));
    j[key] = std::move(arr);
  };
  put("sessions", f.sessions, encodeLegacy);
  put("conversations", f.conversations, encodeConversation);
  put("project_settings", f.project_settings, encodeSettings);
  return platform::json::Dump(WithKept(j, f.kept));
}

AccountsFile DecodeAccounts(const std::string& text) { return decodeAccounts(parseOrNull(text)); }
PreviewsFile DecodePreviews(const std::string& text) { return decodePreviews(parseOrNull(text)); }
SessionsFile DecodeSessions(const std::string& text) {
  if (auto fast = detail::DecodeSessionsFast(text)) return std::move(*fast);
  return decodeSessions(parseOrNull(text));
}

LibraryFile DecodeLibrary(const std::string& text) {
  LibraryFile f;
  Json root = parseOrNull(text);
  f.skills = decodeList<LibraryItem>(root, "skills", decodeLibraryItem);
  f.plugins = decodeList<LibraryItem>(root, "plugins", decodeLibraryItem);
  f.mcp_servers = decodeList<MCPServer>(root, "mcp_servers", [](const Json& j) {
    MCPServer s;
    static_cast<LibraryItem&>(s) = decodeLibraryItem(j);
    s.url = GetString(j, "url");
    return s;
  });
  return f;
}

// ---- loading ----

Result<AccountsFile> ReadAccounts() {
  auto root = platform::json::ReadStateFile(AccountsPath());
  if (!root) return std::unexpected(root.error());
  return decodeAccounts(*root);
}

Result<PreviewsFile> ReadPreviews() {
  auto root = platform::json::ReadStateFile(PreviewsPath());
  if (!root) return std::unexpected(root.error());
  PreviewsFile f = decodePreviews(*root);
  if (f.next_port == 0) f.next_port = 3001;
  return f;
}

Result<SessionsFile> ReadSessions() {
  const std::string& path = SessionsPath();
  auto text = platform::json::ReadStateText(path, detail::SessionsTextPadding());
  if (!text) return std::unexpected(text.error());
  if (!*text) return SessionsFile{};
  if (auto fast = detail::DecodeSessionsFast(**text)) return std::move(*fast);
  return decodeSessionsGeneral(path, **text);
}

Result<SessionsFile> decodeSessionsGeneral(const std::string& path, std::string_view text) {
  auto root = platform::json::ParseStateText(path, text);
  if (!root) return std::unexpected(root.error());
  return decodeSessions(*root);
}

AccountsFile LoadAccounts() { return orEmpty(ReadAccounts()); }

PreviewsFile LoadPreviews() {
  PreviewsFile f = orEmpty(ReadPreviews());
  if (f.next_port == 0) f.next_port = 3001;
  return f;
}

SessionsFile LoadSessions() { return orEmpty(ReadSessions()); }
LibraryFile LoadLibrary() { return DecodeLibrary(readOrEmpty(LibraryPath())); }

Result<Config> LoadWithoutSessions() {
  Config c;
  c.Accounts = LoadAccounts();
  c.Previews = LoadPreviews();
  c.Library = LoadLibrary();
  return c;
}

Result<Config> Load() {
  auto c = LoadWithoutSessions();
  if (c) c->Sessions = LoadSessions();
  return c;
}

// ---- saving ----

// Writes a whole new record under the file's lock, unless the file on disk
// cannot be read: what it holds would be lost.
Status replaceState(const std::string& path, const std::string& data) {
  auto lock = lockFor(path);
  if (!lock) return std::unexpected(lock.error());
  if (auto disk = platform::json::ReadStateFile(path); !disk) return std::unexpected(disk.error());
  return writeFile(path, data);
}

Status SaveAccounts(const AccountsFile& accounts) { return replaceState(AccountsPath(), EncodeAccounts(accounts)); }
Status SavePreviews(const PreviewsFile& previews) { return replaceState(PreviewsPath(), EncodePreviews(previews)); }

Status UpdateAccounts(const std::function<void(AccountsFile&)>& change) {
  auto lock = lockFor(AccountsPath());
  if (!lock) return std::unexpected(lock.error());
  auto f = ReadAccounts();
  if (!f) return std::unexpected(f.error());
  change(*f);
  return writeFile(AccountsPath(), EncodeAccounts(*f));
}

Status UpdatePreviews(const std::function<void(PreviewsFile&)>& change) {
  auto lock = lockFor(PreviewsPath());
  if (!lock) return std::unexpected(lock.error());
  auto f = ReadPreviews();
  if (!f) return std::unexpected(f.error());
  change(*f);
  return writeFile(PreviewsPath(), EncodePreviews(*f));
}

std::string legacySessionKey(const LegacySession& s) {
  if (!s.name.empty()) return s.name;
  std::string k = s.project;
  k.push_back('\0');
  k += s.branch;
  k.push_back('\0');
  k += s.user;
  return k;
}

bool shouldUseIncoming(const std::string& disk, const std::string& incoming) {
  if (disk.empty()) return true;
  if (incoming.empty()) return false;
  return incoming >= disk;
}

SessionsFile mergeSessionsFile(SessionsFile existing, const SessionsFile& incoming) {
  SessionsFile out;
  out.kept = existing.kept.empty() ? incoming.kept : std::move(existing.kept);
  out.sessions = mergeList(std::move(existing.sessions), incoming.sessions, legacySessionKey,
                           [](const LegacySession&, const LegacySession&) { return true; });
  out.conversations = mergeList(
      std::move(existing.conversations), incoming.conversations, [](const Conversation& c) { return c.id; },
      [](const Conversation& d, const Conversation& i) { return shouldUseIncoming(d.updated_at, i.updated_at); });
  out.project_settings = mergeList(
      std::move(existing.project_settings), incoming.project_settings,
      [](const ProjectSettings& s) { return s.project; },
      [](const ProjectSettings& d, const ProjectSettings& i) { return shouldUseIncoming(d.updated_at, i.updated_at); });
  return out;
}

Status SaveSessions(SessionsFile& sessions) {
  auto lock = lockFor(SessionsPath());
  if (!lock) return std::unexpected(lock.error());
  auto disk = ReadSessions();
  if (!disk) return std::unexpected(disk.error());
  SessionsFile result = mergeSessionsFile(std::move(*disk), sessions);
  if (auto w = writeFile(SessionsPath(), EncodeSessions(result)); !w) return w;
  sessions = std::move(result);
  return {};
}

Account* FindAccount(std::vector<Account>& accounts, const std::string& name) {
  for (auto& a : accounts)
    if (a.name == name) return &a;
  return nullptr;
}

const Account* FindAccount(const std::vector<Account>& accounts, const std::string& name) {
  for (const auto& a : accounts)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace config
