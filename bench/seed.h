#pragma once
// Synthetic conversations for the benchmarks: n entries spread over `users`
// developers, 30 projects and `branches` branches per developer.
#include <string>

#include "config/config.h"

namespace bench {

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
