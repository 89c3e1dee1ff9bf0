#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <mutex>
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
using platform::json::Shape;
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

Account decodeAccount(const Json& j, Shape& sh) {
  Account a;
  a.name = sh.String(j, "name");
  a.plan = sh.String(j, "plan");
  a.github_key = sh.String(j, "github_key");
  a.git_name = sh.String(j, "git_name");
  a.git_email = sh.String(j, "git_email");
  a.github_user = sh.String(j, "github_user");
  a.nickname = sh.String(j, "nickname");
  a.color = sh.String(j, "color");
  a.emoji = sh.String(j, "emoji");
  a.welcomed = sh.Bool(j, "welcomed");
  a.tutorial_done = sh.Bool(j, "tutorial_done");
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

Preview decodePreview(const Json& j, Shape& sh) {
  Preview p;
  p.subdomain = sh.String(j, "subdomain");
  p.port = sh.Int(j, "port");
  p.project = sh.String(j, "project");
  p.branch = sh.String(j, "branch");
  p.user = sh.String(j, "user");
  p.framework = sh.String(j, "framework");
  p.pid = sh.Int(j, "pid");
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

LegacySession decodeLegacy(const Json& j, Shape& sh) {
  LegacySession s;
  s.name = sh.String(j, "name");
  s.project = sh.String(j, "project");
  s.branch = sh.String(j, "branch");
  s.user = sh.String(j, "user");
  s.kept = Unknown(j, {"name", "project", "branch", "user"});
  return s;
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

Conversation decodeConversation(const Json& j, Shape& sh) {
  Conversation c;
  c.id = sh.String(j, "id");
  c.title = sh.String(j, "title");
  c.user = sh.String(j, "user");
  c.project = sh.String(j, "project");
  c.branch = sh.String(j, "branch");
  c.cli = sh.String(j, "cli");
  c.tmux_session = sh.String(j, "tmux_session");
  c.created_at = sh.String(j, "created_at");
  c.updated_at = sh.String(j, "updated_at");
  c.last_action = sh.String(j, "last_action");
  c.archived = sh.Bool(j, "archived");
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

ProjectSettings decodeSettings(const Json& j, Shape& sh) {
  ProjectSettings p;
  p.project = sh.String(j, "project");
  p.base_skills = sh.Strings(j, "base_skills");
  p.updated_at = sh.String(j, "updated_at");
  p.kept = Unknown(j, {"project", "base_skills", "updated_at"});
  return p;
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

// The same for a state file that is rewritten: what is not a list, or not an
// object in it, is remembered in sh.
template <class T, class F>
std::vector<T> decodeRecords(const Json& root, const char* key, Shape& sh, F decode, bool* present = nullptr) {
  std::vector<T> out;
  sh.At(nullptr);
  const Json* list = sh.List(root, key);
  if (!list) return out;
  if (present) *present = true;
  out.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& el = (*list)[i];
    if (sh.Record(el, key, i)) out.push_back(decode(el, sh));
  }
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
  auto r = fsx::ReadRegularFollowing(path, fsx::kMaxStateBytes);
  return r ? *r : std::string();
}

AccountsFile decodeAccounts(const Json& root, Shape& sh) {
  AccountsFile f;
  bool present = false;
  f.accounts = decodeRecords<Account>(root, "accounts", sh, decodeAccount, &present);
  f.accounts_null = !present;
  sh.At(nullptr);
  if (const Json* b = sh.Object(root, "api_backup")) {
    sh.AtMember("api_backup", "");
    f.api_backup.key = sh.String(*b, "key");
    f.api_backup.kept = Unknown(*b, {"key"});
  }
  f.kept = Unknown(root, {"accounts", "api_backup"});
  return f;
}

PreviewsFile decodePreviews(const Json& root, Shape& sh) {
  PreviewsFile f;
  bool present = false;
  f.previews = decodeRecords<Preview>(root, "previews", sh, decodePreview, &present);
  f.previews_null = !present;
  sh.At(nullptr);
  f.next_port = sh.Int(root, "next_port");
  f.kept = Unknown(root, {"previews", "next_port"});
  return f;
}

SessionsFile decodeSessions(const Json& root, Shape& sh) {
  SessionsFile f;
  f.sessions = decodeRecords<LegacySession>(root, "sessions", sh, decodeLegacy);
  f.conversations = decodeRecords<Conversation>(root, "conversations", sh, decodeConversation);
  f.project_settings = decodeRecords<ProjectSettings>(root, "project_settings", sh, decodeSettings);
  f.kept = Unknown(root, {"sessions", "conversations", "project_settings"});
  return f;
}

// A file read for a rewrite: a value the record cannot hold is an error that
// names the file and where the value stands, as for a file that does not parse.
template <class File>
Result<File> strict(const std::string& path, File f, const Shape& sh) {
  if (sh.Error()) return platform::Failf("{} : fichier illisible, laissé tel quel ({})", path, *sh.Error());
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

AccountsFile DecodeAccounts(const std::string& text) {
  Shape sh;
  return decodeAccounts(parseOrNull(text), sh);
}
PreviewsFile DecodePreviews(const std::string& text) {
  Shape sh;
  return decodePreviews(parseOrNull(text), sh);
}
SessionsFile DecodeSessions(const std::string& text) {
  if (auto fast = detail::DecodeSessionsFast(text, text.capacity() - text.size())) return std::move(*fast);
  Shape sh;
  return decodeSessions(parseOrNull(text), sh);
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

namespace {

// `strictShape`: a value the record cannot hold is an error (the read of a
// rewrite); otherwise the rest is taken and the reason kept in `unreadable`.
template <class File, class Decode>
Result<File> readState(const std::string& path, bool strictShape, Decode decode) {
  auto root = platform::json::ReadStateFile(path);
  if (!root) return std::unexpected(root.error());
  Shape sh;
  File f = decode(*root, sh);
  if (!sh.Error()) return f;
  if (strictShape) return strict(path, std::move(f), sh);
  f.unreadable = strict(path, File{}, sh).error().message;
  return f;
}

Result<AccountsFile> readAccounts(bool strictShape) {
  return readState<AccountsFile>(AccountsPath(), strictShape, decodeAccounts);
}

Result<PreviewsFile> readPreviews(bool strictShape) {
  auto f = readState<PreviewsFile>(PreviewsPath(), strictShape, decodePreviews);
  if (f && f->next_port == 0) f->next_port = 3001;
  return f;
}

uint64_t mix(uint64_t h, std::string_view s) {
  return h ^ (std::hash<std::string_view>{}(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

uint64_t mixKept(uint64_t h, const platform::json::KeptKeys& kept) {
  for (const auto& k : kept) h = mix(mix(mix(h, k.after), k.key), k.value);
  return h;
}

// What an entry held when it was read, to tell at the next save whether this
// process changed it since. Never 0, which marks an entry made here.
uint64_t fingerprint(const Conversation& c) {
  uint64_t h = 0;
  for (const std::string* f : {&c.id, &c.title, &c.user, &c.project, &c.branch, &c.cli, &c.tmux_session,
                               &c.created_at, &c.updated_at, &c.last_action})
    h = mix(h, *f);
  h = mix(h, c.archived ? "1" : "0");
  return mixKept(h, c.kept) | 1;
}

uint64_t fingerprint(const ProjectSettings& s) {
  uint64_t h = mix(mix(0, s.project), s.updated_at);
  for (const auto& id : s.base_skills) h = mix(h, id);
  h = mix(h, std::to_string(s.base_skills.size()));
  return mixKept(h, s.kept) | 1;
}

void markAsRead(std::vector<ProjectSettings>& settings) {
  for (auto& s : settings) s.read_as = fingerprint(s);
}

void markAsRead(SessionsFile& f) {
  for (auto& c : f.conversations) c.read_as = fingerprint(c);
  markAsRead(f.project_settings);
}

template <class T>
bool changedHere(const T& entry) {
  return entry.read_as == 0 || fingerprint(entry) != entry.read_as;
}

// What the last read of sessions.json in this process found, with what
// identified that file: a launch step then needs no second read of a history
// the screen has just read. Every writer replaces the file (a new inode) or
// changes its size or times.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  std::string path;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev,
                   st.st_ino,
                   st.st_size,
                   int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                   int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec,
                   path};
}

struct LastRead {
  std::optional<FileStamp> stamp;
  std::vector<ProjectSettings> settings;
  // The text as mapped, null when only the settings were read: decoding it
  // again takes no read of the file and costs the read that keeps it nothing.
  std::shared_ptr<const platform::fsx::MappedFile> text;
};

std::mutex lastReadLock;
LastRead lastRead;

// `stamp` taken before the read: a file replaced meanwhile has another one,
// so the next look reads again. File times move in steps of a clock tick: a
// file changed in place within the last moments could change again under the
// same stamp, so it is not remembered.
void remember(const std::optional<FileStamp>& stamp, LastRead read) {
  constexpr int64_t kSettled = 100'000'000;  // ns
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  std::lock_guard hold(lastReadLock);
  if (!stamp || stamp->mtime > nowNs - kSettled || stamp->ctime > nowNs - kSettled) {
    lastRead = {};
    return;
  }
  read.stamp = stamp;
  lastRead = std::move(read);
}

std::optional<std::vector<ProjectSettings>> rememberedSettings(const std::optional<FileStamp>& stamp) {
  std::lock_guard hold(lastReadLock);
  if (!stamp || lastRead.stamp != stamp) return std::nullopt;
  return lastRead.settings;
}

std::shared_ptr<const platform::fsx::MappedFile> rememberedText(const std::optional<FileStamp>& stamp) {
  std::lock_guard hold(lastReadLock);
  if (!stamp || lastRead.stamp != stamp) return nullptr;
  return lastRead.text;
}

// Whether a read keeps the whole text for a later one.
enum class Keep { Settings, Whole };

// `text` has the fast reader's padding readable after it.
Result<SessionsFile> decodeSessionsText(const std::string& path, std::string_view text, bool strictShape) {
  SessionsFile f;
  if (auto fast = detail::DecodeSessionsFast(text, detail::SessionsTextPadding())) {
    f = std::move(*fast);
  } else {
    auto root = platform::json::ParseStateText(path, text);
    if (!root) return std::unexpected(root.error());
    Shape sh;
    f = decodeSessions(*root, sh);
    if (sh.Error()) {
      if (strictShape) return strict(path, std::move(f), sh);
      f.unreadable = strict(path, SessionsFile{}, sh).error().message;
    }
  }
  markAsRead(f);
  return f;
}

Result<SessionsFile> readSessions(bool strictShape, Keep keep = Keep::Settings) {
  const std::string& path = SessionsPath();
  const auto stamp = stampOf(path);
  // Mapped, not copied: for a large history the copy and its page faults
  // cost more than the parse. Every writer replaces the file whole.
  auto text = platform::json::MapStateText(path, detail::SessionsTextPadding());
  if (!text) return std::unexpected(text.error());
  if (!*text) return SessionsFile{};
  auto f = decodeSessionsText(path, (*text)->Text(), strictShape);
  if (f && f->unreadable.empty()) {
    remember(stamp, {.settings = f->project_settings,
                     .text = keep == Keep::Whole
                                 ? std::make_shared<const platform::fsx::MappedFile>(std::move(**text))
                                 : nullptr});
  }
  return f;
}

}  // namespace

Result<AccountsFile> ReadAccounts() { return readAccounts(true); }
Result<PreviewsFile> ReadPreviews() { return readPreviews(true); }
Result<SessionsFile> ReadSessions() { return readSessions(true); }

Result<SessionsFile> decodeSessionsGeneral(const std::string& path, std::string_view text) {
  auto root = platform::json::ParseStateText(path, text);
  if (!root) return std::unexpected(root.error());
  Shape sh;
  SessionsFile f = decodeSessions(*root, sh);
  return strict(path, std::move(f), sh);
}

AccountsFile LoadAccounts() { return orEmpty(readAccounts(false)); }

PreviewsFile LoadPreviews() {
  PreviewsFile f = orEmpty(readPreviews(false));
  if (f.next_port == 0) f.next_port = 3001;
  return f;
}

// The screen's history read: the launch's touch of a conversation then
// decodes the text it mapped instead of reading the file again.
SessionsFile LoadSessions() { return orEmpty(readSessions(false, Keep::Whole)); }

std::vector<ProjectSettings> LoadProjectSettings() {
  const auto stamp = stampOf(SessionsPath());
  if (auto known = rememberedSettings(stamp)) return std::move(*known);
  auto text = platform::json::MapStateText(SessionsPath(), detail::SessionsTextPadding());
  if (!text || !*text) return {};
  auto fast = detail::DecodeSettingsFast((*text)->Text(), detail::SessionsTextPadding());
  if (!fast) return orEmpty(readSessions(false)).project_settings;
  markAsRead(*fast);
  remember(stamp, {.settings = *fast});
  return std::move(*fast);
}
LibraryFile LoadLibrary() { return DecodeLibrary(readOrEmpty(LibraryPath())); }

Result<Config> LoadWithoutSessions() {
  Config c;
  c.Accounts = LoadAccounts();
  c.Previews = LoadPreviews();
  return c;
}

Result<Config> Load() {
  auto c = LoadWithoutSessions();
  if (c) c->Sessions = orEmpty(readSessions(false));
  return c;
}

// ---- saving ----

// Writes a whole new record under the file's lock, unless the file on disk
// cannot be read: what it holds would be lost.
template <class Read>
Status replaceState(const std::string& path, const std::string& data, Read read) {
  auto lock = lockFor(path);
  if (!lock) return std::unexpected(lock.error());
  if (auto disk = read(); !disk) return std::unexpected(disk.error());
  return writeFile(path, data);
}

Status SaveAccounts(const AccountsFile& accounts) {
  return replaceState(AccountsPath(), EncodeAccounts(accounts), ReadAccounts);
}
Status SavePreviews(const PreviewsFile& previews) {
  return replaceState(PreviewsPath(), EncodePreviews(previews), ReadPreviews);
}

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

namespace {

// Stamps have whole seconds: with equal ones the caller's copy wins only
// when this process changed it since reading it. An untouched copy read
// before another process's change in that second would otherwise undo it.
template <class T>
bool incomingWins(const T& disk, const T& incoming) {
  if (disk.updated_at.empty() || disk.updated_at != incoming.updated_at)
    return shouldUseIncoming(disk.updated_at, incoming.updated_at);
  return changedHere(incoming);
}

}  // namespace

SessionsFile mergeSessionsFile(SessionsFile existing, const SessionsFile& incoming) {
  SessionsFile out;
  out.kept = existing.kept.empty() ? incoming.kept : std::move(existing.kept);
  out.sessions = mergeList(std::move(existing.sessions), incoming.sessions, legacySessionKey,
                           [](const LegacySession&, const LegacySession&) { return true; });
  out.conversations = mergeList(
      std::move(existing.conversations), incoming.conversations, [](const Conversation& c) { return c.id; },
      incomingWins<Conversation>);
  out.project_settings = mergeList(
      std::move(existing.project_settings), incoming.project_settings,
      [](const ProjectSettings& s) { return s.project; }, incomingWins<ProjectSettings>);
  return out;
}

Status SaveSessions(SessionsFile& sessions) {
  auto lock = lockFor(SessionsPath());
  if (!lock) return std::unexpected(lock.error());
  auto disk = ReadSessions();
  if (!disk) return std::unexpected(disk.error());
  SessionsFile result = mergeSessionsFile(std::move(*disk), sessions);
  if (auto w = writeFile(SessionsPath(), EncodeSessions(result)); !w) return w;
  markAsRead(result);
  sessions = std::move(result);
  return {};
}

Result<std::optional<SessionsFile>> TouchSavedConversation(const std::string& id, const std::string& action,
                                                           const Conversation* standIn) {
  auto lock = lockFor(SessionsPath());
  if (!lock) return std::unexpected(lock.error());
  // Under the lock the file is as its stamp says: unchanged since the
  // history read, the text that read mapped is what a read would give.
  Result<SessionsFile> disk;
  if (auto known = rememberedText(stampOf(SessionsPath()))) {
    disk = decodeSessionsText(SessionsPath(), known->Text(), true);
  } else {
    disk = ReadSessions();
  }
  if (!disk) return std::unexpected(disk.error());
  const auto& list = disk->conversations;
  auto found = std::find_if(list.begin(), list.end(), [&](const Conversation& c) { return c.id == id; });
  if (found == list.end() && !standIn) return std::optional<SessionsFile>();
  // The merge a save of the touched entry alone makes, on the same read.
  Config touched;
  touched.Sessions.conversations.push_back(found != list.end() ? *found : *standIn);
  touched.TouchConversation(id, action);
  SessionsFile result = mergeSessionsFile(std::move(*disk), touched.Sessions);
  if (auto w = writeFile(SessionsPath(), EncodeSessions(result)); !w) return std::unexpected(w.error());
  markAsRead(result);
  return std::optional<SessionsFile>(std::move(result));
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
