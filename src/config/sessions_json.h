#pragma once
// The conversation history is the one state file that grows without bound,
// read at every start and rewritten at every launch: it gets a reader on
// simdjson and a writer that builds the text directly. Both give exactly what
// the general JSON path gives, which stays the reference and the fallback.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace config::detail {

// Bytes the fast reader wants readable after the text; `spare`, the bytes
// readable there, below that makes it copy the text first.
size_t SessionsTextPadding();
// The record, or nullopt when simdjson reports any error or the text holds
// something only the general reader decodes the same way (a repeated key, a
// kept value that is not a plain string, integer, boolean or null, a known
// key of the wrong type): the caller then uses the general reader, which
// also gives the reason of a failure.
std::optional<SessionsFile> DecodeSessionsFast(std::string_view text, size_t spare);
// Only the project settings of the text, as DecodeSessionsFast gives them,
// without building the conversations; nullopt in the same cases.
std::optional<std::vector<ProjectSettings>> DecodeSettingsFast(std::string_view text, size_t spare);
// Exactly the bytes of the general encoder's two-space dump.
std::string EncodeSessionsDirect(const SessionsFile& f);

}  // namespace config::detail
