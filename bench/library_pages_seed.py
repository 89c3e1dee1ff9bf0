#!/usr/bin/env python3
"""Seeds what bench/library_pages.sh opens: one account identified by its
client address, one project, a library.json of about 37 MB (16,000 skills,
2,000 MCP servers and 2,000 plugins, each with a 1,500-byte usage text and
twenty ratings) and SKILLS skill folders holding a SKILL.md.

    library_pages_seed.py HOME_CONFIG_DIR BASE_DIR PROJECTS_DIR SKILLS"""
import json
import os
import sys

cfg, base, projects, folders = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
os.makedirs(cfg, exist_ok=True)
json.dump({"accounts": [{"name": "dev0", "plan": "max", "github_key": "id_dev0", "git_name": "Dev 0",
                         "git_email": "dev0@example.com", "welcomed": True, "tutorial_done": True}],
           "api_backup": {"key": ""}}, open(f"{cfg}/accounts.json", "w"), indent=2)
with open(f"{cfg}/.last-user-10.9.8.7", "w") as f:
    f.write("dev0")
os.makedirs(f"{projects}/shop", exist_ok=True)

usage = "u" * 1500


def entry(kind, i, url):
    e = {"id": f"{kind}-{i}", "name": f"{kind} {i}", "description": f"Fait la chose numéro {i} avec soin",
         "usage": usage, "installed_at": "2026-01-01T00:00:00Z", "installed_by": f"dev{i % 20}",
         "ratings": {f"dev{r}": (i + r) % 5 + 1 for r in range(20)}, "avg_rating": 1 + (i % 40) / 10.0}
    if url:
        e["url"] = f"https://mcp{i}.example"
    return e


lib = f"{base}/library"
os.makedirs(f"{lib}/skills", exist_ok=True)
library = {"skills": [entry("skill", i, False) for i in range(16000)],
           "mcp_servers": [entry("mcp", i, True) for i in range(2000)],
           "plugins": [entry("plugin", i, False) for i in range(2000)]}
with open(f"{lib}/library.json", "w") as f:
    json.dump(library, f, ensure_ascii=False, separators=(",", ":"))
for i in range(folders):
    d = f"{lib}/skills/skill-{i:06}"
    os.mkdir(d)
    open(f"{d}/SKILL.md", "w").write("# skill\n")
