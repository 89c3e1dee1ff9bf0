/*
 * Tests the in-memory records of config::Config and the helpers around them: conversation ids,
 * titles, upserts, touches and per-branch listing; base skills kept per project key; the skill
 * catalogue built from library entries and skill folders; the user remembered per SSH client; the
 * activity log; project listing; and preview URLs. Time and randomness are pinned through the
 * platform test hooks, and each hook is cleared again so the next test sees the normal source.
 * Tests that touch files first open a testenv::Sandbox and reach every file through the config
 * path helpers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

// A fixed clock for the duration of a test.
struct FixedClock {
  // Every later platform::Now() returns t, so stamps written during the test can be compared as
  // exact strings.
  explicit FixedClock(platform::TimePoint t) {
    platform::SetClockForTest([t] { return t; });
  }
  // An empty std::function clears the override, so the frozen time does not carry into later
  // tests.
  ~FixedClock() { platform::SetClockForTest({}); }
};

// A parse failure is recorded as a non-fatal failure that names the text. The default TimePoint is
// then returned, so the test goes on and fails on its own checks.
platform::TimePoint at(const std::string& rfc3339) {
  platform::TimePoint t;
  EXPECT_TRUE(platform::ParseRFC3339(rfc3339, t)) << rfc3339;
  return t;
}

}  // namespace

// The id is the clock's date and time as YYYYMMDD-HHMMSS. When random bytes are available, a dash
// and four of them follow as eight lowercase hex digits, so bytes 0a 1b c2 ff give the suffix
// 0a1bc2ff.
TEST(Conversations, IdShape) {
  FixedClock clock(at("2026-03-05T14:07:09Z"));
  // The hook writes exactly four bytes into the span it is given, which matches the eight hex
  // digits the id is expected to carry.
  platform::SetRandomForTest([](std::span<uint8_t> b) {
    const uint8_t v[] = {0x0a, 0x1b, 0xc2, 0xff};
    std::copy(v, v + 4, b.begin());
    return true;
  });
  EXPECT_EQ(config::newConversationID(), "20260305-140709-0a1bc2ff");
  // When the random source reports failure, the id is the timestamp alone, with no trailing dash.
  platform::SetRandomForTest([](std::span<uint8_t>) { return false; });
  EXPECT_EQ(config::newConversationID(), "20260305-140709");
  // With the hook cleared, the real random source is used, so only the shape of the suffix can be
  // checked.
  platform::SetRandomForTest({});
  EXPECT_TRUE(std::regex_match(config::newConversationID(), std::regex("20260305-140709-[0-9a-f]{8}")));
}

// The title number counts earlier conversations with the same user, project and branch, whatever
// their CLI, and archived ones count too. dev1 already has two, so its next is 3. dev2 has one, so
// its next is 2.
TEST(Conversations, TitlesNumberPerProjectBranchAndUser) {
  config::Config c;
  auto first = c.NewConversation("dev1", "shop", "dev1/login", "claude", "s1", platform::Now());
  EXPECT_EQ(first.title, "Conversation 1");
  // Archiving the first conversation does not free its number for reuse.
  c.Sessions.conversations.back().archived = true;
  c.NewConversation("dev1", "shop", "dev1/login", "codex", "s2", platform::Now());
  c.NewConversation("dev2", "shop", "dev1/login", "claude", "s3", platform::Now());
  EXPECT_EQ(c.NewConversation("dev1", "shop", "dev1/login", "opencode", "s4", platform::Now()).title, "Conversation 3");
  EXPECT_EQ(c.NewConversation("dev2", "shop", "dev1/login", "claude", "s5", platform::Now()).title, "Conversation 2");
}

// NewConversation stamps both times from the instant it is given, sets last_action to "new" and
// leaves archived false. It changes only memory, so no sessions file appears on disk.
TEST(Conversations, NewIsStampedAndNotSaved) {
  testenv::Sandbox sb;
  FixedClock clock(at("2026-03-05T14:07:09Z"));
  config::Config c;
  auto conv = c.NewConversation("dev1", "shop", "main", "claude", "shop-main", platform::Now());
  EXPECT_EQ(conv.created_at, "2026-03-05T14:07:09Z");
  EXPECT_EQ(conv.updated_at, conv.created_at);
  EXPECT_EQ(conv.last_action, "new");
  EXPECT_FALSE(conv.archived);
  EXPECT_FALSE(testenv::Exists(config::SessionsPath()));
}

// When the id is already present, the stored created_at wins over the incoming one, while the
// other fields and updated_at (set to now) are replaced. An entry whose stored created_at is empty
// takes the incoming value. An unknown id is appended, and with no incoming created_at it gets
// now.
TEST(Conversations, UpsertKeepsStoredCreationTime) {
  FixedClock clock(at("2026-03-05T14:07:09Z"));
  config::Config c;
  c.Sessions.conversations = {{.id = "a", .created_at = "2026-01-01T00:00:00Z"}, {.id = "b"}};
  c.UpsertConversation({.id = "a", .title = "new title", .created_at = "2030-01-01T00:00:00Z"}, platform::Now());
  c.UpsertConversation({.id = "b", .created_at = "2025-05-05T00:00:00Z"}, platform::Now());
  c.UpsertConversation({.id = "c"}, platform::Now());
  ASSERT_EQ(c.Sessions.conversations.size(), 3u);
  EXPECT_EQ(c.Sessions.conversations[0].created_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(c.Sessions.conversations[0].title, "new title");
  EXPECT_EQ(c.Sessions.conversations[0].updated_at, "2026-03-05T14:07:09Z");
  EXPECT_EQ(c.Sessions.conversations[1].created_at, "2025-05-05T00:00:00Z");
  EXPECT_EQ(c.Sessions.conversations[2].created_at, "2026-03-05T14:07:09Z");
}

// A touch sets last_action and updated_at on the entry whose id matches, archived or not. An
// unknown id is ignored without error.
TEST(Conversations, TouchAndLookups) {
  FixedClock clock(at("2026-03-05T14:07:09Z"));
  config::Config c;
  c.Sessions.conversations = {{.id = "a", .tmux_session = "shop-main-ca", .archived = true}};
  c.TouchConversation("a", "resume");
  c.TouchConversation("zzz", "resume");
  EXPECT_EQ(c.Sessions.conversations[0].last_action, "resume");
  EXPECT_EQ(c.Sessions.conversations[0].updated_at, "2026-03-05T14:07:09Z");
  EXPECT_EQ(c.ConversationByTmuxSession("shop-main-ca")->id, "a");
  // An empty tmux_session name matches nothing, not even a stored entry that has one.
  EXPECT_FALSE(c.ConversationByTmuxSession("").has_value());
  EXPECT_FALSE(c.ConversationByID("zzz").has_value());
}

// The list keeps only entries of the given project, branch and user that are not archived, newest
// updated_at first. Equal stamps keep their stored order, so tie1 comes before tie2. "gone" is
// archived and "other" belongs to user v, so both are left out.
TEST(Conversations, ForBranchSortsByActivityAndHidesArchived) {
  config::Config c;
  c.Sessions.conversations = {
      {.id = "old", .user = "u", .project = "p", .branch = "b", .updated_at = "2026-01-01T00:00:00Z"},
      {.id = "tie1", .user = "u", .project = "p", .branch = "b", .updated_at = "2026-02-01T00:00:00Z"},
      {.id = "gone",
       .user = "u",
       .project = "p",
       .branch = "b",
       .updated_at = "2026-09-01T00:00:00Z",
       .archived = true},
      {.id = "other", .user = "v", .project = "p", .branch = "b", .updated_at = "2026-09-01T00:00:00Z"},
      {.id = "tie2", .user = "u", .project = "p", .branch = "b", .updated_at = "2026-02-01T00:00:00Z"},
  };
  std::vector<std::string> got;
  for (const auto& x : c.ConversationsForBranch("p", "b", "u")) got.push_back(x.id);
  EXPECT_EQ(got, (std::vector<std::string>{"tie1", "tie2", "old"}));
}

// Names are trimmed, blanks are dropped and a repeat after trimming is dropped in favour of the
// first, so "  a", "a", "", "b " become a, b.
TEST(BaseSkills, CleanedAndStoredByKey) {
  config::Config c;
  c.SetBaseSkillsForProjectKey("shop", {"  a", "a", "", "b "});
  EXPECT_EQ(c.BaseSkillsForProject("shop"), (std::vector<std::string>{"a", "b"}));
  // An automator's key is "automator:" followed by its name. Even a list that cleans to nothing
  // still creates a settings entry, which is why two entries are expected.
  c.SetBaseSkillsForProjectKey(config::AutomatorProjectSettingsKey("veille"), {" ", ""});
  EXPECT_TRUE(c.BaseSkillsForAutomator("veille").empty());
  ASSERT_EQ(c.Sessions.project_settings.size(), 2u);
  EXPECT_EQ(c.Sessions.project_settings[1].project, "automator:veille");
  EXPECT_TRUE(c.BaseSkillsForProject("unknown").empty());
}

// A folder counts only if it holds SKILL.md or a SKILL.<x>.md variant, so the README-only folder
// and the plain file are skipped. A library entry with the folder's id gives it its name. A
// library entry without an id is dropped, and one with no folder is still listed. The order is by
// lowered title: "a b", "beta", "code review", "zeta known".
TEST(SkillCatalogue, LibraryAndFoldersMergedAndSorted) {
  testenv::Sandbox sb;
  std::string skills = config::SkillsDir();
  testenv::WriteFile(skills + "/code-review/SKILL.md", "x");
  testenv::WriteFile(skills + "/__a--b_/SKILL.codex.md", "x");
  testenv::WriteFile(skills + "/no-files/README.md", "x");
  testenv::WriteFile(skills + "/known/SKILL.md", "x");
  testenv::WriteFile(skills + "/plain-file", "x");
  config::Config c;
  c.Library.skills = {
      {.id = "known", .name = "zeta known"}, {.id = "", .name = "no id"}, {.id = "lib", .name = "Beta"}};
  std::vector<std::string> got;
  for (const auto& s : c.SkillItems()) got.push_back(s.id + "=" + s.name);
  EXPECT_EQ(got, (std::vector<std::string>{"__a--b_=A B", "lib=Beta", "code-review=Code Review", "known=zeta known"}));
}

// Read as the base-skills page reads it: the library while the folders are
// looked at, the same catalogue as from the library read first.
TEST(SkillCatalogue, ReadWithTheLibraryGivesTheSameCatalogue) {
  testenv::Sandbox sb;
  testenv::WriteFile(config::LibraryPath(),
                     R"({"skills":[{"id":"known","name":"zeta known","description":"d"},{"name":"no id"}],)"
                     R"("plugins":[{"id":"p"}]})");
  testenv::WriteFile(config::SkillsDir() + "/known/SKILL.md", "x");
  testenv::WriteFile(config::SkillsDir() + "/code-review/SKILL.opencode.md", "x");
  // lib is an out-parameter that receives the whole library as read, including the entry without
  // an id and the plugins. The catalogue it returns must equal the one built from a separate
  // library load.
  config::LibraryList lib;
  std::vector<std::string> got, want;
  for (const auto& s : config::LoadSkillCatalogue(lib)) got.push_back(s.id + "=" + s.name + "=" + s.description);
  for (const auto& s : config::SkillCatalogue(config::LoadLibraryList().skills))
    want.push_back(s.id + "=" + s.name + "=" + s.description);
  // The description comes from the library entry and is empty for a folder with no library entry.
  EXPECT_EQ(got, (std::vector<std::string>{"code-review=Code Review=", "known=zeta known=d"}));
  EXPECT_EQ(got, want);
  EXPECT_EQ(lib.skills.size(), 2u);
  EXPECT_EQ(lib.plugins.size(), 1u);
}

// Enough folders for their look-ups to be shared between threads: each
// folder is still judged by its own files.
TEST(SkillCatalogue, ManyFoldersAreEachLookedAtOnce) {
  // Of 4500 folders, those with i % 1000 == 999 (999, 1999, 2999 and 3999) are left empty, so 4496
  // must be listed. Every seventh uses a SKILL.<x>.md variant and still counts.
  testenv::Sandbox sb;
  const std::string skills = config::SkillsDir();
  constexpr int kFolders = 4500;
  for (int i = 0; i < kFolders; ++i) {
    const std::string dir = fmt::format("{}/s{:05}", skills, i);
    if (i % 1000 == 999) {
      ASSERT_TRUE(platform::fsx::MkdirAll(dir, 0755));  // no skill file
    } else {
      testenv::WriteFile(dir + (i % 7 == 0 ? "/SKILL.codex.md" : "/SKILL.md"), "x");
    }
  }
  const auto got = config::SkillCatalogue({});
  ASSERT_EQ(got.size(), static_cast<size_t>(kFolders - kFolders / 1000));
  // An empty folder never appears, whichever thread looked at it.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NE(std::stoi(got[i].id.substr(1)) % 1000, 999) << got[i].id;
  // With five zero-padded digits, name order equals numeric order, so the ends are s00000 and
  // s04499.
  EXPECT_EQ(got.front().id, "s00000");
  EXPECT_EQ(got.back().id, fmt::format("s{:05}", kFolders - 1));
}

// Folders whose titles are equal without regard to case, enough of them to
// be shared between threads and read in the file system's order: the
// catalogue is still the library's skills (file order), then the folders in
// name order, sorted stably by lowered title.
TEST(SkillCatalogue, EqualTitlesKeepTheirOrderWhateverThreadLookedAtThem) {
  testenv::Sandbox sb;
  const std::string skills = config::SkillsDir();
  std::vector<std::string> folders;
  std::set<std::string> empty;
  // There are 1300 × 5 = 6500 folders. For a given n, the first four shapes all give the title "A
  // n" (separators collapse and edge separators vanish), so their order rests only on the stable
  // sort.
  for (int n = 0; n < 1300; ++n)
    for (const char* shape : {"a-{}", "a_{}", "A-{}", "-a--{}", "b{}"})
      folders.push_back(fmt::format(fmt::runtime(shape), n));
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string dir = skills + "/" + folders[i];
    // Every 97th index is created empty and remembered, so the expected list can skip it. Every
    // fifth of the rest uses a SKILL.<x>.md variant.
    if (i % 97 == 0) {
      ASSERT_TRUE(platform::fsx::MkdirAll(dir, 0755));
      empty.insert(folders[i]);
    } else {
      testenv::WriteFile(dir + (i % 5 == 0 ? "/SKILL.opencode.md" : "/SKILL.md"), "x");
    }
  }
  // "A-7" is also a folder id, so the library entry replaces that folder. "a 9" lowers to the same
  // title as the folders numbered 9, and as a library entry it comes before them.
  const std::vector<config::LibraryEntry> library = {
      {.id = "A-7", .name = "named by the library"}, {.id = "lib-9", .name = "a 9"}, {.id = "lib-b", .name = "B12"}};

  std::vector<std::string> want;
  {
    // The expected order is built on its own: library entries in their given order, then folders
    // in byte order of their names, then a stable sort on the lowered title alone.
    std::vector<std::pair<std::string, std::string>> rows;  // lowered title, id
    for (const auto& s : library) rows.emplace_back(platform::text::AsciiLower(s.name), s.id);
    // In byte order "-a--0" < "A-0" < "a-0" < "a_0", because '-' sorts before 'A', 'A' before 'a',
    // and '-' before '_'.
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders)
      if (!empty.contains(f) && f != "A-7") rows.emplace_back(platform::text::AsciiLower(config::titleFromID(f)), f);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& r : rows) want.push_back(r.second);
  }
  std::vector<std::string> got;
  for (const auto& s : config::SkillCatalogue(library)) got.push_back(s.id);
  EXPECT_EQ(got, want);
  const auto list = config::ListSkills(library);
  ASSERT_EQ(list.size(), want.size());
  // The lowest title is "a 0". Index 0 is "-a--0" and index 1 is "A-0", because "a-0" (index 0 of
  // the folder list) was made empty. Its name is the derived title, and with no library entry its
  // description is empty.
  EXPECT_EQ(list.name(1), "A 0");
  EXPECT_EQ(list.description(1), "");
}

// Dashes and underscores split words, runs of them collapse, and the first character of each word
// is upper-cased. In "pdf_export-v2", the v of "v2" becomes V.
TEST(SkillCatalogue, TitleFromID) {
  EXPECT_EQ(config::titleFromID("code-review"), "Code Review");
  EXPECT_EQ(config::titleFromID("__a--b_"), "A B");
  EXPECT_EQ(config::titleFromID("pdf_export-v2"), "Pdf Export V2");
  EXPECT_EQ(config::titleFromID(""), "");
  // The first character is a whole code point: Latin-1 letters go up too,
  // the division sign and bytes that are no character stay as they are.
  EXPECT_EQ(config::titleFromID("élan-vital_ß"), "Élan Vital ß");
  EXPECT_EQ(config::titleFromID("÷x-\xFF"
                                "ab-\xC3"),
            "÷x \xFF"
            "ab \xC3");
}

// The remembered user is stored per client, in ConfigDir, as ".last-user-" followed by the first
// field of SSH_CLIENT. When the variable is unset, nothing is saved and detection gives null.
TEST(Identity, DetectAndRememberByClientAddress) {
  testenv::Sandbox sb;
  std::vector<config::Account> accounts = {{.name = "dev1"}, {.name = "dev2"}};
  EXPECT_EQ(config::DetectUser(accounts), nullptr);  // SSH_CLIENT unset
  config::SaveLastUser("dev2");
  EXPECT_FALSE(testenv::Exists(config::ConfigDir() + "/.last-user-"));

  // Only the first space-separated field of SSH_CLIENT names the file. The port fields are
  // ignored.
  sb.env().Set("SSH_CLIENT", "10.1.2.3 51234 22");
  config::SaveLastUser("dev2");
  EXPECT_EQ(testenv::ReadFile(config::ConfigDir() + "/.last-user-10.1.2.3"), "dev2");
  ASSERT_NE(config::DetectUser(accounts), nullptr);
  EXPECT_EQ(config::DetectUser(accounts)->name, "dev2");

  // A remembered name that matches no account gives null rather than some other account.
  testenv::WriteFile(config::ConfigDir() + "/.last-user-10.1.2.3", "  gone\n");
  EXPECT_EQ(config::DetectUser(accounts), nullptr);

  // An address that contains path separators is refused: nothing is written outside ConfigDir, and
  // detection gives null.
  sb.env().Set("SSH_CLIENT", "../../evil 1 2");
  config::SaveLastUser("dev1");
  EXPECT_EQ(config::DetectUser(accounts), nullptr);
  EXPECT_FALSE(testenv::Exists(sb.home() + "/.config/evil"));
}

// The date is followed by two spaces. The user is padded to 10 characters, the project to 14 and
// the branch to 30, each then followed by one space.
TEST(Activity, LineFormatCountsCharacters) {
  EXPECT_EQ(config::activityLine("2026-03-05 14:07", "dev1", "shop", "dev1/login", "new"),
            "2026-03-05 14:07  dev1       shop           dev1/login                     new\n");
  // Accented names pad by characters, and long values are never cut.
  EXPECT_EQ(config::activityLine("2026-03-05 14:07", "éric", "p", std::string(35, 'b'), "resume"),
            "2026-03-05 14:07  éric       p              " + std::string(35, 'b') + " resume\n");
}

TEST(Activity, AppendsOneLinePerEvent) {
  testenv::Sandbox sb;
  // With TZ set to UTC and tzset called, the local-time stamp of the fixed instant has a known
  // value, down to the minute.
  testenv::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  FixedClock clock(at("2026-03-05T14:07:09Z"));
  ASSERT_TRUE(config::LogActivity("dev1", "shop", "dev1/login", "new").has_value());
  ASSERT_TRUE(config::LogActivity("dev2", "shop", "main", "ask-only").has_value());
  // Each call appends exactly one line, in call order, with nothing else in between.
  std::string log = testenv::ReadFile(config::ActivityPath());
  EXPECT_EQ(log, config::activityLine("2026-03-05 14:07", "dev1", "shop", "dev1/login", "new") +
                     config::activityLine("2026-03-05 14:07", "dev2", "shop", "main", "ask-only"));
}

// The log sits in the account's folder, where anything may be put in its
// place: a FIFO is never waited on (the session loop would freeze), a link
// never written through, and each refusal says why.
TEST(Activity, ALogThatIsNoRegularFileIsRefusedAtOnce) {
  // Each planted case gets its own sandbox, so one case's FIFO or link cannot affect the next.
  const auto cases = testenv::PlantedLogs();
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    const std::string& path = config::ActivityPath();
    ASSERT_TRUE(platform::fsx::MkdirAll(config::ConfigDir(), 0755));
    c.plant(path);
    // Some plants are links whose target is the ".elsewhere" file. Its content must still be
    // "kept\n" afterwards, which proves nothing was written through the link.
    const bool elsewhere = testenv::Exists(path + ".elsewhere");
    // LogActivity runs in a child process, so an open that blocks on a FIFO shows up as no answer
    // instead of hanging the test.
    auto answer = testenv::InChild([] {
      auto logged = config::LogActivity("dev1", "shop", "main", "new");
      return logged ? std::string("logged") : logged.error().message;
    });
    ASSERT_TRUE(answer) << c.name << ": still waiting";
    // The refusal message starts with the log's path and ends with the reason the case expects.
    EXPECT_EQ(*answer, path + c.want) << c.name;
    if (elsewhere) {
      EXPECT_EQ(testenv::ReadFile(path + ".elsewhere"), "kept\n") << c.name;
    } else {
      EXPECT_FALSE(testenv::Exists(path + ".elsewhere")) << c.name;
    }
  }
}

// Only folders directly under ProjectsDir are listed, in sorted order, hidden ones included.
// ".<project>-worktrees" folders, plain files and the link to a folder are left out.
TEST(Projects, ListsFoldersButNotWorktreesOrFiles) {
  testenv::Sandbox sb;
  std::string p = config::ProjectsDir();
  testenv::WriteFile(p + "/shop/CLAUDE.md", "x");
  testenv::WriteFile(p + "/.shop-worktrees/dev1-login/x", "x");
  testenv::WriteFile(p + "/.hidden/x", "x");
  testenv::WriteFile(p + "/blog/README", "x");
  testenv::WriteFile(p + "/notes.txt", "x");
  ASSERT_EQ(::symlink((p + "/shop").c_str(), (p + "/link").c_str()), 0);
  EXPECT_EQ(config::ListProjects(), (std::vector<std::string>{".hidden", "blog", "shop"}));
  // HasClaudeMD is true only where that project folder holds the file.
  EXPECT_TRUE(config::HasClaudeMD("shop"));
  EXPECT_FALSE(config::HasClaudeMD("blog"));
}

TEST(Previews, UrlOfABranchWhoeverOwnsIt) {
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", "dev.example.org");
  config::Config c;
  c.Previews.previews = {
      {.subdomain = "shop-dev1-login", .port = 3001, .project = "shop", .branch = "dev1/login", .user = "dev2"}};
  EXPECT_EQ(c.PreviewForBranch("shop", "dev1/login"), "https://shop-dev1-login.dev.example.org");
  // No preview for the branch gives an empty string, not an error.
  EXPECT_EQ(c.PreviewForBranch("shop", "main"), "");
}
