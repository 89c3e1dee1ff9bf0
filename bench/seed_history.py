#!/usr/bin/env python3
"""Accounts, a history of conversations and everyone's progress, as the
launcher writes them, for the whole-process benches.

    seed_history.py CONFIG_DIR ACCOUNTS CONVERSATIONS
"""
import json, sys
cfg, n, c = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
accounts = [{"name": f"dev{i}", "plan": "max", "github_key": f"id_dev{i}", "git_name": f"Dev {i}",
             "git_email": f"dev{i}@example.com", "welcomed": True, "tutorial_done": True} for i in range(n)]
json.dump({"accounts": accounts, "api_backup": {"key": ""}}, open(f"{cfg}/accounts.json", "w"), indent=2)
convs = []
for i in range(c):
    user, project = f"dev{i % n}", f"project{i % 30}"
    convs.append({"id": f"20260101-000000-{10000000 + i}", "title": f"Conversation {i % 50 + 1}", "user": user,
                  "project": project, "branch": f"{user}/feature-{i % 40}", "cli": "claude",
                  "tmux_session": f"{project}-{user}-feature", "created_at": "2026-01-01T00:00:00Z",
                  "updated_at": "2026-01-01T00:00:00Z", "last_action": "new"})
json.dump({"conversations": convs}, open(f"{cfg}/sessions.json", "w"), indent=2)
users = {f"dev{i}": {"xp": 1000 * i, "level": 1, "medals": ["first_commit", "rainbow"]} for i in range(n)}
json.dump({"users": users}, open(f"{cfg}/gamification.json", "w"), indent=2)
