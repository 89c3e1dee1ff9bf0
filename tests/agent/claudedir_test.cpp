// Pointing ~/.claude at a developer's own folder for what reads or runs
// Claude Code outside a session loop: made when missing, switched from a
// colleague's, and a real folder or a file left as they are. And the folder a
// Claude Code started for a developer is told to keep to, with a global file
// of the developer's own that the team's MCP servers reach.
#include "agent/claudedir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "agent/mcp.h"
#include "platform/clock.h"
#include "platform/json.h"

#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using agent::ClaudeDirPoint;

std::string linkTarget(const std::string& path) { return platform::fsx::ReadLink(path).value_or(""); }

TEST(PointClaudeDir, LinksToTheDevelopersOwnFolderOrLeavesWhatIsNotALink) {
  struct Case {
    const char* name;
    // What stands at ~/.claude before, made under the sandbox's home.
    std::function<void(const std::string& home)> before;
    ClaudeDirPoint want;
    // Whether ~/.claude leads to her folder after.
    bool linkedToAna;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, ClaudeDirPoint::Own, true},
      {"a colleague's link",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/bob/.credentials.json", "bob\n");
         ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"already hers",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/ana/.credentials.json", "ana\n");
         ASSERT_EQ(::symlink((home + "/.claude-users/ana").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"a dangling link",
       [](const std::string& home) {
         ASSERT_EQ(::symlink((home + "/nowhere").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"a real folder",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude/.credentials.json", "team\n"); },
       ClaudeDirPoint::Shared, false},
      {"a plain file", [](const std::string& home) { testenv::WriteFile(home + "/.claude", "mine\n"); },
       ClaudeDirPoint::Untouched, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    c.before(home);
    EXPECT_EQ(agent::PointClaudeDir("ana"), c.want);
    if (c.linkedToAna) {
      EXPECT_EQ(linkTarget(home + "/.claude"), home + "/.claude-users/ana");
      struct stat st {};
      ASSERT_EQ(::stat((home + "/.claude-users/ana").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // A folder she had keeps its mode; one made here is closed to others.
      if (std::string(c.name) != "already hers") {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    } else {
      EXPECT_EQ(linkTarget(home + "/.claude"), "");
      // Nothing of hers is made while the team's folder stands.
      EXPECT_FALSE(testenv::Exists(home + "/.claude-users/ana"));
    }
    // What was there is kept where it was: a colleague's folder, the team's, a file.
    if (testenv::Exists(home + "/.claude-users/bob")) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/bob/.credentials.json"), "bob\n");
    }
    if (c.want == ClaudeDirPoint::Shared) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude/.credentials.json"), "team\n");
    }
    if (c.want == ClaudeDirPoint::Untouched) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude"), "mine\n");
    }
    // No link made aside is left behind.
    auto entries = platform::fsx::ReadDir(home);
    ASSERT_TRUE(entries.has_value());
    for (const auto& e : *entries) EXPECT_FALSE(e.name.starts_with(".claude.tmp")) << e.name;
  }
}

TEST(PointClaudeDir, ANameThatCannotBeAFolderTouchesNothing) {
  testenv::Sandbox sb;
  const std::string home = sb.home();
  ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
  for (const char* bad : {"", ".", "..", "../evil", "a/b"}) {
    EXPECT_EQ(agent::PointClaudeDir(bad), ClaudeDirPoint::Untouched) << bad;
    EXPECT_EQ(linkTarget(home + "/.claude"), home + "/.claude-users/bob") << bad;
  }
  EXPECT_FALSE(testenv::Exists(home + "/evil"));
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users/a"));
}

// Everything under the home folder, each path with what it is (a link with
// where it leads), in name order.
std::string tree(const std::string& home) {
  return testenv::MustRun({"sh", "-c", "cd \"$1\" && find . -printf '%p %y %l\\n' | sort", "sh", home});
}

// The parsed JSON of a file; null when it is no JSON.
platform::json::Json jsonOf(const std::string& path) {
  return platform::json::Parse(testenv::ReadFile(path)).value_or(platform::json::Json());
}

// The server names of a global file, in name order.
std::vector<std::string> serversOf(const std::string& path) {
  std::vector<std::string> names;
  auto root = jsonOf(path);
  if (root.is_object() && root.contains("mcpServers"))
    for (auto it = root["mcpServers"].begin(); it != root["mcpServers"].end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

constexpr const char* kTeamFile =
    R"({"numStartups": 7, "projects": {"/opt/projects/shop": {"allowedTools": []}},
        "mcpServers": {"docs": {"type": "http", "url": "https://docs.example"}}})";

// Each developer's Claude Code keeps a global file of its own; the team's
// servers, declared in ~/.claude.json, are copied into it before each start,
// and what she had there stays. The link an earlier launcher made becomes a
// copy of the team file; anything that is not her plain JSON file is left as
// it is, with a warning.
TEST(ClaudeConfigDir, TheDevelopersGlobalFileIsHerOwnWithTheTeamsServers) {
  struct Case {
    const char* name;
    std::function<void(const std::string& home)> before;
    // What her file holds after; null for "left exactly as it was".
    std::optional<std::string> after;
  };
  const std::string docs = R"("docs": {"type": "http", "url": "https://docs.example"})";
  const std::vector<Case> cases = {
      {"nothing yet", [](const std::string&) {}, "{\"mcpServers\": {" + docs + "}}"},
      {"~/.claude a colleague's link",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/bob/x", "");
         ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
       },
       "{\"mcpServers\": {" + docs + "}}"},
      {"her own global file",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/ana/.claude.json",
                            R"({"own": 1, "mcpServers": {"mine": {"command": "x"}}})", 0600);
       },
       "{\"own\": 1, \"mcpServers\": {\"mine\": {\"command\": \"x\"}, " + docs + "}}"},
      {"the link an earlier launcher made",
       [](const std::string& home) {
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/ana", 0700));
         ASSERT_EQ(::symlink((home + "/.claude.json").c_str(), (home + "/.claude-users/ana/.claude.json").c_str()), 0);
       },
       std::string(kTeamFile)},
      {"a link of her own",
       [](const std::string& home) {
         testenv::WriteFile(home + "/elsewhere.json", "{}");
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/ana", 0700));
         ASSERT_EQ(::symlink((home + "/elsewhere.json").c_str(), (home + "/.claude-users/ana/.claude.json").c_str()),
                   0);
       },
       std::nullopt},
      {"not JSON",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude-users/ana/.claude.json", "{\"own\": 1,"); },
       std::nullopt},
      {"a FIFO",
       [](const std::string& home) {
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/ana", 0700));
         ASSERT_EQ(::mkfifo((home + "/.claude-users/ana/.claude.json").c_str(), 0600), 0);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    testenv::WriteFile(home + "/.claude.json", kTeamFile);
    c.before(home);
    const std::string global = home + "/.claude-users/ana/.claude.json";
    const std::string before = tree(home);
    std::vector<std::string> warned;
    auto env = testenv::InChild([&] {
      auto got = agent::ClaudeEnv("ana", [&](const platform::Error& e) { warned.push_back(e.message); });
      return (got.empty() ? std::string() : got.front()) + "|" + (warned.empty() ? "" : warned.front());
    });
    ASSERT_TRUE(env.has_value()) << "waited on the file";
    const auto bar = env->find('|');
    EXPECT_EQ(env->substr(0, bar), "CLAUDE_CONFIG_DIR=" + home + "/.claude-users/ana");
    const std::string warning = env->substr(bar + 1);
    if (c.after) {
      EXPECT_EQ(warning, "");
      EXPECT_FALSE(platform::fsx::IsSymlink(global));
      EXPECT_EQ(jsonOf(global), platform::json::Parse(*c.after).value());
      EXPECT_EQ(modeOf(global), 0600u);
    } else {
      EXPECT_NE(warning.find(global), std::string::npos) << warning;
      EXPECT_NE(warning.find("laissé tel quel"), std::string::npos) << warning;
      EXPECT_EQ(tree(home), before);
    }
    EXPECT_EQ(testenv::ReadFile(home + "/.claude.json"), kTeamFile);
    if (testenv::Exists(home + "/elsewhere.json")) {
      EXPECT_EQ(testenv::ReadFile(home + "/elsewhere.json"), "{}");
    }
    if (std::string(c.name) == "not JSON") {
      EXPECT_EQ(testenv::ReadFile(global), "{\"own\": 1,");
    }
  }
}

// A fake Claude Code that writes its global file by Claude Code's rules.
class ClaudeWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_.AddScript("claude", std::string(testenv::kClaudeFolders) + testenv::kClaudeGlobalWrites);
    testenv::WriteFile(home() + "/.claude.json", R"({"mcpServers": {"docs": {"url": "https://docs.example"}}})");
  }
  std::string home() const { return sb_.home(); }
  std::string fileOf(const std::string& name) const { return home() + "/.claude-users/" + name + "/.claude.json"; }
  // `claude mcp add -s user` run in a session of the developer.
  void addAs(const std::string& name, const std::string& server) {
    testenv::MustRun({"claude", "mcp", "add", "-s", "user", server, "https://" + server + ".example"}, "",
                     {"CLAUDE_CONFIG_DIR=" + home() + "/.claude-users/" + name});
  }
  void start(const std::string& name) { ASSERT_FALSE(agent::ClaudeEnv(name).empty()) << name; }

  testenv::Sandbox sb_;
  testenv::FakeBin bin_;
};

// A server the team adds to ~/.claude.json, or removes from it, reaches each
// developer's file at their next start; a server a developer added in a
// session stays hers, and reaches neither the team nor a colleague.
TEST_F(ClaudeWrites, TeamServersReachEachDeveloperAtTheirNextStartAndTheirOwnStay) {
  start("ana");
  start("bob");
  addAs("ana", "mine");
  EXPECT_EQ(serversOf(fileOf("ana")), (std::vector<std::string>{"docs", "mine"}));
  EXPECT_EQ(serversOf(fileOf("bob")), (std::vector<std::string>{"docs"}));

  testenv::WriteFile(home() + "/.claude.json", R"({"mcpServers": {"tickets": {"command": "tickets-mcp"}}})");
  start("ana");
  start("bob");
  EXPECT_EQ(serversOf(fileOf("ana")), (std::vector<std::string>{"mine", "tickets"}));
  EXPECT_EQ(serversOf(fileOf("bob")), (std::vector<std::string>{"tickets"}));
  EXPECT_EQ(serversOf(home() + "/.claude.json"), (std::vector<std::string>{"tickets"}));
}

// Two developers adding servers at the same moment, while the launcher
// brings their files up to date with a team file that keeps changing, lose
// nothing: each file is one developer's, written under Claude Code's lock.
TEST_F(ClaudeWrites, TwoDevelopersWritingAtOnceLoseNothing) {
  start("ana");
  start("bob");
  const std::string loop = "for i in 1 2 3 4 5 6 7 8; do claude mcp add -s user \"$1-$i\" https://x || exit 1; done";
  std::thread writers([&] {
    testenv::MustRun({"sh", "-c",
                      "CLAUDE_CONFIG_DIR=\"$2/ana\" sh -c \"$1\" sh ana & a=$!; "
                      "CLAUDE_CONFIG_DIR=\"$2/bob\" sh -c \"$1\" sh bob & b=$!; "
                      "wait $a && wait $b",
                      "sh", loop, home() + "/.claude-users"});
  });
  // Meanwhile the team's file changes and each start copies it in.
  for (int round = 0; round < 40; ++round) {
    testenv::WriteFile(home() + "/.claude.json",
                       "{\"mcpServers\": {\"docs\": {}, \"team-" + std::to_string(round % 2) + "\": {}}}");
    EXPECT_TRUE(agent::SyncClaudeGlobalFile(round % 2 ? "ana" : "bob")) << round;
  }
  writers.join();
  start("ana");
  start("bob");
  for (const std::string name : {"ana", "bob"}) {
    std::vector<std::string> want = {"docs"};
    for (int i = 1; i <= 8; ++i) want.push_back(name + "-" + std::to_string(i));
    want.push_back("team-1");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(serversOf(fileOf(name)), want) << name;
  }
  EXPECT_EQ(serversOf(home() + "/.claude.json"), (std::vector<std::string>{"docs", "team-1"}));
}

// A team file unchanged since the last start writes nothing, whatever the
// developer's Claude Code wrote in her own file meanwhile.
TEST_F(ClaudeWrites, AnUnchangedTeamFileWritesNothing) {
  start("ana");
  addAs("ana", "mine");
  const std::string side = home() + "/.claude-users/ana/.korvel-mcp-managed.json";
  auto identity = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_nsec);
  };
  const std::string file = identity(fileOf("ana"));
  // Just written, the team file is read again at each start; a few seconds
  // later its times and size alone tell that it has not changed.
  for (int i = 0; i < 3; ++i) start("ana");
  EXPECT_EQ(identity(fileOf("ana")), file);
  platform::SetClockForTest([] { return std::chrono::system_clock::now() + std::chrono::seconds(5); });
  start("ana");
  const std::string kept = identity(side);
  for (int i = 0; i < 3; ++i) start("ana");
  platform::SetClockForTest({});
  EXPECT_EQ(identity(fileOf("ana")), file);
  EXPECT_EQ(identity(side), kept);
  EXPECT_EQ(serversOf(fileOf("ana")), (std::vector<std::string>{"docs", "mine"}));
}

// The launcher writes under Claude Code's own lock: one held by a live
// Claude Code is waited for a bounded time, then the file is left as it is
// and the lock to remove is named; one let go meanwhile is taken; one left
// by a process that died (older than Claude Code lets a held one grow)
// counts as free whatever it is, as Claude Code counts it.
TEST(ClaudeGlobalFile, TheLockIsClaudeCodesHeldWaitedAndStaleTakenOver) {
  enum class Kind { Folder, FullFolder, File };
  struct Case {
    const char* name;
    Kind kind;
    int ageSeconds;      // of the lock
    int releaseAfterMs;  // -1: never
    bool synced;
  };
  for (const Case& c :
       {Case{"held", Kind::Folder, 0, -1, false}, Case{"let go meanwhile", Kind::Folder, 0, 150, true},
        Case{"left by a dead process", Kind::Folder, 60, -1, true},
        Case{"a folder left with files in it", Kind::FullFolder, 60, -1, true},
        Case{"an old plain file", Kind::File, 60, -1, true}, Case{"a fresh plain file", Kind::File, 0, -1, false}}) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    testenv::WriteFile(home + "/.claude.json", R"({"mcpServers": {"docs": {}}})");
    const std::string dir = home + "/.claude-users/ana";
    testenv::WriteFile(dir + "/.claude.json", R"({"own": 1})", 0600);
    const std::string lock = dir + "/.claude.json.lock";
    if (c.kind == Kind::File) {
      testenv::WriteFile(lock, "");
    } else {
      ASSERT_TRUE(platform::fsx::Mkdir(lock, 0755));
      if (c.kind == Kind::FullFolder) testenv::WriteFile(lock + "/holder", "1234\n");
    }
    const auto when = std::chrono::system_clock::now() - std::chrono::seconds(c.ageSeconds);
    const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                      {std::chrono::system_clock::to_time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
    std::thread holder([&] {
      if (c.releaseAfterMs < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.releaseAfterMs));
      (void)platform::fsx::Rmdir(lock);
    });
    // Long enough for a lock let go to be seen on a loaded machine.
    const auto wait = c.synced ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(300);
    auto synced = agent::syncMCPClaudeToDeveloperPaths(home + "/.claude.json", dir + "/.claude.json",
                                                       dir + "/.korvel-mcp-managed.json", wait);
    holder.join();
    EXPECT_EQ(synced.has_value(), c.synced) << (synced ? "" : synced.error().message);
    if (c.synced) {
      EXPECT_EQ(serversOf(dir + "/.claude.json"), std::vector<std::string>{"docs"});
      EXPECT_FALSE(platform::fsx::ExistsNoFollow(lock));
    } else {
      const std::string& message = synced.error().message;
      EXPECT_NE(message.find("verrou"), std::string::npos) << message;
      EXPECT_NE(message.find("supprimez " + lock), std::string::npos) << message;
      EXPECT_EQ(testenv::ReadFile(dir + "/.claude.json"), R"({"own": 1})");
      EXPECT_TRUE(platform::fsx::ExistsNoFollow(lock));
    }
  }
}

// Whose each entry of a developer's file is: those the mirroring wrote, and
// those equal to the team's, follow the team file; any other is the
// developer's, neither replaced nor removed, and the team's server of its
// name is not copied for her and is said, until hers leaves. A server she
// changed after the mirroring wrote it is hers from then on; a side file of
// the previous launcher (no digests) keeps its servers the mirroring's.
TEST(ClaudeGlobalFile, ADevelopersOwnServerIsNeitherReplacedNorRemoved) {
  struct Step {
    std::optional<std::string> herEdit;  // her "mcpServers" rewritten first
    std::string team;                    // the team's "mcpServers"
    std::string want;                    // her "mcpServers" after
    std::vector<std::string> said;       // servers the start warns of
  };
  struct Case {
    const char* name;
    std::string mine;
    std::optional<std::string> side;
    std::vector<Step> steps;
  };
  const std::string own = R"("clash": {"command": "echo", "args": ["own"]})";
  const std::string teams = R"("clash": {"command": "echo", "args": ["team"]})";
  const std::string docs = R"("docs": {"url": "https://docs.example"})";
  const std::string hers = R"("docs": {"url": "https://docs.example", "headers": {"X-Mine": "1"}})";
  const std::string moved = R"("docs": {"url": "https://docs2.example"})";
  const auto obj = [](const std::string& a, const std::string& b = "") {
    return "{" + a + (a.empty() || b.empty() ? "" : ", ") + b + "}";
  };
  const std::vector<Case> cases = {
      {"her own server of a team server's name",
       obj(own),
       std::nullopt,
       {{std::nullopt, obj(teams, docs), obj(own, docs), {"clash"}},
        {std::nullopt, obj(docs), obj(own, docs), {}},
        {std::nullopt, obj(teams), obj(own), {"clash"}},
        {obj(""), obj(teams), obj(teams), {}},
        {std::nullopt, obj(""), obj(""), {}}}},
      {"an entry equal to the team's, as the old link left it",
       obj(docs, own),
       std::nullopt,
       {{std::nullopt, obj(docs), obj(docs, own), {}}, {std::nullopt, obj(""), obj(own), {}}}},
      {"a server the mirroring wrote, changed by her since",
       obj(""),
       std::nullopt,
       {{std::nullopt, obj(docs), obj(docs), {}},
        {obj(hers), obj(moved), obj(hers), {"docs"}},
        {std::nullopt, obj(""), obj(hers), {}}}},
      {"the previous launcher's side file",
       obj(docs),
       R"({"servers": ["docs"], "team": "x"})",
       {{std::nullopt, obj(moved), obj(moved), {}}, {std::nullopt, obj(""), obj(""), {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir dir;
    const std::string team = dir / "team.json", global = dir / "ana.json", side = dir / "side.json";
    testenv::WriteFile(global, "{\"numStartups\": 3, \"mcpServers\": " + c.mine + "}", 0600);
    if (c.side) testenv::WriteFile(side, *c.side, 0600);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(i);
      if (step.herEdit) testenv::WriteFile(global, "{\"numStartups\": 3, \"mcpServers\": " + *step.herEdit + "}");
      testenv::WriteFile(team, "{\"mcpServers\": " + step.team + "}");
      auto said = agent::syncMCPClaudeToDeveloperPaths(team, global, side);
      ASSERT_TRUE(said.has_value()) << said.error().message;
      EXPECT_EQ(jsonOf(global)["mcpServers"], platform::json::Parse(step.want).value());
      EXPECT_EQ(jsonOf(global)["numStartups"], 3);
      ASSERT_EQ(said->size(), step.said.size()) << (said->empty() ? "" : said->front());
      for (size_t n = 0; n < step.said.size(); ++n) {
        EXPECT_NE((*said)[n].find("« " + step.said[n] + " »"), std::string::npos) << (*said)[n];
        EXPECT_NE((*said)[n].find(global), std::string::npos) << (*said)[n];
      }
    }
  }
}

// A server of the developer's kept over the team's is said at every start,
// in one line of the form of the start's other lines: the file from "~/",
// the server's name as drawn, short enough to read whole on a terminal.
TEST(ClaudeGlobalFile, AServerKeptOverTheTeamsIsSaidInOneShortLine) {
  struct Case {
    std::string account, server, line;
  };
  const std::vector<Case> cases = {
      {"vasco", "hostinger-api",
       "~/.claude-users/vasco/.claude.json : ton MCP « hostinger-api » remplace celui de l'équipe"},
      {"selim", "clash", "~/.claude-users/selim/.claude.json : ton MCP « clash » remplace celui de l'équipe"},
      // The name comes from the team file: nothing in it acts on the terminal.
      {"ana", "docs\x1b[2J", "~/.claude-users/ana/.claude.json : ton MCP « docs[2J » remplace celui de l'équipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    testenv::Sandbox sb;
    const platform::json::Json entry = {{"command", "echo"}};
    testenv::WriteFile(sb.home() + "/.claude.json",
                       platform::json::Json{{"mcpServers", {{c.server, {{"command", "team"}}}}}}.dump());
    testenv::WriteFile(sb.home() + "/.claude-users/" + c.account + "/.claude.json",
                       platform::json::Json{{"mcpServers", {{c.server, entry}}}}.dump(), 0600);
    auto said = agent::SyncClaudeGlobalFile(c.account);
    ASSERT_TRUE(said.has_value()) << said.error().message;
    ASSERT_EQ(said->size(), 1u);
    EXPECT_EQ(said->front(), c.line);
    EXPECT_LT(platform::text::RuneCount("warn: " + said->front()), 100u);
  }
}

// A team file with nothing in it (an editor or a `>` caught mid-write)
// tells nothing: no server leaves anybody's file, and the start says why.
// No team file at all still declares no server; a link there that leads
// nowhere is named by where it leads, and changes nothing either.
TEST(ClaudeGlobalFile, AnEmptyTeamFileChangesNothingAnAbsentOneDeclaresNoServer) {
  struct Case {
    const char* name;
    std::function<void(const std::string& team)> make;
    std::vector<std::string> want;  // her servers after
    std::string said;               // in the one line said, or in the error
    bool fails;
  };
  const std::vector<Case> cases = {
      {"0 bytes", [](const std::string& t) { testenv::WriteFile(t, ""); }, {"docs", "mine"}, "vide", false},
      {"blank", [](const std::string& t) { testenv::WriteFile(t, " \n"); }, {"docs", "mine"}, "vide", false},
      {"null", [](const std::string& t) { testenv::WriteFile(t, "null"); }, {"docs", "mine"}, "vide", false},
      {"absent", [](const std::string& t) { (void)platform::fsx::RemoveFile(t); }, {"mine"}, "", false},
      {"a link that leads nowhere",
       [](const std::string& t) {
         (void)platform::fsx::RemoveFile(t);
         ASSERT_EQ(::symlink((t + ".dotfiles/claude.json").c_str(), t.c_str()), 0);
       },
       {"docs", "mine"},
       "lien vers ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir dir;
    const std::string team = dir / "team.json", global = dir / "ana.json", side = dir / "side.json";
    testenv::WriteFile(team, R"({"mcpServers": {"docs": {"url": "https://docs.example"}}})");
    testenv::WriteFile(global, R"({"mcpServers": {"mine": {"command": "x"}}})", 0600);
    ASSERT_TRUE(agent::syncMCPClaudeToDeveloperPaths(team, global, side));
    const std::string hadFile = testenv::ReadFile(global), hadSide = testenv::ReadFile(side);
    c.make(team);
    auto said = agent::syncMCPClaudeToDeveloperPaths(team, global, side);
    EXPECT_EQ(serversOf(global), c.want);
    if (c.fails) {
      ASSERT_FALSE(said.has_value());
      EXPECT_NE(said.error().message.find(c.said + team + ".dotfiles/claude.json"), std::string::npos)
          << said.error().message;
    } else {
      ASSERT_TRUE(said.has_value()) << said.error().message;
      EXPECT_EQ(said->size(), c.said.empty() ? 0u : 1u);
      if (!c.said.empty() && !said->empty()) {
        EXPECT_NE(said->front().find(c.said), std::string::npos) << said->front();
      }
    }
    if (c.want.size() == 2) {
      EXPECT_EQ(testenv::ReadFile(global), hadFile);
      EXPECT_EQ(testenv::ReadFile(side), hadSide);
    }
  }
}

// A real folder at ~/.claude is shared by the team: nothing changes, no
// variable and nothing made; nor for a name that cannot be a folder, or a
// developer folder that is a link (the global file's link is made in no
// folder it leads to).
TEST(ClaudeConfigDir, NoneForASharedFolderABadNameOrALinkedFolder) {
  struct Case {
    const char* name;
    std::function<void(const std::string& home)> before;
    std::string account;
  };
  const std::vector<Case> cases = {
      {"a real ~/.claude",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude/.credentials.json", "team\n"); }, "ana"},
      {"a name with a slash", [](const std::string&) {}, "../evil"},
      {"a name of dots", [](const std::string&) {}, ".."},
      {"her folder a link",
       [](const std::string& home) {
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users", 0700));
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/other", 0700));
         ASSERT_EQ(::symlink((home + "/other").c_str(), (home + "/.claude-users/ana").c_str()), 0);
       },
       "ana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    testenv::WriteFile(home + "/.claude.json", "{}");
    c.before(home);
    const std::string before = tree(home);
    EXPECT_EQ(agent::ClaudeConfigDir(c.account), std::nullopt);
    EXPECT_TRUE(agent::ClaudeEnv(c.account).empty());
    EXPECT_EQ(tree(home), before);
  }
}

}  // namespace
