#pragma once
// The GitHub CLI.
#include <cstdint>
#include <string>

namespace tools {

// Pull requests of the logged-in account merged into "owner/name" (at most
// 500); 0 when gh fails or answers anything but a list of objects.
int64_t CountMergedPRs(const std::string& repo);

}  // namespace tools
