#pragma once
// The statistics recount: sessions from the activity log, commits and
// branches from every project's history, merged pull requests from GitHub,
// handed to progress tracking, which applies its rules and saves.
#include <cstdint>
#include <string>

#include "gamification/gamification.h"

namespace launch {

// Lines of the activity log written for the user; 0 when the log is
// missing, a link or no regular file.
int64_t CountSessions(const std::string& userName, const std::string& activityPath);
// Commits, branches and merged pull requests of the user over every project
// folder. With a cache file, a project whose refs are as they were when it
// was last counted for the user is not asked again (git::RefsKey), and the
// file is rewritten with this recount's counts.
gamification::GitStats CountGitStats(const std::string& userName, const std::string& projectsDir,
                                     const std::string& cachePath = {});
// The recount's cache in the state folder.
std::string StatsCachePath();
// Counts, then gamification::ApplyCounts, through the cache at StatsCachePath().
void RecountStats(const std::string& userName, const std::string& activityPath, const std::string& projectsDir);

}  // namespace launch
