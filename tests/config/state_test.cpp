/*
 * These tests pin down the config package: where its paths point inside a sandbox, how leniently
 * the JSON state files load, the exact text that saves write, and how SaveSessions merges the
 * caller's copy with what is on disk. Two helpers build a Conversation and flatten a list into
 * "id/title" strings, so a whole merge result can be checked in one comparison. Each test that
 * touches files first creates a testenv::Sandbox, because the computed paths sit under its home
 * and root. In the merge, stamps decide, disk-only entries survive, and a removal never reaches
 * the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "config/config.h"
#include "platform/json.h"
#include "support/testenv.h"

namespace {

using config::Conversation;
using config::SessionsFile;

// The title defaults to empty. updated_at is the stamp the merge compares, and the merge cases
// also pass short stamps such as "1" and "2" that only need to order against each other.
Conversation conv(std::string id, std::string updated, std::string title = "") {
  Conversation c;
  c.id = std::move(id);
  c.updated_at = std::move(updated);
  c.title = std::move(title);
  return c;
}

// An empty title gives "id/" and an empty id gives "/title", and the expected lists below are
// written in that form.
std::vector<std::string> ids(const std::vector<Conversation>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.id + "/" + c.title);
  return out;
}

}  // namespace

TEST(ConfigPaths, FixedAndComputedLocations) {
  testenv::Sandbox sb;
  // The config directory is under the sandbox's home, while the library, project and worktree
  // paths are under its root.
  EXPECT_EQ(config::ConfigDir(), sb.home() + "/.config/claude-code");
  EXPECT_EQ(config::SessionsPath(), sb.home() + "/.config/claude-code/sessions.json");
  EXPECT_EQ(config::LibraryPath(), sb.root() + "/opt/claude-code/library/library.json");
  EXPECT_EQ(config::WorktreesDir("shop"), sb.root() + "/opt/projects/.shop-worktrees");
  EXPECT_EQ(config::AutomatorProjectSettingsKey("veille"), "automator:veille");
  EXPECT_EQ(config::ProjectDir("../x"), sb.root() + "/opt/x");  // lexical cleaning, as joins do
  // After the reset, the same calls return the real system locations even though the sandbox
  // object is still alive.
  config::ResetRoots();
  EXPECT_EQ(config::WorktreesDir("shop"), "/opt/projects/.shop-worktrees");
  EXPECT_EQ(config::CaddyPreviewsDir(), "/etc/caddy/previews");
}

TEST(ConfigPaths, DomainComesFromTheEnvironment) {
  // nullopt unsets the variable for this scope, and an unset domain falls back to "localhost".
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", std::nullopt);
  EXPECT_EQ(config::Domain(), "localhost");
  env.Set("ZOR_PREVIEW_DOMAIN", "dev.example.org");
  EXPECT_EQ(config::Domain(), "dev.example.org");
}

TEST(ConfigPaths, LastUserFileAcceptsOnlyAddressCharacters) {
  testenv::Sandbox sb;
  EXPECT_EQ(config::LastUserFile("192.168.1.4"), config::ConfigDir() + "/.last-user-192.168.1.4");
  EXPECT_EQ(config::LastUserFile("fe80::1%eth0"), config::ConfigDir() + "/.last-user-fe80::1%eth0");
  // Each of these gives an empty path, meaning no file. Path separators, "..", spaces, newlines
  // and the empty string are all refused, while dots, colons and a '%' zone suffix are accepted.
  for (const char* bad : {"", "../../etc/passwd", "a/b", "a b", "x\ny"})
    EXPECT_EQ(config::LastUserFile(bad), "") << bad;
}

TEST(ConfigLoad, MissingFilesGiveEmptyPartsAndDefaultPort) {
  testenv::Sandbox sb;
  auto c = config::Load();
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->Accounts.accounts.empty());
  // With no previews file, the port counter still starts at 3001 rather than zero.
  EXPECT_EQ(c->Previews.next_port, 3001);
  EXPECT_TRUE(c->Sessions.conversations.empty());
}

TEST(ConfigLoad, NextPortDefaults) {
  testenv::Sandbox sb;
  struct Case {
    std::string file;
    int64_t want;
  };
  // A next_port of zero, a missing key, a string value or an unparseable file all yield 3001. Any
  // other integer is kept as written, even a negative one such as -4.
  for (const auto& c : std::vector<Case>{{R"({"previews":[],"next_port":0})", 3001},
                                         {R"({"previews":null})", 3001},
                                         {R"({"next_port":3005})", 3005},
                                         {R"({"next_port":-4})", -4},
                                         {R"({"next_port":"3005"})", 3001},
                                         {"not json", 3001}}) {
    // All cases share one sandbox, so each write replaces the file left by the previous case.
    testenv::WriteFile(config::PreviewsPath(), c.file);
    EXPECT_EQ(config::Load()->Previews.next_port, c.want) << c.file;
  }
}

TEST(ConfigLoad, WrongTypedValuesAreSkippedOthersKept) {
  testenv::Sandbox sb;
  // plan (a number) and welcomed (a string) have the wrong types, so they keep their defaults ""
  // and false. The name, the color and the separate api_backup object still load.
  testenv::WriteFile(
      config::AccountsPath(),
      R"({"accounts":[{"name":"dev1","plan":42,"color":"#ff0000","welcomed":"yes"}],"api_backup":{"key":"k"}})");
  auto c = config::Load();
  ASSERT_EQ(c->Accounts.accounts.size(), 1u);
  EXPECT_EQ(c->Accounts.accounts[0].name, "dev1");
  EXPECT_EQ(c->Accounts.accounts[0].plan, "");
  EXPECT_EQ(c->Accounts.accounts[0].color, "#ff0000");
  EXPECT_FALSE(c->Accounts.accounts[0].welcomed);
  EXPECT_EQ(c->Accounts.api_backup.key, "k");
}

TEST(ConfigSave, AccountsFileFormat) {
  testenv::Sandbox sb;
  config::AccountsFile f;
  // Without this, an empty or default list is written as "accounts": null, as the next test shows.
  f.accounts_null = false;
  config::Account a;
  a.name = "dev1";
  a.plan = "max";
  a.github_key = "id_dev1";
  a.git_name = "Dev One";
  a.git_email = "dev1@example.com";
  a.color = "#ff6633";
  a.tutorial_done = true;
  f.accounts.push_back(a);
  ASSERT_TRUE(config::SaveAccounts(f).has_value());
  // The output uses two-space indentation, keeps keys in a fixed order and has no trailing
  // newline. welcomed, left false, is absent, while tutorial_done appears because it is true.
  // api_backup is written even though its key is empty.
  EXPECT_EQ(testenv::ReadFile(config::AccountsPath()),
            "{\n  \"accounts\": [\n    {\n      \"name\": \"dev1\",\n      \"plan\": \"max\",\n"
            "      \"github_key\": \"id_dev1\",\n      \"git_name\": \"Dev One\",\n"
            "      \"git_email\": \"dev1@example.com\",\n      \"color\": \"#ff6633\",\n"
            "      \"tutorial_done\": true\n    }\n  ],\n  \"api_backup\": {\n    \"key\": \"\"\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(config::AccountsPath().c_str(), &st), 0);
  // A newly created file gets mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ConfigSave, AbsentListsAreNullAndEmptySessionsAreBraces) {
  testenv::Sandbox sb;
  ASSERT_TRUE(config::SaveAccounts({}).has_value());
  EXPECT_EQ(testenv::ReadFile(config::AccountsPath()),
            "{\n  \"accounts\": null,\n  \"api_backup\": {\n    \"key\": \"\"\n  }\n}");
  config::PreviewsFile p;
  p.next_port = 3001;
  ASSERT_TRUE(config::SavePreviews(p).has_value());
  EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), "{\n  \"previews\": null,\n  \"next_port\": 3001\n}");
  SessionsFile s;
  ASSERT_TRUE(config::SaveSessions(s).has_value());
  // An empty sessions file is written as "{}", with every key omitted. Accounts and previews
  // instead write their absent lists as null.
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), "{}");
}

TEST(ConfigSave, OmittedWhenEmptyKeysAndRoundTrip) {
  testenv::Sandbox sb;
  SessionsFile s;
  // The first field, the session name, is empty here and is omitted from the output, as the dump
  // below shows.
  s.sessions.push_back({"", "shop", "main", "dev1"});
  Conversation c = conv("20260305-140709-0a1b2c3d", "2026-03-05T14:07:09Z", "Conversation 1");
  c.cli = "claude";
  s.conversations.push_back(c);
  s.project_settings.push_back({"shop", {}, ""});
  ASSERT_TRUE(config::SaveSessions(s).has_value());
  auto j = platform::json::Parse(testenv::ReadFile(config::SessionsPath()));
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ((*j)["sessions"][0].dump(), R"({"project":"shop","branch":"main","user":"dev1"})");
  EXPECT_FALSE((*j)["conversations"][0].contains("last_action"));
  EXPECT_FALSE((*j)["conversations"][0].contains("archived"));
  // tmux_session is written even when empty, unlike last_action and archived.
  EXPECT_TRUE((*j)["conversations"][0].contains("tmux_session"));
  // An empty skills list and an empty stamp leave only the project key.
  EXPECT_EQ((*j)["project_settings"][0].dump(), R"({"project":"shop"})");
  auto back = config::LoadSessions();
  ASSERT_EQ(back.conversations.size(), 1u);
  EXPECT_EQ(back.conversations[0].title, "Conversation 1");
}

TEST(ConfigSave, InvalidUtf8IsReplacedNotThrown) {
  testenv::Sandbox sb;
  SessionsFile s;
  Conversation c = conv("x", "2026-01-01T00:00:00Z");
  // 0xFF and 0xFE are not valid UTF-8. The save still succeeds, and each byte comes back as U+FFFD
  // (EF BF BD).
  c.branch = "feat/\xff\xfe-bad";
  s.conversations.push_back(c);
  ASSERT_TRUE(config::SaveSessions(s).has_value());
  auto back = config::LoadSessions();
  ASSERT_EQ(back.conversations.size(), 1u);
  EXPECT_EQ(back.conversations[0].branch, "feat/\xEF\xBF\xBD\xEF\xBF\xBD-bad");
}

TEST(SessionsMerge, ConversationRules) {
  struct Case {
    const char* name;
    std::vector<Conversation> disk, incoming;
    std::vector<std::string> want;
  };
  // Worked case: disk holds d1, shared and d2; incoming holds n2, shared (stamp "2" against "1")
  // and n1. shared takes the caller's title in its disk slot, and n2 then n1 are appended, giving
  // d1, shared, d2, n2, n1.
  const std::vector<Case> cases = {
      {"equal stamps go to the caller",
       {conv("a", "2026-01-01T10:00:00Z", "disk")},
       {conv("a", "2026-01-01T10:00:00Z", "mine")},
       {"a/mine"}},
      {"older incoming loses",
       {conv("a", "2026-01-01T10:00:00Z", "disk")},
       {conv("a", "2026-01-01T09:00:00Z", "mine")},
       {"a/disk"}},
      {"unstamped incoming loses", {conv("a", "2026-01-01T10:00:00Z", "disk")}, {conv("a", "", "mine")}, {"a/disk"}},
      {"unstamped disk always loses", {conv("a", "", "disk")}, {conv("a", "", "mine")}, {"a/mine"}},
      {"disk-only entries stay in place, new ones follow in caller order",
       {conv("d1", "1", "d"), conv("shared", "1", "d"), conv("d2", "1", "d")},
       {conv("n2", "1", "m"), conv("shared", "2", "m"), conv("n1", "1", "m")},
       {"d1/d", "shared/m", "d2/d", "n2/m", "n1/m"}},
      {"duplicate disk keys: the last position is replaced",
       {conv("a", "1", "first"), conv("a", "1", "second")},
       {conv("a", "2", "mine")},
       {"a/first", "a/mine"}},
      {"repeated incoming key replaces its own appended entry",
       {},
       {conv("n", "1", "one"), conv("n", "2", "two")},
       {"n/two"}},
      {"empty id is a key like any other", {conv("", "1", "disk")}, {conv("", "2", "mine")}, {"/mine"}},
  };
  for (const auto& c : cases) {
    SessionsFile disk, incoming;
    disk.conversations = c.disk;
    incoming.conversations = c.incoming;
    // The merge is called directly on two in-memory files, and only its conversation list is
    // compared.
    EXPECT_EQ(ids(config::mergeSessionsFile(disk, incoming).conversations), c.want) << c.name;
  }
}

TEST(SessionsMerge, LegacyKeysAndSettings) {
  SessionsFile disk, incoming;
  disk.sessions = {{"", "shop", "main", "dev1"}, {"named", "shop", "main", "dev1"}};
  incoming.sessions = {{"", "shop", "main", "dev1"}, {"", "shop", "dev", "dev1"}};
  auto merged = config::mergeSessionsFile(disk, incoming);
  // Disk order comes first. The dev branch, absent from disk, is appended as the third entry.
  ASSERT_EQ(merged.sessions.size(), 3u);  // the unnamed pair is one entry; a named one never matches it
  EXPECT_EQ(merged.sessions[1].name, "named");
  EXPECT_EQ(merged.sessions[2].branch, "dev");

  // The disk stamp is a day later than the incoming one, so disk's {"a"} stays. blog, with an
  // empty stamp, is new and is appended.
  disk.project_settings = {{"shop", {"a"}, "2026-01-02T00:00:00Z"}};
  incoming.project_settings = {{"shop", {"b"}, "2026-01-01T00:00:00Z"}, {"blog", {"c"}, ""}};
  merged = config::mergeSessionsFile(disk, incoming);
  ASSERT_EQ(merged.project_settings.size(), 2u);
  EXPECT_EQ(merged.project_settings[0].base_skills, std::vector<std::string>{"a"});
  EXPECT_EQ(merged.project_settings[1].project, "blog");
}

TEST(SessionsSave, MergesWithDiskAndUpdatesTheCaller) {
  testenv::Sandbox sb;
  SessionsFile other;
  other.conversations = {conv("theirs", "2026-01-01T00:00:00Z")};
  ASSERT_TRUE(config::SaveSessions(other).has_value());

  SessionsFile mine;
  mine.conversations = {conv("mine", "2026-01-01T00:00:00Z")};
  ASSERT_TRUE(config::SaveSessions(mine).has_value());
  // The save writes the merged result back into the caller's object, so mine now also holds the
  // entry another save put on disk first.
  EXPECT_EQ(ids(mine.conversations), (std::vector<std::string>{"theirs/", "mine/"}));
  EXPECT_EQ(ids(config::LoadSessions().conversations), (std::vector<std::string>{"theirs/", "mine/"}));

  // Removal never propagates through a save.
  SessionsFile empty;
  // An empty file merges into nothing new, so both stored conversations remain.
  ASSERT_TRUE(config::SaveSessions(empty).has_value());
  EXPECT_EQ(config::LoadSessions().conversations.size(), 2u);
}

TEST(SessionsSave, WriteFailureLeavesTheCallerUntouched) {
  testenv::Sandbox sb;
  SessionsFile other;
  other.conversations = {conv("theirs", "1")};
  ASSERT_TRUE(config::SaveSessions(other).has_value());
  // A directory in place of the file makes the replace fail.
  ::unlink(config::SessionsPath().c_str());
  ::mkdir(config::SessionsPath().c_str(), 0755);
  ::mkdir((config::SessionsPath() + "/x").c_str(), 0755);
  SessionsFile mine;
  mine.conversations = {conv("mine", "1")};
  // The failed replace returns no value, and the caller's list is neither merged nor otherwise
  // changed.
  EXPECT_FALSE(config::SaveSessions(mine).has_value());
  EXPECT_EQ(ids(mine.conversations), std::vector<std::string>{"mine/"});
}

TEST(AccountsUpdate, ChangesOnlyWhatTheCallerChangesOnAFreshRead) {
  testenv::Sandbox sb;
  config::AccountsFile f;
  f.accounts = {{.name = "dev1"}, {.name = "dev2"}};
  f.api_backup.key = "keep-me";
  ASSERT_TRUE(config::SaveAccounts(f).has_value());
  // Another launcher sets dev2's flag after we loaded.
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& d) {
                config::FindAccount(d.accounts, "dev2")->welcomed = true;
              }).has_value());
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& d) {
                config::FindAccount(d.accounts, "dev1")->tutorial_done = true;
              }).has_value());
  auto back = config::LoadAccounts();
  EXPECT_TRUE(config::FindAccount(back.accounts, "dev2")->welcomed);
  EXPECT_TRUE(config::FindAccount(back.accounts, "dev1")->tutorial_done);
  EXPECT_EQ(back.api_backup.key, "keep-me");
}

TEST(ConfigSave, ExistingFileKeepsItsMode) {
  testenv::Sandbox sb;
  // The file is created 0600 beforehand, and the save keeps that mode instead of 0644.
  testenv::WriteFile(config::PreviewsPath(), "{}", 0600);
  ASSERT_TRUE(config::SavePreviews(config::LoadPreviews()).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(config::PreviewsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two launchers in the same second: stamps are equal, and only a copy this
// process changed may replace what another one saved meanwhile.
TEST(SessionsSave, SameSecondStaleCopiesNeverUndoAnotherSave) {
  // Every entry in this test carries this same stamp, so stamp comparison alone cannot pick a
  // winner.
  const std::string second = "2026-03-05T14:07:09Z";
  struct Case {
    std::string_view name;
    // What the stale launcher does to its copy before saving it.
    std::function<void(SessionsFile&)> stale;
    std::string wantTitle;
    std::vector<std::string> wantSkills;
  };
  const std::vector<Case> cases = {
      {"untouched copy keeps the other save", [](SessionsFile&) {}, "theirs", {"theirs"}},
      {"copy changed here in that second wins",
       [&](SessionsFile& f) {
         f.conversations[0].title = "mine";
         f.project_settings[0].base_skills = {"mine"};
       },
       "mine",
       {"mine"}},
      {"only the changed entry wins", [&](SessionsFile& f) { f.conversations[0].title = "mine"; }, "mine", {"theirs"}},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    SessionsFile first;
    first.conversations = {conv("a", second, "first")};
    first.project_settings = {{"site", {"first"}, second}};
    ASSERT_TRUE(config::SaveSessions(first).has_value());

    // Both copies are loaded after the first save, so they hold identical entries with identical
    // stamps.
    SessionsFile stale = config::LoadSessions();
    SessionsFile other = config::LoadSessions();
    other.conversations[0].title = "theirs";
    other.project_settings[0].base_skills = {"theirs"};
    // other saves first, so stale is now out of date although its stamps still equal the file's.
    ASSERT_TRUE(config::SaveSessions(other).has_value()) << c.name;

    // The stale copy changes nothing, both entries, or only the conversation. Only the entries it
    // changed replace other's values.
    c.stale(stale);
    ASSERT_TRUE(config::SaveSessions(stale).has_value()) << c.name;
    auto disk = config::LoadSessions();
    ASSERT_EQ(disk.conversations.size(), 1u) << c.name;
    EXPECT_EQ(disk.conversations[0].title, c.wantTitle) << c.name;
    ASSERT_EQ(disk.project_settings.size(), 1u) << c.name;
    EXPECT_EQ(disk.project_settings[0].base_skills, c.wantSkills) << c.name;
    // The winning save keeps the same second as its stamp.
    EXPECT_EQ(disk.conversations[0].updated_at, second) << c.name;
    // The caller's record is now what the file holds, and counts as read.
    EXPECT_EQ(stale.conversations[0].title, c.wantTitle) << c.name;
    // Saving a copy of the updated record again leaves the file's title unchanged, since that
    // record now counts as read.
    SessionsFile again = stale;
    ASSERT_TRUE(config::SaveSessions(again).has_value());
    EXPECT_EQ(config::LoadSessions().conversations[0].title, c.wantTitle) << c.name;
  }
}
