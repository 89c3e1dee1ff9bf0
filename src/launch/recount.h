#pragma once
// The statistics recount: sessions from the activity log, commits and
// branches from every project's history, merged pull requests from GitHub,
// handed to progress tracking, which applies its rules and saves.
#include <cstdint>
#include <string>

#include "gamification/gamification.h"

namespace launch {

// Lines of the activity log written for the user.
int64_t CountSessions(const std::string& userName, const std::string& activityPath);
// Commits, branches and merged pull requests of the user over every project folder.
gamification::GitStats CountGitStats(const std::string& userName, const std::string& projectsDir);
// Counts, then gamification::ApplyCounts.
void RecountStats(const std::string& userName, const std::string& activityPath, const std::string& projectsDir);

}  // namespace launch
