#pragma once
// Progress tracking: XP, a level from 1 to 200 with a grade name and icon per
// level, medals, and counters of sessions, commits, merged pull requests and
// branches, kept per account in gamification.json (shared by every developer
// of the server). XP is added at the moment of an action and recounted from
// the developer's history at identification; a level or medal won by the
// recount waits as a pending celebration until it is handed over once.
//
// Every change is a read-modify-write of the file under its lock, written by
// atomic replace, so concurrent launchers lose no XP.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json_kept.h"

namespace gamification {

struct UserStats {
  int64_t xp = 0;
  int64_t level = 1;
  std::vector<std::string> medals;
  bool medals_null = true;  // never had a list; written as null
  int64_t sessions_total_minutes = 0;
  int64_t commits = 0;
  int64_t prs_merged = 0;
  int64_t branches_created = 0;
  int64_t tools_installed = 0;
  bool pending_level_up = false;
  int64_t pending_old_level = 0;
  std::vector<std::string> pending_new_medals;
  platform::json::KeptKeys kept;  // keys this version does not know
};

struct GamificationData {
  std::map<std::string, UserStats> users;  // written sorted byte-wise
  platform::json::KeptKeys kept;
};

struct PendingCelebration {
  std::string GradeName;
  std::string GradeIcon;
  int64_t OldLevel = 0;
  int64_t NewLevel = 0;
  std::vector<std::string> NewMedals;
};

struct grade {
  std::string_view Name;
  std::string_view Icon;
};

struct medal {
  std::string_view ID;
  std::string_view Name;
  std::string_view Emoji;
};

// One row per level (index = level - 1); its length is the level cap.
extern const std::array<grade, 200> grades;
// Every medal, in display order.
extern const std::array<medal, 7> medalDefs;

inline constexpr int kMaxLevel = static_cast<int>(std::tuple_size_v<decltype(grades)>);

struct GradeInfo {
  std::string name;
  std::string icon;
  int64_t level = 1;
  int64_t xp = 0;
  // XP at which the next level begins; xp itself at the last level.
  int64_t next_xp = 0;
};

// ---- Operations ---------------------------------------------------------------

// The whole file; empty when it is missing, an error naming the file when it
// exists but cannot be read or parsed, or holds a known key of the wrong type
// or a record that is not an object (it is then never written over).
[[nodiscard]] platform::Result<GamificationData> Read();
// The file for display: values of the wrong type skipped, an empty table
// when it cannot be read or parsed.
GamificationData Load();
// Atomic replace of the whole file (folder created 0755, file 0644). Callers
// that change one record use the locked read-modify-write of AddXP & co.
[[nodiscard]] platform::Status Save(const GamificationData& data);

// Adds XP and stores the new level. Returns the level-up message, or "".
std::string AddXP(const std::string& userName, int64_t amount, const std::string& reason);
GradeInfo GetGrade(const std::string& userName);
// "emoji name" of every medal won, in the order won; unknown ids skipped.
std::vector<std::string> GetMedals(const std::string& userName);
UserStats GetUserStats(const std::string& userName);
// What the recount found (launch::RecountStats counts it).
struct GitStats {
  int64_t commits = 0;
  int64_t prs_merged = 0;
  int64_t branches = 0;
};
// Stores the recounted sessions, commits, merged pull requests and branches,
// raises XP to the formula's value, awards medals and records what is to be
// celebrated, in one locked step.
// Fails, changing nothing, when gamification.json cannot be locked or read.
[[nodiscard]] platform::Status ApplyCounts(const std::string& userName, int64_t sessions, const GitStats& counts);
// The pending celebration, cleared in the same locked step, so it is handed
// over exactly once.
std::optional<PendingCelebration> ConsumeCelebration(const std::string& userName);
// Name of the grade row, index clamped to the table.
std::string GradeName(int64_t index);
// Name and emoji of the medal; an unknown id gives the id itself and "🏅".
struct MedalLabel {
  std::string name;
  std::string emoji;
};
MedalLabel MedalInfo(std::string_view id);

// ---- Internal, exposed for tests -------------------------------------------

std::string gamificationPath();
UserStats& ensureUser(GamificationData& data, const std::string& userName);
int64_t gradeXP(int64_t n);
int64_t computeLevel(int64_t xp);
// Appends the id unless present; true when added.
bool awardMedalInternal(UserStats& stats, const std::string& id);

GamificationData Decode(std::string_view text);
std::string Encode(const GamificationData& data);

}  // namespace gamification
