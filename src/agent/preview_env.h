#pragma once
// The preview block of a work folder's .env.local: the branch's preview URL,
// host and port, so the project's dev-server configuration can read them and
// stay the same for every branch. The rest of the file belongs to the project.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace agent {

inline constexpr std::string_view kPreviewStartMarker = "# KORVEL-CODE-PREVIEW-START";
inline constexpr std::string_view kPreviewEndMarker = "# KORVEL-CODE-PREVIEW-END";

// Rewrites the block at the end of workDir/.env.local. Nothing happens for an
// empty workDir, or for an empty URL with no port.
[[nodiscard]] platform::Status WritePreviewEnv(const std::string& workDir, const std::string& previewURL,
                                               int64_t previewPort);

// ---- Internal, exposed for tests -------------------------------------------

std::string buildPreviewEnvBlock(const std::string& previewURL, int64_t previewPort,
                                 const std::set<std::string>& existingKeys);
// Appends "key=value\n" unless the key is already set in the file.
void writeIfMissing(std::string& block, const std::set<std::string>& existingKeys, const std::string& key,
                    const std::string& value);
// The content without its first block (and one line break right after it).
std::string removePreviewEnvBlock(const std::string& content);
// Keys assigned by the file's lines (comments and "export " handled).
std::set<std::string> envKeys(const std::string& content);
// The URL without scheme, path, query and fragment; a port stays.
std::string previewHost(const std::string& previewURL);
// The value without line breaks and carriage returns, and with any block
// marker in it defused, so it can never end or start a block.
std::string envValue(std::string_view value);

}  // namespace agent
