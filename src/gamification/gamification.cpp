/*
 * Keeps each user's XP, level, medals and pending celebration in one JSON state file. Two tables
 * of key rows drive both directions: each row writes one value and reads it back with the file's
 * shape checks, and keys no row knows are kept so a rewrite gives them back. Changes go through
 * `update`, which holds the file lock across a strict fresh read, the change and an atomic save.
 * Drawing-side getters read through a cache keyed on the file's identity. `ApplyCounts` records a
 * celebration that `ConsumeCelebration` hands over once.
 */
#include "gamification/gamification.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/fsx.h"
#include "platform/locks.h"
#include "platform/places.h"
#include "platform/json.h"
#include "platform/json_keys.h"
#include "platform/text.h"

namespace gamification {
namespace {

namespace fsx = platform::fsx;
namespace json = platform::json;
namespace text = platform::text;
using json::Json;
using namespace std::chrono_literals;

// Far above any real count, far below where adding XP could overflow: a
// hand-edited or corrupted number is clamped on read.
constexpr int64_t kMaxCount = 1'000'000'000'000;

// Any count read from the file is pulled into [0, kMaxCount]: a hand-edited -5 reads as 0.
int64_t count(const Json& o, const char* key, json::Shape& sh) {
  return std::clamp<int64_t>(sh.Int(o, key), 0, kMaxCount);
}

// A key of a user's record (or of the file's top level), read from the
// object `o` with the file's shape checks.
template <class R>
using Key = json::KeyRow<R, void (*)(const Json& o, const char* key, json::Shape& sh, R& r)>;

// A count, always written.
template <int64_t UserStats::*M>
constexpr Key<UserStats> countKey(const char* key) {
  // The member pointer is a template argument, so one captureless writer/reader pair exists per
  // counter and fits the row's plain function pointer.
  return {key, [](const UserStats& s) -> std::optional<Json> { return Json(s.*M); },
          [](const Json& o, const char* k, json::Shape& sh, UserStats& s) { s.*M = count(o, k, sh); }};
}

constexpr std::array<Key<UserStats>, 11> kStatsKeys = {{
    countKey<&UserStats::xp>("xp"),
    {"level", [](const UserStats& s) -> std::optional<Json> { return Json(s.level); },
     [](const Json& o, const char* k, json::Shape& sh, UserStats& s) {
       // Level is clamped to [1, kMaxLevel] on read; the getters still recompute the level from xp
       // rather than trust this field.
       s.level = std::clamp<int64_t>(sh.Int(o, k), 1, kMaxLevel);
     }},
    {"medals",
     [](const UserStats& s) -> std::optional<Json> {
       // A file that said `"medals": null` and has gained no medal writes null again, so an
       // untouched file is written back the same.
       if (s.medals_null && s.medals.empty()) return Json(nullptr);
       return Json(s.medals);
     },
     [](const Json& o, const char* k, json::Shape& sh, UserStats& s) {
       // The medals are replaced only when the shape check accepts a list; otherwise the defaults
       // stay.
       if (sh.List(o, k)) {
         s.medals = sh.Strings(o, k);
         s.medals_null = false;
       }
     }},
    countKey<&UserStats::sessions_total_minutes>("sessions_total_minutes"),
    countKey<&UserStats::commits>("commits"),
    countKey<&UserStats::prs_merged>("prs_merged"),
    countKey<&UserStats::branches_created>("branches_created"),
    countKey<&UserStats::tools_installed>("tools_installed"),
    // The pending celebration is written only while there is one.
    {"pending_level_up",
     [](const UserStats& s) -> std::optional<Json> {
       // Omitted while false, so a file without a pending celebration gets no such key.
       if (!s.pending_level_up) return std::nullopt;
       return Json(true);
     },
     [](const Json& o, const char* k, json::Shape& sh, UserStats& s) { s.pending_level_up = sh.Bool(o, k); }},
    {"pending_old_level",
     [](const UserStats& s) -> std::optional<Json> {
       // Zero means no pending old level and is left out of the file.
       if (s.pending_old_level == 0) return std::nullopt;
       return Json(s.pending_old_level);
     },
     [](const Json& o, const char* k, json::Shape& sh, UserStats& s) {
       s.pending_old_level = std::clamp<int64_t>(sh.Int(o, k), 0, kMaxLevel);
     }},
    {"pending_new_medals",
     [](const UserStats& s) -> std::optional<Json> {
       if (s.pending_new_medals.empty()) return std::nullopt;
       return Json(s.pending_new_medals);
     },
     [](const Json& o, const char* k, json::Shape& sh, UserStats& s) { s.pending_new_medals = sh.Strings(o, k); }},
}};

// Each row reads into the same record in table order; keys outside the table go to `kept` for the
// next write.
UserStats decodeStats(const Json& o, json::Shape& sh) {
  UserStats s;
  for (const auto& k : kStatsKeys) k.read(o, k.key, sh, s);
  s.kept = json::UnknownOf(o, kStatsKeys);
  return s;
}

Json encodeStats(const UserStats& s) { return json::WriteRows(s, kStatsKeys, s.kept); }

// Any index is clamped to a valid row: -3 gives row 0, and kMaxLevel + 5 gives the last row.
const grade& gradeRow(int64_t index) {
  return grades[static_cast<size_t>(std::clamp<int64_t>(index, 0, kMaxLevel - 1))];
}

// Read-modify-write on a fresh read under the file's lock. Nothing is
// written when the lock cannot be taken or the file cannot be read.
template <class Change>
[[nodiscard]] platform::Status update(Change&& change) {
  std::string path = gamificationPath();
  (void)fsx::MkdirAll(fsx::Dir(path), 0755);
  // The lock lives until the function returns, so the read, the change and the save all happen
  // under it.
  auto lock = fsx::FileLock::Acquire(path);
  if (!lock) return std::unexpected(lock.error());
  // `Read` is strict: a file with shape errors fails here and is left untouched instead of being
  // rewritten from a partial decode.
  auto data = Read();
  if (!data) return std::unexpected(data.error());
  change(*data);
  return Save(*data);
}

}  // namespace

// ---- File -----------------------------------------------------------------------

std::string gamificationPath() { return fsx::Join({fsx::PrivateConfigDir(), "gamification.json"}); }

namespace {

constexpr std::array<Key<GamificationData>, 1> kFileKeys = {{
    {"users",
     [](const GamificationData& data) -> std::optional<Json> {
       Json users = Json::object();
       // Every user's stats are written as one object member keyed by the user's name.
       for (const auto& [name, stats] : data.users) users[name] = encodeStats(stats);
       return users;
     },
     [](const Json& root, const char* k, json::Shape& sh, GamificationData& data) {
       // When `users` is not an object, no user is decoded and the data stays empty.
       const Json* users = sh.Object(root, k);
       if (!users) return;
       for (const auto& [name, rec] : users->items()) {
         // A record that is not an object is as good as absent on screen; a
         // rewrite refuses it (sh).
         if (sh.RecordMember(rec, k, name)) data.users[name] = decodeStats(rec, sh);
       }
     }},
}};

GamificationData decode(const Json& root, json::Shape& sh) {
  GamificationData data;
  for (const auto& k : kFileKeys) k.read(root, k.key, sh, data);
  data.kept = json::UnknownOf(root, kFileKeys);
  return data;
}

}  // namespace

// Text that does not parse, or whose root is not an object, gives empty data rather than an error.
GamificationData Decode(std::string_view content) {
  auto parsed = json::Parse(content);
  if (!parsed || !parsed->is_object()) return {};
  json::Shape sh;
  return decode(*parsed, sh);
}

std::string Encode(const GamificationData& data) { return json::Dump(json::WriteRows(data, kFileKeys, data.kept)); }

namespace {

[[nodiscard]] platform::Result<GamificationData> read(bool strictShape) {
  const std::string path = gamificationPath();
  auto root = json::ReadStateFile(path);
  if (!root) return std::unexpected(root.error());
  json::Shape sh;
  GamificationData data = decode(*root, sh);
  // Only the strict reader turns a shape complaint into a failure; the error names the path and
  // the first complaint.
  if (strictShape && sh.Error())
    return platform::Failf("{} : fichier illisible, laissé tel quel ({})", path, *sh.Error());
  return data;
}

}  // namespace

platform::Result<GamificationData> Read() { return read(true); }

GamificationData Load() {
  // Any read failure, shape errors included, falls back to empty data, which suits drawing but
  // must never be saved back.
  auto data = read(false);
  return data ? std::move(*data) : GamificationData{};
}

namespace {

// What tells one version of the file from another without reading it: an
// atomic replace gives a new inode, a write in place new times.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileIdentity& o) const {
    // Every field must match; a change in size, inode or either timestamp counts as a new version.
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<FileIdentity> identityOf(const std::string& path) {
  auto st = fsx::StatFollowing(path);
  if (!st) return std::nullopt;
  return FileIdentity{st->st_dev, st->st_ino, st->st_size, st->st_mtim, st->st_ctim};
}

// Every drawing asks for grades and medals, several times over on some
// pages; the file is decoded again only when it changed.
std::shared_ptr<const GamificationData> loadForReading() {
  static std::mutex mu;
  static std::string cachedPath;
  static std::optional<FileIdentity> cachedIdentity;
  static std::shared_ptr<const GamificationData> cached;

  std::string path = gamificationPath();
  auto before = identityOf(path);
  {
    std::lock_guard lock(mu);
    // A hit needs a known identity and the same path; a file that cannot be stat'ed is decoded on
    // every call.
    if (cached && before && cachedIdentity == before && cachedPath == path) return cached;
  }
  // The decode runs outside the mutex, so callers on other threads are not held up by a slow read.
  auto data = std::make_shared<const GamificationData>(Load());
  // A file replaced while it was read is decoded again next time.
  if (before && identityOf(path) == before) {
    std::lock_guard lock(mu);
    cachedPath = path;
    cachedIdentity = before;
    cached = data;
  }
  return data;
}

const UserStats& statsOf(const GamificationData& data, const std::string& userName) {
  // Unknown users get a shared all-default record; the reference stays valid because it is static.
  static const UserStats kNone;
  auto it = data.users.find(userName);
  return it == data.users.end() ? kNone : it->second;
}

}  // namespace

platform::Status Save(const GamificationData& data) {
  std::string path = gamificationPath();
  if (auto st = fsx::MkdirAll(fsx::Dir(path), 0755); !st) return st;
  // Stale temporaries from earlier interrupted writes are removed before the new atomic write.
  fsx::RemoveStaleTemporaries(path);
  return fsx::WriteFileAtomic(path, Encode(data), 0644, fsx::Links::WriteTarget);
}

// ---- Levels and grades -------------------------------------------------------------

UserStats& ensureUser(GamificationData& data, const std::string& userName) {
  auto it = data.users.find(userName);
  // A missing user is inserted with default stats, so callers can always change the returned
  // record.
  if (it == data.users.end()) it = data.users.emplace(userName, UserStats{}).first;
  return it->second;
}

int64_t gradeXP(int64_t n) {
  // XP needed for level n is 5·(n−1)²: level 2 at 5, level 3 at 20, level 4 at 45.
  if (n <= 1) return 0;
  return 5 * (n - 1) * (n - 1);
}

int64_t computeLevel(int64_t xp) {
  // Searches down from the top level: xp 30 stops at 3, since gradeXP(4) = 45 > 30 and gradeXP(3)
  // = 20 ≤ 30; negative xp ends at 1.
  for (int64_t n = kMaxLevel; n >= 1; --n) {
    if (gradeXP(n) <= xp) return n;
  }
  return 1;
}

bool awardMedalInternal(UserStats& stats, const std::string& id) {
  // A medal already held is not added twice, and false tells the caller nothing was won.
  if (std::find(stats.medals.begin(), stats.medals.end(), id) != stats.medals.end()) return false;
  stats.medals.push_back(id);
  stats.medals_null = false;
  return true;
}

std::string GradeName(int64_t index) { return std::string(gradeRow(index).Name); }

MedalLabel MedalInfo(std::string_view id) {
  for (const auto& m : medalDefs) {
    if (m.ID == id) return {std::string(m.Name), std::string(m.Emoji)};
  }
  // An unknown id is shown as itself with a generic medal emoji.
  return {std::string(id), "🏅"};
}

// ---- Operations ---------------------------------------------------------------

std::string AddXP(const std::string& userName, int64_t amount, const std::string& /*reason*/) {
  // If the update fails, both levels stay 1 and no message is returned.
  int64_t oldLevel = 1, newLevel = 1;
  (void)update([&](GamificationData& data) {
    UserStats& s = ensureUser(data, userName);
    oldLevel = computeLevel(s.xp);
    s.xp += amount;
    newLevel = computeLevel(s.xp);
    s.level = newLevel;
  });
  // Only a rise in level produces a message; its grade comes from a fresh cached read after the
  // save.
  if (newLevel <= oldLevel) return {};
  GradeInfo g = GetGrade(userName);
  return fmt::format("PAR MES GRIMOIRES ! Tu es maintenant {} {} ! ✨", g.name, g.icon);
}

GradeInfo GetGrade(const std::string& userName) {
  auto data = loadForReading();
  const UserStats& s = statsOf(*data, userName);
  GradeInfo g;
  g.xp = s.xp;
  // The level is derived from xp, not from the stored level field.
  g.level = computeLevel(s.xp);
  const grade& row = gradeRow(g.level - 1);
  g.name = row.Name;
  g.icon = row.Icon;
  // 5·level² equals gradeXP(level + 1): at level 3 the next threshold is 45; at the top level it
  // is the current xp.
  g.next_xp = g.level < kMaxLevel ? 5 * g.level * g.level : g.xp;
  return g;
}

std::vector<std::string> GetMedals(const std::string& userName) {
  auto data = loadForReading();
  const UserStats& s = statsOf(*data, userName);
  std::vector<std::string> out;
  for (const auto& id : s.medals) {
    for (const auto& m : medalDefs) {
      if (m.ID == id) {
        out.push_back(fmt::format("{} {}", m.Emoji, m.Name));
        break;
      }
    }
  }
  return out;
}

UserStats GetUserStats(const std::string& userName) {
  auto data = loadForReading();
  return statsOf(*data, userName);
}

// ---- Recount -------------------------------------------------------------------

platform::Status ApplyCounts(const std::string& userName, int64_t sessions, const GitStats& g) {
  return update([&](GamificationData& data) {
    UserStats& s = ensureUser(data, userName);
    // The stored level is the baseline, so a rise found by AddXP and saved already does not count
    // again here.
    int64_t oldLevel = s.level;
    size_t oldMedals = s.medals.size();

    s.branches_created = g.branches;
    s.commits = g.commits;
    s.prs_merged = g.prs_merged;
    s.sessions_total_minutes = 5 * sessions;

    // Recounted XP only ever raises xp: with 2 sessions, 4 commits, 1 PR and 0 branches the
    // formula gives 10 + 12 + 10 = 42, and a user already at 50 stays at 50.
    int64_t formula = 5 * sessions + 3 * g.commits + 10 * g.prs_merged + 15 * g.branches;
    if (s.xp < formula) s.xp = formula;
    s.level = computeLevel(s.xp);

    std::vector<std::string> won;
    auto award = [&](bool earned, const char* id) {
      if (earned && awardMedalInternal(s, id)) won.emplace_back(id);
    };
    award(g.commits > 0, "first_commit");
    award(g.prs_merged >= 5, "merge_master");
    award(g.branches >= 10, "rainbow");

    bool levelUp = s.level > oldLevel;
    bool medalsGrew = s.medals.size() > oldMedals;
    // Pending fields are touched only on a change; a level-up alone keeps any medals still waiting
    // from before.
    if (levelUp || medalsGrew) {
      s.pending_level_up = levelUp;
      s.pending_old_level = oldLevel;
      if (medalsGrew) s.pending_new_medals = won;
    }
  });
}

std::optional<PendingCelebration> ConsumeCelebration(const std::string& userName) {
  std::optional<PendingCelebration> result;
  auto pending = [&](const UserStats& s) { return s.pending_level_up || !s.pending_new_medals.empty(); };
  // Nearly always nothing waits: answer from a plain read without locking.
  if (!pending(GetUserStats(userName))) return result;

  std::string path = gamificationPath();
  // From here the file is locked and read strictly, so the hand-over cannot race another
  // launcher's write.
  auto lock = fsx::FileLock::Acquire(path);
  if (!lock) return result;
  auto read = Read();
  if (!read) return result;
  GamificationData& data = *read;
  UserStats& s = ensureUser(data, userName);
  // Another launcher may have handed it over in the meantime.
  if (!pending(s)) return result;

  // The shown grade comes from the stored level, clamped into the grades table.
  const grade& row = gradeRow(s.level - 1);
  PendingCelebration c;
  c.GradeName = row.Name;
  c.GradeIcon = row.Icon;
  c.OldLevel = s.pending_old_level;
  c.NewLevel = s.level;
  c.NewMedals = s.pending_new_medals;
  s.pending_level_up = false;
  s.pending_old_level = 0;
  s.pending_new_medals.clear();
  // Handed over only when recorded as handed over, so it is shown once.
  if (!Save(data)) return result;
  // The celebration is returned only after the cleared state was saved.
  result = std::move(c);
  return result;
}

}  // namespace gamification
