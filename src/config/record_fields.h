#pragma once
// The stored keys of each record of the history, in the order they are
// written: the one list both readers of the history (the general one and
// the fast one) and its writer go by, so a key added to a record cannot be
// known to one and kept as unknown by the other. Internal to config.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/json_keys.h"

namespace config::detail {

// One stored key of a state file's record (platform::json::Field): what is
// written, what is read, and so what is not kept as unknown.
template <class R>
using Field = platform::json::Field<R, std::string, bool, int64_t, std::vector<std::string>>;
using platform::json::Codec;

inline constexpr std::array<Field<LegacySession>, 4> kLegacyFields = {{
    {"name", &LegacySession::name, Codec::OmitEmpty},
    {"project", &LegacySession::project, Codec::OmitEmpty},
    {"branch", &LegacySession::branch, Codec::OmitEmpty},
    {"user", &LegacySession::user, Codec::OmitEmpty},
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
    {"last_action", &Conversation::last_action, Codec::OmitEmpty},
    {"archived", &Conversation::archived, Codec::OmitEmpty},
}};

inline constexpr std::array<Field<ProjectSettings>, 3> kSettingsFields = {{
    {"project", &ProjectSettings::project},
    {"base_skills", &ProjectSettings::base_skills, Codec::OmitEmpty},
    {"updated_at", &ProjectSettings::updated_at, Codec::OmitEmpty},
}};

// The state files' writers have no error to give.
using platform::json::NoJsonText;
static_assert(NoJsonText(kLegacyFields) && NoJsonText(kConversationFields) && NoJsonText(kSettingsFields));

// The history's lists, in the order they are written, each left out when empty.
inline constexpr std::array<const char*, 3> kSessionsLists = {"sessions", "conversations", "project_settings"};

}  // namespace config::detail
