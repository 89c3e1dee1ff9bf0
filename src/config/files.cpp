#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>

#include "config/config.h"
#include "config/library_json.h"
#include "config/record_fields.h"
#include "config/sessions_json.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/json_keys.h"
#include "platform/locks.h"

namespace config {
namespace {

namespace fsx = platform::fsx;
using platform::json::GetBool;
using platform::json::GetInt;
using platform::json::GetString;
using platform::json::Json;
using platform::json::Shape;
using platform::json::WithKept;

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;

using detail::Codec;
using detail::Field;
using detail::kConversationFields;
using detail::kLegacyFields;
using detail::kSessionsLists;
using detail::kSettingsFields;

template <class R, size_t N>
Json encodeFields(const R& r, const std::array<Field<R>, N>& fields) {
  auto j = platform::json::WriteFields(r, fields);
  // Only a JSON text can fail to be written, and these files hold none
  // (NoJsonText).
  return WithKept(j ? std::move(*j) : Json::object(), r.kept);
}

template <class R, size_t N>
R decodeFields(const Json& j, Shape& sh, const std::array<Field<R>, N>& fields) {
  R r;
  platform::json::ReadFields(j, fields, sh, r);
  r.kept = platform::json::UnknownOf(j, fields);
  return r;
}

// ---- accounts ----

constexpr std::array<Field<Account>, 11> kAccountFields = {{
    {"name", &Account::name},
    {"plan", &Account::plan},
    {"github_key", &Account::github_key},
    {"git_name", &Account::git_name},
    {"git_email", &Account::git_email},
    {"github_user", &Account::github_user, Codec::OmitEmpty},
    {"nickname", &Account::nickname, Codec::OmitEmpty},
    {"color", &Account::color},
    {"emoji", &Account::emoji, Codec::OmitEmpty},
    {"welcomed", &Account::welcomed, Codec::OmitEmpty},
    {"tutorial_done", &Account::tutorial_done, Codec::OmitEmpty},
}};

static_assert(detail::NoJsonText(kAccountFields));

Json encodeAccount(const Account& a) { return encodeFields(a, kAccountFields); }
Account decodeAccount(const Json& j, Shape& sh) { return decodeFields(j, sh, kAccountFields); }

// ---- previews ----

constexpr std::array<Field<Preview>, 7> kPreviewFields = {{
    {"subdomain", &Preview::subdomain},
    {"port", &Preview::port},
    {"project", &Preview::project},
    {"branch", &Preview::branch},
    {"user", &Preview::user},
    {"framework", &Preview::framework},
    {"pid", &Preview::pid, Codec::OmitEmpty},
}};

static_assert(detail::NoJsonText(kPreviewFields));

Json encodePreview(const Preview& p) { return encodeFields(p, kPreviewFields); }
Preview decodePreview(const Json& j, Shape& sh) { return decodeFields(j, sh, kPreviewFields); }

// ---- sessions ----

Json encodeLegacy(const LegacySession& s) { return encodeFields(s, kLegacyFields); }
LegacySession decodeLegacy(const Json& j, Shape& sh) { return decodeFields(j, sh, kLegacyFields); }
Json encodeConversation(const Conversation& c) { return encodeFields(c, kConversationFields); }
Conversation decodeConversation(const Json& j, Shape& sh) { return decodeFields(j, sh, kConversationFields); }
Json encodeSettings(const ProjectSettings& s) { return encodeFields(s, kSettingsFields); }
ProjectSettings decodeSettings(const Json& j, Shape& sh) { return decodeFields(j, sh, kSettingsFields); }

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

Json parseOrNull(std::string_view text) {
  auto parsed = platform::json::Parse(text);
  if (!parsed || !parsed->is_object()) return Json();
  return std::move(*parsed);
}

[[nodiscard]] Status writeFile(const std::string& path, const std::string& data) {
  (void)fsx::MkdirAll(ConfigDir(), kDirMode);
  fsx::RemoveStaleTemporaries(path);
  return fsx::WriteFileAtomic(path, data, kFileMode, fsx::Links::WriteTarget);
}

std::string readOrEmpty(const std::string& path) {
  auto r = fsx::ReadRegularFollowing(path, fsx::kMaxStateBytes);
  return r ? std::move(*r) : std::string();
}

// ---- the files' top level ----

// One top-level key of a state file: how it is written and read (each key
// read at the file's top level in table order).
template <class F>
using TopKey = platform::json::KeyRow<F, void (*)(const Json& root, const char* key, Shape& sh, F& f)>;

template <class F, size_t N>
std::string encodeFile(const F& f, const std::array<TopKey<F>, N>& keys) {
  return platform::json::Dump(platform::json::WriteRows(f, keys, f.kept));
}

template <class F, size_t N>
F decodeFile(const Json& root, Shape& sh, const std::array<TopKey<F>, N>& keys) {
  F f;
  for (const auto& k : keys) {
    sh.At(nullptr);
    k.read(root, k.key, sh, f);
  }
  f.kept = platform::json::UnknownOf(root, keys);
  return f;
}

template <class T>
Json recordsJSON(const std::vector<T>& records, Json (*encode)(const T&)) {
  Json arr = Json::array();
  for (const auto& r : records) arr.push_back(encode(r));
  return arr;
}

constexpr std::array<Field<APIBackup>, 1> kAPIBackupFields = {{
    {"key", &APIBackup::key},
}};

static_assert(detail::NoJsonText(kAPIBackupFields));

constexpr std::array<TopKey<AccountsFile>, 2> kAccountsKeys = {{
    {"accounts",
     [](const AccountsFile& f) -> std::optional<Json> {
       if (f.accounts.empty() && f.accounts_null) return Json(nullptr);
       return recordsJSON(f.accounts, encodeAccount);
     },
     [](const Json& root, const char* key, Shape& sh, AccountsFile& f) {
       bool present = false;
       f.accounts = decodeRecords<Account>(root, key, sh, decodeAccount, &present);
       f.accounts_null = !present;
     }},
    {"api_backup",
     [](const AccountsFile& f) -> std::optional<Json> { return encodeFields(f.api_backup, kAPIBackupFields); },
     [](const Json& root, const char* key, Shape& sh, AccountsFile& f) {
       if (const Json* b = sh.Object(root, key)) {
         sh.AtMember(key, "");
         f.api_backup = decodeFields(*b, sh, kAPIBackupFields);
       }
     }},
}};

constexpr std::array<TopKey<PreviewsFile>, 2> kPreviewsKeys = {{
    {"previews",
     [](const PreviewsFile& f) -> std::optional<Json> {
       if (f.previews.empty() && f.previews_null) return Json(nullptr);
       return recordsJSON(f.previews, encodePreview);
     },
     [](const Json& root, const char* key, Shape& sh, PreviewsFile& f) {
       bool present = false;
       f.previews = decodeRecords<Preview>(root, key, sh, decodePreview, &present);
       f.previews_null = !present;
     }},
    {"next_port", [](const PreviewsFile& f) -> std::optional<Json> { return Json(f.next_port); },
     [](const Json& root, const char* key, Shape& sh, PreviewsFile& f) { f.next_port = sh.Int(root, key); }},
}};

// The lists of the history are left out when empty.
constexpr std::array<TopKey<SessionsFile>, 3> kSessionsKeys = {{
    {kSessionsLists[0],
     [](const SessionsFile& f) -> std::optional<Json> {
       if (f.sessions.empty()) return std::nullopt;
       return recordsJSON(f.sessions, encodeLegacy);
     },
     [](const Json& root, const char* key, Shape& sh, SessionsFile& f) {
       f.sessions = decodeRecords<LegacySession>(root, key, sh, decodeLegacy);
     }},
    {kSessionsLists[1],
     [](const SessionsFile& f) -> std::optional<Json> {
       if (f.conversations.empty()) return std::nullopt;
       return recordsJSON(f.conversations, encodeConversation);
     },
     [](const Json& root, const char* key, Shape& sh, SessionsFile& f) {
       f.conversations = decodeRecords<Conversation>(root, key, sh, decodeConversation);
     }},
    {kSessionsLists[2],
     [](const SessionsFile& f) -> std::optional<Json> {
       if (f.project_settings.empty()) return std::nullopt;
       return recordsJSON(f.project_settings, encodeSettings);
     },
     [](const Json& root, const char* key, Shape& sh, SessionsFile& f) {
       f.project_settings = decodeRecords<ProjectSettings>(root, key, sh, decodeSettings);
     }},
}};

AccountsFile decodeAccounts(const Json& root, Shape& sh) { return decodeFile(root, sh, kAccountsKeys); }
PreviewsFile decodePreviews(const Json& root, Shape& sh) { return decodeFile(root, sh, kPreviewsKeys); }
SessionsFile decodeSessions(const Json& root, Shape& sh) { return decodeFile(root, sh, kSessionsKeys); }

// A file read for a rewrite: a value the record cannot hold is an error that
// names the file and where the value stands, as for a file that does not parse.
template <class File>
[[nodiscard]] Result<File> strict(const std::string& path, File f, const Shape& sh) {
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

[[nodiscard]] Result<fsx::FileLock> lockFor(const std::string& path) {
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

std::string EncodeAccounts(const AccountsFile& f) { return encodeFile(f, kAccountsKeys); }

std::string EncodePreviews(const PreviewsFile& f) { return encodeFile(f, kPreviewsKeys); }

std::string EncodeSessions(const SessionsFile& f) { return detail::EncodeSessionsDirect(f); }

std::string encodeSessionsGeneral(const SessionsFile& f) { return encodeFile(f, kSessionsKeys); }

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
  if (auto fast = detail::DecodeLibraryFast(text)) return std::move(*fast);
  return decodeLibraryGeneral(text);
}

LibraryFile decodeLibraryGeneral(std::string_view text) {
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

LibraryList DecodeLibraryList(std::string_view text) {
  if (auto fast = detail::DecodeLibraryListFast(text)) return std::move(*fast);
  // What only the general reader takes has no places: its entries' details
  // are the ones listed.
  LibraryFile whole = decodeLibraryGeneral(text);
  LibraryList out;
  auto keep = [](const auto& items, std::vector<LibraryEntry>& into) {
    into.reserve(items.size());
    for (const auto& it : items) into.push_back(static_cast<LibraryEntry>(it));
  };
  keep(whole.skills, out.skills);
  keep(whole.mcp_servers, out.mcp_servers);
  keep(whole.plugins, out.plugins);
  return out;
}

// ---- loading ----

namespace {

// `strictShape`: a value the record cannot hold is an error (the read of a
// rewrite); otherwise the rest is taken and the reason kept in `unreadable`.
template <class File, class Decode>
[[nodiscard]] Result<File> readState(const std::string& path, bool strictShape, Decode decode) {
  auto root = platform::json::ReadStateFile(path);
  if (!root) return std::unexpected(root.error());
  Shape sh;
  File f = decode(*root, sh);
  if (!sh.Error()) return f;
  if (strictShape) return strict(path, std::move(f), sh);
  f.unreadable = strict(path, File{}, sh).error().message;
  return f;
}

[[nodiscard]] Result<AccountsFile> readAccounts(bool strictShape) {
  return readState<AccountsFile>(AccountsPath(), strictShape, decodeAccounts);
}

[[nodiscard]] Result<PreviewsFile> readPreviews(bool strictShape) {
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
  for (const std::string* f : {&c.id, &c.title, &c.user, &c.project, &c.branch, &c.cli, &c.tmux_session, &c.created_at,
                               &c.updated_at, &c.last_action})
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
  auto st = fsx::StatFollowing(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return FileStamp{st->st_dev,
                   st->st_ino,
                   st->st_size,
                   int64_t{st->st_mtim.tv_sec} * 1000000000 + st->st_mtim.tv_nsec,
                   int64_t{st->st_ctim.tv_sec} * 1000000000 + st->st_ctim.tv_nsec,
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
[[nodiscard]] Result<SessionsFile> decodeSessionsText(const std::string& path, std::string_view text,
                                                      bool strictShape) {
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

[[nodiscard]] Result<SessionsFile> readSessions(bool strictShape, Keep keep = Keep::Settings) {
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
                     .text = keep == Keep::Whole ? std::make_shared<const platform::fsx::MappedFile>(std::move(**text))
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

LibraryList LoadLibraryList() {
  // Read into pages of its own, given back whole once the list is made: the
  // text is tens of megabytes and the list keeps a small part of it.
  auto text = fsx::MapRegularFollowing(LibraryPath(), fsx::kMaxStateBytes, 0);
  return text ? DecodeLibraryList(text->Text()) : LibraryList{};
}

Result<LibraryItem> ReadLibraryRecord(const LibraryEntry& entry) {
  auto fail = [&entry](std::string_view cause) -> Result<LibraryItem> {
    return platform::Failf("Impossible de relire « {} » dans la bibliothèque : {}", entry.id, cause);
  };
  if (entry.record.length == 0) return fail("sa place dans le fichier est inconnue");
  auto part = fsx::ReadRegularPartFollowing(LibraryPath(), entry.record.offset, entry.record.length);
  if (!part)
    return fail(fsx::Exists(LibraryPath()) ? fmt::format("le fichier ne se lit plus ({})", part.error().message)
                                           : std::string("le fichier n'existe plus"));
  std::optional<LibraryItem> item = detail::DecodeLibraryRecordFast(*part);
  if (!item) {
    const Json j = parseOrNull(*part);
    if (j.is_object()) item = decodeLibraryItem(j);
  }
  // Another entry, or no entry, where the list found this one.
  if (!item || item->id != entry.id) return fail("le fichier a été modifié depuis l'ouverture de la liste");
  return std::move(*item);
}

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
[[nodiscard]] Status replaceState(const std::string& path, const std::string& data, Read read) {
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
