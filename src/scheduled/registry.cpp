#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <limits>
#include <optional>

#include "config/config.h"
#include "platform/cron/cron.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/json_keys.h"
#include "platform/locks.h"
#include "platform/tail.h"
#include "platform/text.h"
#include "scheduled/scheduled.h"

namespace scheduled {
namespace {

namespace fsx = platform::fsx;
namespace json = platform::json;
using json::Json;

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;
// What is read of a longer run log, unless fewer runs than asked for are
// found there; a listing of every run stays within it.
constexpr size_t kMaxRunLogBytes = size_t{64} << 20;
// The log is read back from its end in blocks of this size.
constexpr size_t kRunLogBlockBytes = size_t{256} << 10;
// A record is a few hundred bytes: a longer line is no run.
constexpr size_t kMaxRunLineBytes = size_t{4} << 20;
// How far a run's line may come after its finished_at: the moment between
// the two, and a clock set back a little meanwhile.
constexpr auto kLogOrderMargin = std::chrono::hours(1);

bool blank(std::string_view s) { return platform::text::Trim(std::string(s)).empty(); }

std::string notFound(const std::string& id) { return fmt::format("action {} introuvable", platform::Quote(id)); }

// An action's stored keys, in the order they are written: what is written,
// what is read, and so what is kept as unknown.
constexpr std::array<json::Field<Action, std::string, bool>, 18> kActionFields = {{
    {"id", &Action::id},
    {"name", &Action::name},
    {"enabled", &Action::enabled},
    {"scope", &Action::scope},
    {"project", &Action::project},
    {"cron", &Action::cron},
    {"cli", &Action::cli},
    {"mode", &Action::mode},
    {"prompt", &Action::prompt},
    {"params", &Action::params, json::Codec::JsonText},
    {"created_by", &Action::created_by, json::Codec::OmitEmpty},
    {"created_at", &Action::created_at},
    {"updated_at", &Action::updated_at},
    {"last_run_at", &Action::last_run_at, json::Codec::OmitEmpty},
    {"last_status", &Action::last_status, json::Codec::OmitEmpty},
    {"last_error", &Action::last_error, json::Codec::OmitEmpty},
    {"last_workdir", &Action::last_workdir, json::Codec::OmitEmpty},
    {"last_session", &Action::last_session, json::Codec::OmitEmpty},
}};

[[nodiscard]] Result<Json> actionJSON(const Action& a) {
  auto o = json::WriteFields(a, kActionFields);
  // The one JSON text of an action is its params.
  if (!o) return platform::Failf("params de l'action {}: {}", platform::Quote(a.id), o.error().message);
  return json::WithKept(*o, a.kept);
}

// A known key holding another type is refused, not read as empty: the next
// save would write the empty value over what the file held. null stands for
// an absent key, as everywhere in the state files. Of several wrong keys, a
// text is named before a flag, each the first in table order, so that the
// one named is always the same.
struct ActionIn {
  size_t index;
  std::optional<platform::Error> text, flag;

  std::string String(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (!v) return {};
    if (v->is_string()) return v->get<std::string>();
    wrong(text, key, "un texte");
    return {};
  }
  bool Bool(const Json& o, const char* key) {
    const Json* v = present(o, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    wrong(flag, key, "un booléen");
    return false;
  }
  static const Json* present(const Json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
  }
  void wrong(std::optional<platform::Error>& first, const char* key, const char* want) const {
    if (!first) first = platform::Error{.message = fmt::format("la clé actions[{}].{} n'est pas {}", index, key, want)};
  }
};

[[nodiscard]] Result<Action> actionFrom(const Json& o, size_t index) {
  if (!o.is_object()) return platform::Failf("l'élément actions[{}] n'est pas un objet", index);
  Action a;
  ActionIn in{index, std::nullopt, std::nullopt};
  json::ReadFields(o, kActionFields, in, a);
  if (in.text) return std::unexpected(std::move(*in.text));
  if (in.flag) return std::unexpected(std::move(*in.flag));
  a.kept = json::UnknownOf(o, kActionFields);
  return a;
}

// The registry's top level, read in table order.
using RegistryKey = json::KeyRow<Registry, Status (*)(const Json& root, const char* key, Registry& reg)>;

constexpr std::array<RegistryKey, 2> kRegistryKeys = {{
    {"version", [](const Registry& reg) -> std::optional<Json> { return Json(reg.version == 0 ? 1 : reg.version); },
     [](const Json& root, const char* key, Registry& reg) -> Status {
       reg.version = 0;
       if (auto it = root.find(key); it != root.end() && !it->is_null()) {
         const bool tooLarge =
             it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()};
         if (!it->is_number_integer() || tooLarge) return platform::Failf("la clé {} n'est pas un entier", key);
         reg.version = it->get<int64_t>();
       }
       if (reg.version == 0) reg.version = 1;
       return {};
     }},
    // An action that cannot be written is left out (a save refuses it first).
    {"actions",
     [](const Registry& reg) -> std::optional<Json> {
       Json list = Json::array();
       for (const auto& a : reg.actions) {
         auto j = actionJSON(a);
         if (j) list.push_back(std::move(*j));
       }
       return list;
     },
     [](const Json& root, const char* key, Registry& reg) -> Status {
       auto it = root.find(key);
       if (it == root.end() || it->is_null()) return {};
       if (!it->is_array()) return platform::Failf("la clé {} n'est pas une liste", key);
       reg.actions.reserve(it->size());
       for (size_t i = 0; i < it->size(); ++i) {
         auto a = actionFrom((*it)[i], i);
         if (!a) return std::unexpected(a.error());
         reg.actions.push_back(std::move(*a));
       }
       return {};
     }},
}};

[[nodiscard]] Result<Registry> registryFrom(const Json& root) {
  if (!root.is_object()) return platform::Fail("le registre n'est pas un objet JSON");
  Registry reg;
  for (const auto& k : kRegistryKeys) {
    if (auto read = k.read(root, k.key, reg); !read) return std::unexpected(read.error());
  }
  reg.kept = json::UnknownOf(root, kRegistryKeys);
  std::stable_sort(reg.actions.begin(), reg.actions.end(),
                   [](const Action& a, const Action& b) { return a.updated_at > b.updated_at; });
  return reg;
}

// Through the reader every state file shares: a missing or blank file is an
// empty registry, bad bytes cost one character, and any error names the file.
[[nodiscard]] Result<Registry> loadUnlocked() {
  const std::string& path = config::ScheduledActionsPath();
  auto root = json::ReadStateFile(path);
  if (!root) return std::unexpected(root.error());
  auto reg = registryFrom(*root);
  if (!reg) return platform::Failf("{} : fichier illisible, laissé tel quel ({})", path, reg.error().message);
  return reg;
}

[[nodiscard]] Status saveUnlocked(Registry reg) {
  if (reg.version == 0) reg.version = 1;
  if (auto made = fsx::MkdirAll(config::ConfigDir(), kDirMode); !made) return made;
  for (const auto& a : reg.actions) {
    // Refuse before anything is written: one bad action must not cost the others.
    if (auto j = actionJSON(a); !j) return std::unexpected(j.error());
  }
  const std::string& path = config::ScheduledActionsPath();
  // As every state file: the temporaries of saves killed midway go, and a
  // registry kept elsewhere behind a link is replaced where it lives.
  fsx::RemoveStaleTemporaries(path);
  return fsx::WriteFileAtomic(path, encodeRegistry(reg), kFileMode, fsx::Links::WriteTarget);
}

// Every change is a read-modify-write of a fresh read under the registry's
// lock, so the loop and the launchers never lose each other's changes.
template <class Change>
[[nodiscard]] Status update(Change change) {
  (void)fsx::MkdirAll(config::ConfigDir(), kDirMode);
  auto lock = fsx::FileLock::Acquire(config::ScheduledActionsPath());
  if (!lock) return std::unexpected(lock.error());
  auto reg = loadUnlocked();
  if (!reg) return std::unexpected(reg.error());
  bool save = true;
  if (auto s = change(*reg, save); !s) return s;
  if (!save) return {};
  return saveUnlocked(std::move(*reg));
}

platform::TimePoint parseOrZero(const std::string& text, bool& ok) {
  platform::TimePoint t{};
  ok = !text.empty() && platform::ParseRFC3339(text, t);
  return t;
}

}  // namespace

std::string nowString() { return platform::FormatRFC3339UTC(platform::Now()); }

std::string newID() { return config::newConversationID(); }

std::string slug(std::string_view name, std::string_view fallback) {
  auto filter = [](std::string_view text) {
    std::string out;
    for (char ch : platform::text::Trim(std::string(text))) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        out.push_back(c);
      } else if ((c == '-' || c == '_' || c == ' ' || c == '/') && !out.empty() && out.back() != '-') {
        out.push_back('-');
      }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
  };
  std::string s = filter(name);
  // The fallback (an id) is filtered the same way: a hand-edited id must not
  // lead a worktree folder out of its root or break a tmux target.
  if (s.empty()) s = filter(fallback);
  if (s.size() > 48) {
    s.resize(48);
    while (!s.empty() && s.back() == '-') s.pop_back();
  }
  return s.empty() ? "action" : s;
}

std::string Action::Slug() const { return slug(name, id); }

Status Action::Validate() const {
  if (blank(id)) return platform::Fail("id manquant");
  if (blank(name)) return platform::Fail("nom manquant");
  if (scope != kScopeCode && scope != kScopeAutomator) return platform::Failf("scope invalide: {}", scope);
  if (blank(project)) return platform::Fail("projet manquant");
  // The project names a folder under a fixed root: it must stay one element.
  std::string p = platform::text::Trim(project);
  if (p == "." || p == ".." || p.find('/') != std::string::npos || p.find('\0') != std::string::npos)
    return platform::Failf("projet invalide: {}", project);
  if (auto s = platform::cron::Parse(cron); !s) return platform::Failf("cron invalide: {}", s.error().message);
  if (mode != kModeRun && mode != kModeInteractive) return platform::Failf("mode invalide: {}", mode);
  if (blank(prompt)) return platform::Fail("prompt manquant");
  // An argument ends at its first NUL: the agent would get part of the task.
  if (prompt.find('\0') != std::string::npos) return platform::Fail("prompt invalide");
  if (!params.empty() && !json::Parse(params)) return platform::Fail("params JSON invalides");
  return {};
}

Result<std::optional<TimePoint>> Action::NextRun(TimePoint after) const {
  auto s = platform::cron::Parse(cron);
  if (!s) return std::unexpected(s.error());
  return platform::cron::Next(*s, after);
}

Action NewAction(const std::string& name, const std::string& scope, const std::string& project,
                 const std::string& createdBy) {
  Action a;
  a.id = newID();
  a.name = platform::text::Trim(name);
  a.scope = scope;
  a.project = platform::text::Trim(project);
  a.created_by = createdBy;
  a.cron = "0 9 * * *";
  a.cli = "codex";
  a.mode = std::string(kModeRun);
  a.enabled = false;
  a.created_at = a.updated_at = nowString();
  return a;
}

std::string encodeRegistry(const Registry& reg) { return json::Dump(json::WriteRows(reg, kRegistryKeys, reg.kept)); }

Result<Registry> decodeRegistry(std::string_view text) {
  auto parsed = json::ParseState(text);
  if (!parsed) return std::unexpected(parsed.error());
  return registryFrom(*parsed);
}

Result<Registry> LoadRegistry() { return loadUnlocked(); }

Status SaveRegistry(Registry registry) {
  (void)fsx::MkdirAll(config::ConfigDir(), kDirMode);
  auto lock = fsx::FileLock::Acquire(config::ScheduledActionsPath());
  if (!lock) return std::unexpected(lock.error());
  if (auto disk = loadUnlocked(); !disk) return std::unexpected(disk.error());
  return saveUnlocked(std::move(registry));
}

Result<std::vector<Action>> ActionsFor(const std::string& scope, const std::string& project) {
  auto reg = LoadRegistry();
  if (!reg) return std::unexpected(reg.error());
  std::vector<Action> out;
  for (const auto& a : reg->actions)
    if (a.scope == scope && a.project == project) out.push_back(a);
  return out;
}

Result<Action> FindAction(const std::string& id) {
  auto reg = LoadRegistry();
  if (!reg) return std::unexpected(reg.error());
  for (const auto& a : reg->actions)
    if (a.id == id) return a;
  return platform::Fail(notFound(id));
}

Status UpsertAction(Action action) {
  return update([&](Registry& reg, bool&) -> Status {
    if (action.created_at.empty()) action.created_at = nowString();
    action.updated_at = nowString();
    for (auto& stored : reg.actions) {
      if (stored.id != action.id) continue;
      if (!stored.created_at.empty()) action.created_at = stored.created_at;
      // The caller cannot have changed keys it does not know.
      action.kept = std::move(stored.kept);
      stored = action;
      return {};
    }
    reg.actions.push_back(action);
    return {};
  });
}

namespace {

// Changes the stored action with this id and stamps it; an unknown id is an error.
template <class Change>
[[nodiscard]] Status changeAction(const std::string& id, Change change) {
  return update([&](Registry& reg, bool&) -> Status {
    for (auto& a : reg.actions) {
      if (a.id != id) continue;
      change(a);
      a.updated_at = nowString();
      return {};
    }
    return platform::Fail(notFound(id));
  });
}

}  // namespace

Status SetActionEnabled(const std::string& id, bool enabled) {
  return changeAction(id, [&](Action& a) { a.enabled = enabled; });
}

Status SaveEditedAction(const Action& edited) {
  return changeAction(edited.id, [&](Action& a) {
    a.name = edited.name;
    a.cron = edited.cron;
    a.cli = edited.cli;
    a.mode = edited.mode;
    a.prompt = edited.prompt;
    a.params = edited.params;
    if (a.created_by.empty()) a.created_by = edited.created_by;
  });
}

Status UpdateActionAfterRun(const Action& action, const RunRecord& run) {
  return update([&](Registry& reg, bool& save) -> Status {
    for (auto& a : reg.actions) {
      if (a.id != action.id) continue;
      a.last_run_at = run.started_at;
      a.last_status = run.status;
      a.last_error = run.error;
      a.last_workdir = run.workdir;
      a.last_session = run.session_name;
      a.updated_at = nowString();
      return {};
    }
    save = false;
    return {};
  });
}

namespace {

// A run's keys, in the order its log line is written.
constexpr std::array<json::Field<RunRecord, std::string, int64_t, int>, 17> kRunFields = {{
    {"run_id", &RunRecord::run_id},
    {"action_id", &RunRecord::action_id},
    {"action_name", &RunRecord::action_name},
    {"project", &RunRecord::project},
    {"scope", &RunRecord::scope},
    {"cli", &RunRecord::cli},
    {"mode", &RunRecord::mode},
    {"status", &RunRecord::status},
    {"started_at", &RunRecord::started_at},
    {"finished_at", &RunRecord::finished_at, json::Codec::OmitEmpty},
    {"duration_ms", &RunRecord::duration_ms, json::Codec::OmitEmpty},
    {"workdir", &RunRecord::workdir, json::Codec::OmitEmpty},
    {"session_name", &RunRecord::session_name, json::Codec::OmitEmpty},
    {"output_path", &RunRecord::output_path, json::Codec::OmitEmpty},
    {"diff_path", &RunRecord::diff_path, json::Codec::OmitEmpty},
    {"exit_code", &RunRecord::exit_code, json::Codec::OmitEmpty},
    {"error", &RunRecord::error, json::Codec::OmitEmpty},
}};
static_assert(json::NoJsonText(kRunFields), "a run's writer has no error to give");

// A log line's values are read as the screens show them: a value of
// another type is an empty one.
struct LenientIn {
  std::string String(const Json& o, const char* key) { return json::GetString(o, key); }
  int64_t Int(const Json& o, const char* key) { return json::GetInt(o, key); }
};

}  // namespace

std::string encodeRun(const RunRecord& r) {
  auto o = json::WriteFields(r, kRunFields);
  return std::move(o).value_or(Json::object()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<RunRecord> decodeRun(std::string_view line) {
  auto parsed = json::Parse(line);
  if (!parsed || !parsed->is_object()) return platform::Fail("ligne de journal invalide");
  RunRecord r;
  LenientIn in;
  json::ReadFields(*parsed, kRunFields, in, r);
  return r;
}

Status AppendRun(const RunRecord& run) {
  const std::string& path = config::ScheduledActionRunsPath();
  if (auto made = fsx::MkdirAll(fsx::Dir(path), kDirMode); !made) return made;
  return fsx::AppendLine(path, encodeRun(run) + "\n", kFileMode, fsx::kMaxLogBytes);
}

namespace {

// A run found in the log; `back` counts lines from the log's end, so the
// larger of two is the earlier in the file.
struct FoundRun {
  RunRecord run;
  size_t back = 0;
};

// Newest start first; equal starts keep the log's order.
bool newestFirst(const FoundRun& a, const FoundRun& b) {
  if (a.run.started_at != b.run.started_at) return a.run.started_at > b.run.started_at;
  return a.back > b.back;
}

}  // namespace

Result<std::vector<RunRecord>> RecentRuns(const std::string& actionID, int limit) {
  const std::string& path = config::ScheduledActionRunsPath();
  std::vector<RunRecord> out;
  if (!fsx::Exists(path)) return out;
  // The log only grows: its newest part holds the runs shown, as a rule.
  // Anything put in its place (a link, a FIFO, a device) is refused, never
  // followed or waited on.
  auto lines = fsx::LinesBackward::Open(path, kMaxRunLogBytes, kRunLogBlockBytes, kMaxRunLineBytes);
  if (!lines) return std::unexpected(lines.error());
  const size_t keep = limit > 0 ? static_cast<size_t>(limit) : 0;
  std::vector<FoundRun> found;  // with a limit: the best `keep` so far, in order
  // A run is logged as it ends, so no line before a record's starts later than
  // that record's finished_at (plus the margin): once the runs kept all start
  // at or after that bound, no older line can take their place.
  std::optional<TimePoint> bound;
  std::string boundText;
  size_t back = 0;
  while (true) {
    auto line = lines->Previous();
    if (!line) return std::unexpected(line.error());
    if (!*line) {
      // A weekly action's runs soon lie before the window, under those of
      // the actions that run often: they are looked for back to the log's
      // start, in the same blocks, rather than left out without a word.
      if (keep > 0 && found.size() < keep && lines->ReadToStart()) continue;
      break;
    }
    ++back;
    const std::string_view text = **line;
    if (text.empty()) continue;
    const bool full = keep > 0 && found.size() == keep;
    // Until enough runs are found, a line that cannot hold the action's id is
    // not decoded (an id written with escapes would hold a backslash).
    if (!full && !actionID.empty() && text.find(actionID) == std::string_view::npos &&
        text.find('\\') == std::string_view::npos)
      continue;
    auto r = decodeRun(text);
    if (!r) continue;
    bool finished = false;
    const TimePoint end = parseOrZero(r->finished_at, finished);
    if (finished && (!bound || end + kLogOrderMargin < *bound)) {
      bound = end + kLogOrderMargin;
      boundText = platform::FormatRFC3339UTC(*bound);
    }
    if (actionID.empty() || r->action_id == actionID) {
      FoundRun f{std::move(*r), back};
      if (keep == 0) {
        found.push_back(std::move(f));
      } else if (!full || newestFirst(f, found.back())) {
        found.insert(std::upper_bound(found.begin(), found.end(), f, newestFirst), std::move(f));
        if (found.size() > keep) found.pop_back();
      }
    }
    if (keep > 0 && found.size() == keep && bound && boundText <= found.back().run.started_at) break;
  }
  if (keep == 0) std::sort(found.begin(), found.end(), newestFirst);
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.run));
  return out;
}

bool IsDue(const Action& a, TimePoint at) {
  if (!a.enabled) return false;
  auto schedule = platform::cron::Parse(a.cron);
  if (!schedule) return false;
  const std::string& refText = a.last_run_at.empty() ? a.created_at : a.last_run_at;
  TimePoint ref{};
  const auto reading = refText.empty() ? platform::TimeReading::Malformed : platform::ReadRFC3339(refText, ref);
  // A reference later than any time the clock can give has no occurrence
  // after it that has come: a yearly action last run in 2300 waits.
  if (reading == platform::TimeReading::AfterRange) return false;
  if (reading != platform::TimeReading::Within) {
    // No usable reference: due at once, provided the schedule has an
    // occurrence at all (looked for over the cap's span before `at`).
    ref = at - std::chrono::years{5};
  }
  auto next = platform::cron::Next(*schedule, ref);
  // No occurrence within five years is never due: a zero time here would
  // start a full-permission agent at every pass.
  return next && *next <= at;
}

Result<std::vector<Action>> DueActions(TimePoint at) {
  auto reg = LoadRegistry();
  if (!reg) return std::unexpected(reg.error());
  std::vector<Action> out;
  for (const auto& a : reg->actions)
    if (IsDue(a, at)) out.push_back(a);
  return out;
}

}  // namespace scheduled
