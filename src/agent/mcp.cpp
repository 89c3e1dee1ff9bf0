#include "agent/mcp.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "agent/managed_file.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/places.h"
#include "platform/text.h"

namespace agent {

namespace fsx = platform::fsx;
namespace text = platform::text;
using nlohmann::json;
using platform::Fail;
using platform::Failf;
using platform::Result;
using platform::Status;

namespace {

// The token of an Authorization header: "Bearer", white space, one word, end.
const RE2& bearerRe() {
  static const RE2 re(R"((?i)^Bearer\s+(\S+)$)");
  return re;
}

// Keys that TOML accepts bare.
const RE2& tomlKeyAllowed() {
  static const RE2 re("^[A-Za-z0-9_-]+$");
  return re;
}

std::shared_mutex mcpBearerEnvMu;
std::map<std::string, std::string>& mcpBearerEnv() {
  static std::map<std::string, std::string> table;
  return table;
}

// Reading ~/.claude.json: a value of the wrong type spoils the file, as for
// any typed reader. Messages name the key, never the value (it may be a token).
[[nodiscard]] Status readText(const json& v, const std::string& where, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Failf("{}: not a string", where);
  out = v.get<std::string>();
  return {};
}

[[nodiscard]] Status readTextMap(const json& v, const std::string& where, std::map<std::string, std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Failf("{}: not an object", where);
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string value;
    if (auto r = readText(it.value(), where + "." + it.key(), value); !r) return r;
    out[it.key()] = std::move(value);
  }
  return {};
}

[[nodiscard]] Status readServer(const json& v, const std::string& where, claudeMCPServer& s) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Failf("{}: not an object", where);
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const std::string at = where + "." + k;
    Status r;
    if (k == "type") {
      r = readText(*it, at, s.type);
    } else if (k == "url") {
      r = readText(*it, at, s.url);
    } else if (k == "command") {
      r = readText(*it, at, s.command);
    } else if (k == "headers") {
      r = readTextMap(*it, at, s.headers);
    } else if (k == "env") {
      r = readTextMap(*it, at, s.env);
    } else if (k == "args") {
      if (it->is_null()) continue;
      if (!it->is_array()) return Failf("{}: not a list", at);
      for (const auto& a : *it) {
        std::string arg;
        if (auto ra = readText(a, at, arg); !ra) return ra;
        s.args.push_back(std::move(arg));
      }
    }
    if (!r) return r;
  }
  return {};
}

// Through the one reader and its nesting limit: a deeply nested file would
// otherwise take the session loop's memory.
[[nodiscard]] Result<json> parseJSON(std::string_view data) { return platform::json::ParseSorted(data); }

// The agents' files in the home folder (links into a dotfiles folder
// followed): a plain file of sane size, never a FIFO or a device.
[[nodiscard]] Result<std::string> readHomeFile(const std::string& path, size_t cap = fsx::kMaxStateBytes) {
  return fsx::ReadRegularFollowing(path, cap);
}

bool missing(const std::string& path) { return !fsx::Exists(path) && !fsx::IsSymlink(path); }

// The user's own settings in the home folder: they may be kept as links into
// a dotfiles folder, which are followed when the target is the user's.
ManagedWrite homeSettings(const std::string& dir, std::optional<mode_t> forceMode) {
  return ManagedWrite{.newMode = 0600, .forceMode = forceMode, .allowedRoot = dir, .followOwnLinks = true};
}

}  // namespace

bool claudeMCPServer::remote() const { return type == "http" || !url.empty(); }

namespace {

// The text of ~/.claude.json; none when there is no file at all (Claude Code
// never ran for this account). A link kept there that leads nowhere is named
// by where it leads: that is the file to put back.
[[nodiscard]] Result<std::optional<std::string>> readTeamText(const std::string& path) {
  auto data = readHomeFile(path);
  if (data) return std::move(*data);
  if (missing(path)) return std::nullopt;
  if (fsx::IsSymlink(path) && !fsx::Exists(path)) {
    return Failf("read ~/.claude.json: lien vers {}, qui n'existe pas", fsx::ReadLink(path).value_or("?"));
  }
  return platform::Wrap("read ~/.claude.json", data.error());
}

}  // namespace

Result<claudeConfigMCPRoot> readClaudeMCPServers(const std::string& claudePath) {
  auto data = readTeamText(claudePath);
  if (!data) return std::unexpected(data.error());
  // No file declares no server, so the mirror holds none, as for a file
  // without "mcpServers".
  if (!*data) return claudeConfigMCPRoot{};
  auto root = parseJSON(**data);
  if (!root) return platform::Wrap("parse ~/.claude.json", root.error());
  claudeConfigMCPRoot servers;
  if (root->is_null()) return servers;
  if (!root->is_object()) return Fail("parse ~/.claude.json: not a JSON object");
  auto it = root->find("mcpServers");
  if (it == root->end() || it->is_null()) return servers;
  if (!it->is_object()) return Fail("parse ~/.claude.json: mcpServers: not an object");
  for (auto s = it->begin(); s != it->end(); ++s) {
    claudeMCPServer server;
    if (auto r = readServer(s.value(), "mcpServers." + s.key(), server); !r) {
      return platform::Wrap("parse ~/.claude.json", r.error());
    }
    servers[s.key()] = std::move(server);
  }
  return servers;
}

std::pair<std::string, bool> extractBearer(const std::map<std::string, std::string>& headers) {
  // Several spellings of the header: the first in byte order gives the token.
  for (const auto& [name, value] : headers) {
    if (text::AsciiLower(name) != "authorization") continue;
    std::string token;
    if (RE2::FullMatch(value, bearerRe(), &token)) return {token, true};
    return {value, true};
  }
  return {"", false};
}

std::string bearerEnvVarName(std::string_view mcpName) {
  std::string out = "ZORC_MCP_BEARER_";
  // Upper-casing works on characters: one "_" per character, however many bytes it takes.
  for (char32_t cp : text::Decode(mcpName)) {
    cp = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
    bool ok = (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9') || cp == U'_';
    out += ok ? static_cast<char>(cp) : '_';
  }
  return out;
}

std::string tomlString(std::string_view in) {
  std::string out = "\"";
  const std::string valid = text::SanitizeUtf8(in);
  for (char c : valid) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // TOML allows no other control character in a string, not even raw.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  // A value holding a section marker must not be taken for one at the next
  // merge; "\u0023" is the same "#" to a TOML reader.
  return text::ReplaceAll(out, "# === korvel-code:mcp-sync", "\\u0023 === korvel-code:mcp-sync");
}

std::string tomlSectionName(std::string_view name) {
  if (RE2::FullMatch(re2::StringPiece(name.data(), name.size()), tomlKeyAllowed())) return std::string(name);
  return tomlString(name);
}

std::string tomlStringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += tomlString(items[i]);
  }
  return out + "]";
}

std::string tomlInlineTable(const std::map<std::string, std::string>& table) {
  std::string out = "{ ";
  bool first = true;
  for (const auto& [k, v] : table) {
    if (!first) out += ", ";
    first = false;
    out += tomlSectionName(k) + " = " + tomlString(v);
  }
  return out + " }";
}

std::string buildCodexSection(const claudeConfigMCPRoot& servers, std::map<std::string, std::string>* bearers) {
  std::string s(kCodexSectionStart);
  s += "\n";
  s += "# Auto-generated from ~/.claude.json by korvel-code launcher.\n";
  s += "# Edit ~/.claude.json then re-run the launcher to refresh.\n";
  s += "\n";
  // Names that differ only in case or punctuation map to one variable: the
  // later server would be handed the earlier one's token, so it is left out.
  std::map<std::string, std::string> varOwner;
  for (const auto& [name, srv] : servers) {
    if (srv.remote() && extractBearer(srv.headers).second) {
      std::string var = bearerEnvVarName(name);
      auto [owner, fresh] = varOwner.emplace(var, name);
      if (!fresh) {
        s += fmt::format("# Serveur MCP {} ignoré : sa variable {} est déjà celle du serveur {}.\n\n", tomlString(name),
                         var, tomlString(owner->second));
        continue;
      }
    }
    s += "[mcp_servers." + tomlSectionName(name) + "]\n";
    if (srv.remote()) {
      s += "url = " + tomlString(srv.url) + "\n";
      auto [token, found] = extractBearer(srv.headers);
      if (found) {
        std::string var = bearerEnvVarName(name);
        s += "bearer_token_env_var = " + tomlString(var) + "\n";
        if (bearers) (*bearers)[var] = token;
      }
    } else {
      s += "command = " + tomlString(srv.command) + "\n";
      if (!srv.args.empty()) s += "args = " + tomlStringArray(srv.args) + "\n";
      if (!srv.env.empty()) s += "env = " + tomlInlineTable(srv.env) + "\n";
    }
    s += "\n";
  }
  s += kCodexSectionEnd;
  s += "\n";
  return s;
}

std::string mergeManagedSection(const std::string& existing, const std::string& managed) {
  std::string before = existing;
  std::string after;
  size_t start = existing.find(kCodexSectionStart);
  // The end marker counts only after the start marker: a stray one before it
  // would otherwise append a new section at every run.
  size_t end = start == std::string::npos ? std::string::npos
                                          : existing.find(kCodexSectionEnd, start + kCodexSectionStart.size());
  if (start != std::string::npos && end != std::string::npos) {
    // A start marker left alone earlier in the file is not ours to swallow:
    // the section begins at the last start marker before its end.
    start = existing.rfind(kCodexSectionStart, end);
    before = existing.substr(0, start);
    after = existing.substr(end + kCodexSectionEnd.size());
    after.erase(0, after.find_first_not_of('\n') == std::string::npos ? after.size() : after.find_first_not_of('\n'));
  }
  // The same layout whether the section is new or replaced, so a second run
  // writes the file byte for byte as the first did.
  before = text::Trim(before).empty() ? std::string() : text::TrimRight(before, "\n") + "\n\n";
  return before + managed + "\n" + after;
}

Status SyncMCPClaudeToCodex() {
  std::string home = fsx::HomeDir();
  if (home.empty()) return Fail("$HOME is not defined");
  auto servers = readClaudeMCPServers(fsx::Join({home, ".claude.json"}));
  if (!servers) return std::unexpected(servers.error());

  std::map<std::string, std::string> bearers;
  std::string section = buildCodexSection(*servers, &bearers);

  std::string dir = fsx::Join({home, ".codex"});
  if (auto m = fsx::MkdirAll(dir, 0700); !m) return m;
  std::string path = fsx::Join({dir, "config.toml"});
  auto read = readHomeFile(path);
  // Only a missing file is empty: one that cannot be read is the
  // developer's and must not be replaced by the section alone.
  if (!read && !missing(path)) return platform::Wrap("read ~/.codex/config.toml", read.error());
  std::string merged = mergeManagedSection(read ? *read : std::string(), section);
  auto w = WriteManagedFile(path, merged, homeSettings(dir, 0600));
  if (!w) return w;

  std::unique_lock lock(mcpBearerEnvMu);
  mcpBearerEnv() = std::move(bearers);
  return {};
}

std::vector<std::string> MCPBearerEnv() {
  std::shared_lock lock(mcpBearerEnvMu);
  std::vector<std::string> out;
  out.reserve(mcpBearerEnv().size());
  for (const auto& [name, token] : mcpBearerEnv()) out.push_back(name + "=" + token);
  return out;
}

void setMCPBearerEnvForTest(std::map<std::string, std::string> table) {
  std::unique_lock lock(mcpBearerEnvMu);
  mcpBearerEnv() = std::move(table);
}

json openCodeMCPServer(const claudeMCPServer& s) {
  json e = json::object();
  e["enabled"] = true;
  if (s.remote()) {
    e["type"] = "remote";
    e["url"] = s.url;
    if (!s.headers.empty()) e["headers"] = s.headers;
  } else {
    e["type"] = "local";
    json cmd = json::array();
    if (!s.command.empty()) cmd.push_back(s.command);
    for (const auto& a : s.args) cmd.push_back(a);
    e["command"] = std::move(cmd);
    if (!s.env.empty()) e["environment"] = s.env;
  }
  return e;
}

std::string openCodeJSON(const json& value) {
  std::string s = value.dump(2, ' ', false, json::error_handler_t::replace);
  // Outside strings JSON never holds these characters, so a plain replace only touches string content.
  s = text::ReplaceAll(s, "&", "\\u0026");
  s = text::ReplaceAll(s, "<", "\\u003c");
  s = text::ReplaceAll(s, ">", "\\u003e");
  return s + "\n";
}

Status syncMCPClaudeToOpenCodePaths(const std::string& claudePath, const std::string& openCodePath,
                                    const std::string& managedPath) {
  auto servers = readClaudeMCPServers(claudePath);
  if (!servers) return std::unexpected(servers.error());

  json root = json::object();
  auto data = readHomeFile(openCodePath);
  if (!data && !missing(openCodePath)) return platform::Wrap("read opencode.json", data.error());
  if (data && !data->empty()) {
    auto parsed = parseJSON(*data);
    if (!parsed) return platform::Wrap("parse opencode.json", parsed.error());
    if (parsed->is_object()) {
      root = std::move(*parsed);
    } else if (!parsed->is_null()) {
      return Fail("parse opencode.json: not a JSON object");
    }
  }

  if (!root.contains("$schema")) root["$schema"] = std::string(kOpenCodeSchemaURL);

  json permission = root.contains("permission") && root["permission"].is_object() ? root["permission"] : json::object();
  json skill = permission.contains("skill") && permission["skill"].is_object() ? permission["skill"] : json::object();
  skill["*"] = "allow";
  permission["skill"] = std::move(skill);
  root["permission"] = std::move(permission);

  json mcp = root.contains("mcp") && root["mcp"].is_object() ? root["mcp"] : json::object();
  if (auto side = readHomeFile(managedPath, fsx::kMaxRecordBytes)) {
    auto names = parseJSON(*side);
    bool valid = names && names->is_array() &&
                 std::all_of(names->begin(), names->end(), [](const json& n) { return n.is_string(); });
    if (valid) {
      for (const auto& n : *names) mcp.erase(n.get<std::string>());
    }
  }
  json written = json::array();
  for (const auto& [name, srv] : *servers) {
    mcp[name] = openCodeMCPServer(srv);
    written.push_back(name);
  }
  root["mcp"] = std::move(mcp);

  std::string dir = fsx::Dir(openCodePath);
  if (auto m = fsx::MkdirAll(dir, 0700); !m) return m;
  // Headers (Authorization included) are written here: the file stays private.
  auto w = WriteManagedFile(openCodePath, openCodeJSON(root), homeSettings(dir, 0600));
  if (!w) return w;
  return WriteManagedFile(managedPath, openCodeJSON(written), homeSettings(fsx::Dir(managedPath), std::nullopt));
}

namespace {

using Ordered = platform::json::Json;

std::chrono::system_clock::time_point fileTime(const struct timespec& t) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// Claude Code's lock on a global file, held for the object's life: the
// folder "<file>.lock", made with mkdir, removed when done.
class ClaudeFileLock {
 public:
  explicit ClaudeFileLock(const std::string& file) : file_(file), path_(file + ".lock") {}
  ClaudeFileLock(const ClaudeFileLock&) = delete;
  ClaudeFileLock& operator=(const ClaudeFileLock&) = delete;
  ~ClaudeFileLock() {
    if (held_) (void)fsx::Rmdir(path_);
  }

  [[nodiscard]] Status take(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      auto made = fsx::Mkdir(path_, 0755);
      if (made) {
        held_ = true;
        return {};
      }
      if (made.error().code != EEXIST) return std::unexpected(made.error());
      // A holder that died leaves its lock: free once it is older than
      // Claude Code lets a held lock grow (its holder touches it meanwhile).
      auto st = fsx::Lstat(path_);
      bool gone = !st && st.error().code == ENOENT;
      if (st && stale(*st)) gone = removeStale(*st);
      if (gone) continue;
      if (std::chrono::steady_clock::now() >= deadline) {
        return Failf(
            "{} : verrou de Claude Code toujours pris, {} laissé tel quel pour cette fois ; si aucun Claude Code "
            "ne tourne pour ce développeur, supprimez {}",
            path_, file_, path_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  static bool stale(const struct stat& st) { return platform::Now() - fileTime(st.st_mtim) > kClaudeLockStale; }

  // Claude Code takes over a stale lock whatever it is: a folder its holder
  // filled before dying, or a plain file. Links are removed, never followed;
  // a folder is emptied only when it is this user's.
  bool removeStale(const struct stat& st) const {
    if (!S_ISDIR(st.st_mode)) return fsx::RemoveFile(path_).has_value();
    if (st.st_uid != ::geteuid()) return false;
    return fsx::RemoveTree(path_).has_value();
  }

  std::string file_;
  std::string path_;
  bool held_ = false;
};

// What the side file of a developer's folder remembers: the servers the
// last mirroring wrote, a digest of each as written (an entry that no longer
// matches it was changed by the developer since), the developer's own
// servers kept over the team's of the same name, and the state of the team
// file it read them from.
struct DeveloperMirror {
  std::vector<std::string> servers;
  std::string team;
  std::map<std::string, std::string> written;
  std::vector<std::string> kept;
  bool operator==(const DeveloperMirror&) const = default;
};

DeveloperMirror readDeveloperMirror(const std::string& path) {
  DeveloperMirror m;
  auto text = fsx::ReadRegular(path, fsx::kMaxRecordBytes);
  if (!text) return m;
  auto root = platform::json::Parse(*text);
  if (!root || !root->is_object()) return m;
  m.team = platform::json::GetString(*root, "team");
  m.servers = platform::json::GetStrings(*root, "servers");
  m.kept = platform::json::GetStrings(*root, "kept");
  if (auto it = root->find("written"); it != root->end() && it->is_object()) {
    for (auto w = it->begin(); w != it->end(); ++w)
      if (w->is_string()) m.written[w.key()] = w->get<std::string>();
  }
  return m;
}

// An entry in one form whatever the order of its keys (Claude Code may
// write them back in another).
std::string canonical(const Ordered& entry) {
  const std::string dumped = entry.dump(-1, ' ', false, Ordered::error_handler_t::replace);
  auto sorted = platform::json::ParseSorted(dumped);
  return sorted ? sorted->dump(-1, ' ', false, json::error_handler_t::replace) : dumped;
}

// FNV-1a of the entry's form: enough to tell a change, and the side file
// never holds the entry itself (its tokens).
std::string digest(const std::string& canonicalEntry) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : canonicalEntry) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", h);
}

// A file's times move by the kernel's clock tick, not by the nanosecond: two
// edits within one tick may leave the same times and size. A state read this
// soon after the last change is not trusted, so the next start reads again.
constexpr std::chrono::seconds kTeamFileSettled{2};

// The team file as last changed: a rename over it (Claude Code's writes) or
// an edit in place both change it. Empty when it cannot be looked at, or was
// changed too recently to tell a later change by.
std::string teamFileState(const std::string& teamPath) {
  auto st = fsx::StatFollowing(teamPath);
  if (!st) return st.error().code == ENOENT ? "absent" : "";
  const auto changed = std::max(fileTime(st->st_mtim), fileTime(st->st_ctim));
  if (platform::Now() - changed < kTeamFileSettled) return "";
  return fmt::format("{}:{}:{}:{}.{:09}:{}.{:09}", st->st_dev, st->st_ino, st->st_size, st->st_mtim.tv_sec,
                     st->st_mtim.tv_nsec, st->st_ctim.tv_sec, st->st_ctim.tv_nsec);
}

// The team file whole (an empty object when there is none) and its servers.
// A file with nothing in it (an editor or a shell redirection caught
// mid-write) tells nothing: `empty`, and no server is to be removed for it.
[[nodiscard]] Status readTeamFile(const std::string& teamPath, Ordered& root, Ordered& servers, bool& empty) {
  root = Ordered::object();
  servers = Ordered::object();
  empty = false;
  auto data = readTeamText(teamPath);
  if (!data) return std::unexpected(data.error());
  if (!*data) return {};
  empty = text::Trim(**data).empty();
  if (empty) return {};
  auto parsed = platform::json::Parse(**data);
  if (!parsed) return platform::Wrap("parse ~/.claude.json", parsed.error());
  if (parsed->is_null()) {
    empty = true;
    return {};
  }
  if (!parsed->is_object()) return Fail("parse ~/.claude.json: not a JSON object");
  root = std::move(*parsed);
  auto it = root.find("mcpServers");
  if (it == root.end() || it->is_null()) return {};
  if (!it->is_object()) return Fail("parse ~/.claude.json: mcpServers: not an object");
  servers = *it;
  return {};
}

// The developer's global file as it stands, read without following a link.
// The link an earlier launcher made to the team file reads as a copy of it
// (`fromLink`); anything else but a plain file holding a JSON object is an
// error, and the file is then left as it is.
[[nodiscard]] Status readDeveloperFile(const std::string& devPath, const std::string& teamPath, const Ordered& teamRoot,
                                       Ordered& root, bool& fromLink) {
  root = Ordered::object();
  fromLink = false;
  auto st = fsx::Lstat(devPath);
  if (!st) {
    if (st.error().code == ENOENT) return {};
    return std::unexpected(st.error());
  }
  if (S_ISLNK(st->st_mode)) {
    auto target = fsx::ReadLink(devPath);
    if (!target || *target != teamPath)
      return Failf("{} : un lien que kvx n'a pas fait (vers {}), laissé tel quel", devPath, target.value_or("?"));
    root = teamRoot;
    fromLink = true;
    return {};
  }
  if (!S_ISREG(st->st_mode)) return Failf("{} : pas un fichier ordinaire, laissé tel quel", devPath);
  auto data = fsx::ReadRegular(devPath, fsx::kMaxStateBytes);
  if (!data) return platform::Wrap(devPath + " : illisible, laissé tel quel", data.error());
  if (text::Trim(*data).empty()) return {};
  auto parsed = platform::json::Parse(*data);
  if (!parsed) return Failf("{} : JSON invalide, laissé tel quel ({})", devPath, parsed.error().message);
  if (!parsed->is_object()) return Failf("{} : pas un objet JSON, laissé tel quel", devPath);
  root = std::move(*parsed);
  return {};
}

// A file under the home folder as the start's other lines name theirs, from "~/".
std::string homeShown(const std::string& path) {
  const std::string home = fsx::HomeDir();
  if (home.empty() || home == "/" || !path.starts_with(home + "/")) return path;
  return "~/" + path.substr(home.size() + 1);
}

}  // namespace

Result<std::vector<std::string>> syncMCPClaudeToDeveloperPaths(const std::string& teamPath, const std::string& devPath,
                                                               const std::string& managedPath,
                                                               std::chrono::milliseconds lockWait) {
  // Read before the team file, so that a change made meanwhile is seen at
  // the next start. A server of the developer's kept over the team's is
  // looked at again each start: it is said each time, and the team's is
  // copied as soon as the developer's leaves.
  const std::string teamState = teamFileState(teamPath);
  const DeveloperMirror before = readDeveloperMirror(managedPath);
  if (!teamState.empty() && before.team == teamState && before.kept.empty()) {
    auto st = fsx::Lstat(devPath);
    if (st && S_ISREG(st->st_mode)) return std::vector<std::string>{};
    if (!st && st.error().code == ENOENT && before.servers.empty()) return std::vector<std::string>{};
  }

  Ordered teamRoot, team;
  bool teamEmpty = false;
  if (auto r = readTeamFile(teamPath, teamRoot, team, teamEmpty); !r) return std::unexpected(r.error());
  if (teamEmpty) {
    return std::vector<std::string>{"~/.claude.json est vide : serveurs MCP de l'équipe laissés tels quels"};
  }

  ClaudeFileLock lock(devPath);
  if (auto r = lock.take(lockWait); !r) return std::unexpected(r.error());
  Ordered root;
  bool fromLink = false;
  if (auto r = readDeveloperFile(devPath, teamPath, teamRoot, root, fromLink); !r) return std::unexpected(r.error());

  auto it = root.find("mcpServers");
  const bool hadServers = it != root.end() && !it->is_null();
  if (hadServers && !it->is_object()) return Failf("{} : mcpServers n'est pas un objet, laissé tel quel", devPath);
  Ordered servers = hadServers ? *it : Ordered::object();
  const Ordered was = servers;

  // The mirroring's own entries: those it wrote and nobody changed since,
  // and those equal to the team's (the copy the old link left). Any other
  // is the developer's, and neither replaced nor removed: a server they
  // changed is theirs too, which loses nothing (removing it gives the
  // team's back at the next start).
  const auto ours = [&](const std::string& name, const Ordered& entry) {
    const std::string form = canonical(entry);
    if (auto t = team.find(name); t != team.end() && canonical(*t) == form) return true;
    if (std::find(before.servers.begin(), before.servers.end(), name) == before.servers.end()) return false;
    auto w = before.written.find(name);
    // Written by a launcher that kept no digest: the mirroring's, as it was then.
    return w == before.written.end() || w->second == digest(form);
  };
  for (const auto& name : before.servers) {
    auto s = servers.find(name);
    if (s != servers.end() && !team.contains(name) && ours(name, *s)) servers.erase(name);
  }
  DeveloperMirror now{.team = teamState};
  std::vector<std::string> notes;
  for (auto s = team.begin(); s != team.end(); ++s) {
    if (auto d = servers.find(s.key()); d != servers.end() && !ours(s.key(), *d)) {
      now.kept.push_back(s.key());
      notes.push_back(
          fmt::format("{} : ton MCP « {} » remplace celui de l'équipe", homeShown(devPath), text::SafeText(s.key())));
      continue;
    }
    // In place: an entry already there keeps its place among the developer's.
    servers[s.key()] = s.value();
    now.servers.push_back(s.key());
    now.written[s.key()] = digest(canonical(s.value()));
  }

  if (fromLink || servers != was) {
    root["mcpServers"] = std::move(servers);
    // A private file: it holds the developer's logins and the servers' tokens.
    if (auto w = fsx::WriteFileAtomic(devPath, platform::json::Dump(root), 0600); !w) return std::unexpected(w.error());
  }
  std::sort(now.servers.begin(), now.servers.end());
  std::sort(now.kept.begin(), now.kept.end());
  if (now == before) return notes;
  // Fields are only ever added: a launcher of the previous version reads
  // "servers" and "team" as it always did.
  Ordered side = Ordered::object();
  side["servers"] = now.servers;
  side["team"] = now.team;
  side["written"] = now.written;
  side["kept"] = now.kept;
  if (auto w = fsx::WriteFileAtomic(managedPath, platform::json::Dump(side) + "\n", 0600); !w)
    return std::unexpected(w.error());
  return notes;
}

Status SyncMCPClaudeToOpenCode() {
  std::string home = fsx::HomeDir();
  if (home.empty()) return Fail("$HOME is not defined");
  std::string dir = fsx::Join({home, ".config", "opencode"});
  return syncMCPClaudeToOpenCodePaths(fsx::Join({home, ".claude.json"}), fsx::Join({dir, "opencode.json"}),
                                      fsx::Join({dir, ".korvel-mcp-managed.json"}));
}

}  // namespace agent
