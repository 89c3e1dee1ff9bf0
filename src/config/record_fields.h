#pragma once
// The stored keys of each record, in the order they are written: the one list
// both readers of the history (the general one and the fast one) and its
// writer go by, so a key added to a record cannot be known to one and kept as
// unknown by the other. Internal to config.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"

namespace config::detail {

// One stored key of a record: what is written, what is read, and so what is
// not kept as unknown.
template <class R>
struct Field {
  const char* key;
  std::variant<std::string R::*, bool R::*, int64_t R::*, std::vector<std::string> R::*> member;
  // Not written when empty, false or 0.
  bool omitEmpty = false;
};

inline constexpr std::array<Field<LegacySession>, 4> kLegacyFields = {{
    {"name", &LegacySession::name, true},
    {"project", &LegacySession::project, true},
    {"branch", &LegacySession::branch, true},
    {"user", &LegacySession::user, true},
}};

inline constexpr std::array<Field<Conversation>, 11> kConversationFields = {{
    {"id", &Conversation::id},
    {"title", &Conversation::title},
    {"user", &Conversation::user},
    {"project", &Conversation::project},
    {"branch", &Conversation::branch},
    {"cli", &Conversation::cli},
    {"tmux_session", &Conversation::tmux_session},
    {"created_at", &Conversation::created_at},
    {"updated_at", &Conversation::updated_at},
    {"last_action", &Conversation::last_action, true},
    {"archived", &Conversation::archived, true},
}};

inline constexpr std::array<Field<ProjectSettings>, 3> kSettingsFields = {{
    {"project", &ProjectSettings::project},
    {"base_skills", &ProjectSettings::base_skills, true},
    {"updated_at", &ProjectSettings::updated_at, true},
}};

// The history's lists, in the order they are written, each left out when empty.
inline constexpr std::array<const char*, 3> kSessionsLists = {"sessions", "conversations", "project_settings"};

}  // namespace config::detail
