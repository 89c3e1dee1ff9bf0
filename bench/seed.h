#pragma once
// Synthetic data for the benchmarks: conversations (n entries spread over
// `users` developers, 30 projects and `branches` branches per developer),
// and the branch list of a large project.
#include <string>
#include <vector>

#include "config/config.h"
#include "git/git.h"

namespace bench {

// n branches as a project's listing groups them for developer `user`: a
// fifth the developer's own, a fifth merged, the rest the team's (one in ten
// of those only on origin); most are ahead of the base by a few commits.
struct BranchGroups {
  std::vector<git::BranchInfo> mine, others, merged;
};
inline BranchGroups SyntheticBranches(int n, const std::string& user) {
  BranchGroups g;
  for (int i = 0; i < n; ++i) {
    git::BranchInfo b;
    b.IsLocal = true;
    b.Ahead = i % 7 == 0 ? 0 : i % 23 + 1;
    if (i % 5 == 0) {
      b.Name = "dev" + std::to_string(i % 13) + "/done-" + std::to_string(i);
      b.IsMerged = true;
      b.Ahead = 0;
      g.merged.push_back(b);
    } else if (i % 5 == 1) {
      b.Name = user + "/feature-" + std::to_string(i);
      g.mine.push_back(b);
    } else {
      b.Name = "dev" + std::to_string(i % 13) + "/feature-" + std::to_string(i);
      if (i % 10 == 2) {
        b.IsLocal = false;
        b.IsRemote = true;
        b.Ahead = 0;
      }
      g.others.push_back(b);
    }
  }
  return g;
}

inline config::SessionsFile SyntheticConversations(int n, int users, int branches) {
  config::SessionsFile sessions;
  for (int i = 0; i < n; ++i) {
    config::Conversation c;
    c.id = "20260101-000000-" + std::to_string(10000000 + i);
    c.title = "Conversation " + std::to_string(i % 50 + 1);
    c.user = "dev" + std::to_string(i % users);
    c.project = "project" + std::to_string(i % 30);
    c.branch = c.user + "/feature-" + std::to_string(i % branches);
    c.cli = "claude";
    c.tmux_session = c.project + "-" + c.user + "-feature";
    c.created_at = c.updated_at = "2026-01-01T00:00:00Z";
    c.last_action = "new";
    sessions.conversations.push_back(c);
  }
  return sessions;
}

}  // namespace bench
