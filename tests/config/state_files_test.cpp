// What the state files survive: malformed neighbours, keys of other versions,
// links, killed saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "config/config.h"
#include "gamification/gamification.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "support/testenv.h"

namespace {

// Valid JSON that the file's record cannot hold: rewriting it would lose
// the value at `key`.
struct WrongShape {
  // Label printed on failure.
  std::string_view name;
  std::string text;
  // The location expected in the error message, written like "accounts[0].welcomed" and followed
  // there by " : ".
  std::string_view key;
};

struct StateFile {
  std::string_view name;
  // A function rather than a string, so the path is computed only once the test's sandbox exists.
  std::function<std::string()> path;
  // The save a launcher would make on that file.
  std::function<platform::Status()> save;
  std::vector<WrongShape> shapes;
};

std::vector<WrongShape> accountShapes() {
  return {
      {"list given as an object", R"({"accounts": {"dev": {"name": "dev"}}, "api_backup": {"key": "k"}})", "accounts"},
      {"string in a list", R"({"accounts": ["note", {"name": "dev"}], "api_backup": {"key": "k"}})", "accounts[0]"},
      {"wrong-typed field", R"({"accounts": [{"name": "dev", "welcomed": "yes"}]})", "accounts[0].welcomed"},
  };
}

std::vector<WrongShape> previewShapes() {
  return {
      {"list given as an object", R"({"previews": {"s": {"port": 3001}}, "next_port": 3002})", "previews"},
      {"string in a list", R"({"previews": [{"subdomain": "s"}, "note"], "next_port": 3002})", "previews[1]"},
      {"wrong-typed field", R"({"previews": [], "next_port": "3005"})", "next_port"},
  };
}

// Each of the four files is tried through every save a launcher makes on it. Every entry carries
// its own invalid shapes, because what a record cannot hold differs per file.
std::vector<StateFile> stateFiles() {
  return {
      {"accounts update", [] { return config::AccountsPath(); },
       [] { return config::UpdateAccounts([](config::AccountsFile& f) { f.api_backup.key = "new"; }); },
       accountShapes()},
      {"accounts save", [] { return config::AccountsPath(); },
       [] { return config::SaveAccounts(config::AccountsFile{}); }, accountShapes()},
      {"previews update", [] { return config::PreviewsPath(); },
       [] { return config::UpdatePreviews([](config::PreviewsFile& f) { f.next_port = 4000; }); }, previewShapes()},
      {"previews save", [] { return config::PreviewsPath(); },
       [] { return config::SavePreviews(config::PreviewsFile{}); }, previewShapes()},
      {"sessions save",
       [] { return config::SessionsPath(); },
       [] {
         config::SessionsFile s;
         s.conversations.push_back({.id = "new", .updated_at = "2026"});
         return config::SaveSessions(s);
       },
       {
           {"list given as an object", R"({"conversations": {"id": "a"}})", "conversations"},
           {"string in a list", R"({"conversations": [{"id": "a"}, "note"]})", "conversations[1]"},
           {"wrong-typed field", R"({"project_settings": [{"project": "p", "base_skills": ["a", 2]}]})",
            "project_settings[0].base_skills[1]"},
       }},
      {"gamification recount",
       [] { return gamification::gamificationPath(); },
       [] { return gamification::ApplyCounts("dev", 0, {}); },
       {
           {"list given as an object", R"({"users": [{"xp": 5}]})", "users"},
           {"string in a list", R"({"users": {"dev": "note"}})", "users.dev"},
           {"wrong-typed field", R"({"users": {"dev": {"xp": "lots"}}})", "users.dev.xp"},
       }},
  };
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Every save on every file meets every corruption. Each must fail, name the file in its message,
// and leave the bytes unchanged.
TEST(StateFiles, MalformedFileIsNeverOverwrittenAndTheErrorNamesIt) {
  struct Corruption {
    std::string_view name;
    std::string text;
  };
  const std::vector<Corruption> corruptions = {
      {"trailing comma", R"({"accounts": [{"name": "a"},], "api_backup": {"key": "k"}})"},
      {"truncated copy", R"({"accounts": [{"name": "a", "pl)"},
      {"not an object", R"([{"name": "a"}])"},
      {"nested past the limit", "{\"x\": " + nested(300) + "}"},
  };
  for (const auto& file : stateFiles()) {
    for (const auto& bad : corruptions) {
      testenv::Sandbox sb;
      testenv::WriteFile(file.path(), bad.text);
      auto st = file.save();
      ASSERT_FALSE(st.has_value()) << file.name << " / " << bad.name;
      EXPECT_NE(st.error().message.find(file.path()), std::string::npos) << st.error().message;
      EXPECT_EQ(testenv::ReadFile(file.path()), bad.text) << file.name << " / " << bad.name;
    }
    for (const auto& bad : file.shapes) {
      testenv::Sandbox sb;
      testenv::WriteFile(file.path(), bad.text);
      auto st = file.save();
      ASSERT_FALSE(st.has_value()) << file.name << " / " << bad.name;
      EXPECT_NE(st.error().message.find(file.path()), std::string::npos) << st.error().message;
      // A shape error must also point at the key, using the " : " separator the messages use.
      EXPECT_NE(st.error().message.find(std::string(bad.key) + " : "), std::string::npos) << st.error().message;
      EXPECT_EQ(testenv::ReadFile(file.path()), bad.text) << file.name << " / " << bad.name;
    }
  }
}

// A FIFO would block the reader for ever, a link to /dev/zero would fill its
// memory: both are refused at once, and so is a file past the size cap.
TEST(StateFiles, PlantedFilesAreRefusedWithoutBlockingOrExhaustingMemory) {
  // The expected reason is matched as a substring of the error message.
  struct Plant {
    std::string_view name;
    std::function<void(const std::string& path)> plant;
    std::string_view why;
  };
  const std::vector<Plant> plants = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "pas un fichier ordinaire"},
      {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       "pas un fichier ordinaire"},
      {"file past the cap",
       [](const std::string& path) {
         testenv::WriteFile(path, "{}");
         // truncate makes the file one byte past kMaxStateBytes without writing its contents.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::fsx::kMaxStateBytes) + 1), 0);
       },
       "trop gros"},
  };
  for (const auto& file : stateFiles()) {
    for (const auto& p : plants) {
      testenv::Sandbox sb;
      // The plants need their parent folder to exist.
      ASSERT_TRUE(platform::fsx::MkdirAll(platform::fsx::Dir(file.path()), 0755));
      p.plant(file.path());
      struct stat before {};
      // lstat examines the planted entry itself, so an equal inode afterwards shows it was neither
      // followed nor replaced.
      ASSERT_EQ(::lstat(file.path().c_str(), &before), 0);
      auto st = file.save();
      ASSERT_FALSE(st.has_value()) << file.name << " / " << p.name;
      EXPECT_NE(st.error().message.find(file.path()), std::string::npos) << st.error().message;
      EXPECT_NE(st.error().message.find(p.why), std::string::npos) << st.error().message;
      struct stat after {};
      ASSERT_EQ(::lstat(file.path().c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << file.name << " / " << p.name;
    }
  }
  // Loading everything must still succeed. The FIFO accounts file is reported in unreadable with
  // its reason, and the linked sessions file reads as having no conversations, without blocking.
  testenv::Sandbox sb;
  ASSERT_TRUE(platform::fsx::MkdirAll(config::ConfigDir(), 0755));
  ASSERT_EQ(::mkfifo(config::AccountsPath().c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", config::SessionsPath().c_str()), 0);
  auto c = config::Load();
  ASSERT_TRUE(c.has_value());
  EXPECT_NE(c->Accounts.unreadable.find("pas un fichier ordinaire"), std::string::npos) << c->Accounts.unreadable;
  EXPECT_TRUE(c->Sessions.conversations.empty());
}

// The launcher still shows what it could read; only rewriting is refused.
TEST(StateFiles, AWrongShapeIsShownWithItsReasonAndTheRestIsRead) {
  testenv::Sandbox sb;
  // The first account has a mis-typed field, the second element is a bare number, and the third is
  // valid. The first is kept with the field reported, the number is dropped, so two accounts
  // remain.
  testenv::WriteFile(config::AccountsPath(),
                     R"({"accounts": [{"name": "dev1", "welcomed": "yes"}, 7, {"name": "dev2"}]})");
  auto f = config::LoadAccounts();
  ASSERT_EQ(f.accounts.size(), 2u);
  EXPECT_EQ(f.accounts[1].name, "dev2");
  EXPECT_NE(f.unreadable.find("accounts[0].welcomed : booléen attendu, texte trouvé"), std::string::npos)
      << f.unreadable;
  // A record read with a reported fault cannot be saved back.
  EXPECT_FALSE(config::SaveAccounts(f).has_value());
}

// LoadAccounts degrades to empty with a reason naming the file, while ReadAccounts returns the
// error itself.
TEST(StateFiles, UnreadableAccountsSayWhyInsteadOfLookingEmpty) {
  testenv::Sandbox sb;
  testenv::WriteFile(config::AccountsPath(), R"({"accounts": [{"name": "a"},]})");
  auto f = config::LoadAccounts();
  EXPECT_TRUE(f.accounts.empty());
  EXPECT_NE(f.unreadable.find("accounts.json"), std::string::npos);
  EXPECT_NE(f.unreadable.find("illisible"), std::string::npos);
  EXPECT_FALSE(config::ReadAccounts().has_value());
}

TEST(StateFiles, ABadByteCostsOneCharacterNotTheFile) {
  testenv::Sandbox sb;
  // "é" typed in a Latin-1 editor.
  testenv::WriteFile(
      config::AccountsPath(),
      "{\"accounts\": [{\"name\": \"ren\xe9\"}, {\"name\": \"bob\"}], \"api_backup\": {\"key\": \"sk\"}}");
  // The update succeeds despite the bad byte. Only that byte is lost, replaced by U+FFFD (EF BF
  // BD) on read, and the other accounts and the key survive.
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& f) { f.accounts[1].welcomed = true; }).has_value());
  auto back = config::LoadAccounts();
  ASSERT_EQ(back.accounts.size(), 2u);
  EXPECT_EQ(back.accounts[0].name, "ren\xEF\xBF\xBD");
  EXPECT_TRUE(back.accounts[1].welcomed);
  EXPECT_EQ(back.api_backup.key, "sk");
}

TEST(StateFiles, RewritesKeepUnknownKeysInPlace) {
  // Each text is exactly as this version writes it, plus keys it does not
  // know: a rewrite that changes nothing gives the same bytes back.
  struct Case {
    std::string_view name;
    std::function<std::string()> path;
    std::string text;
    std::function<platform::Status()> rewrite;
  };
  // The texts use a two-space indent and the key order the writers produce, so identical bytes
  // prove unknown keys stay where they were.
  const std::vector<Case> cases = {
      {"accounts", [] { return config::AccountsPath(); },
       R"({
  "site": "paris",
  "accounts": [
    {
      "name": "a",
      "role": "admin",
      "plan": "max",
      "github_key": "",
      "git_name": "",
      "git_email": "",
      "color": "",
      "quota": {
        "daily": 3
      }
    }
  ],
  "api_backup": {
    "key": "sk",
    "rotated": "2026-01-01"
  },
  "notes": [
    1
  ]
})",
       [] { return config::UpdateAccounts([](config::AccountsFile&) {}); }},
      {"previews", [] { return config::PreviewsPath(); },
       R"({
  "previews": [
    {
      "subdomain": "s",
      "port": 3001,
      "tls": true,
      "project": "p",
      "branch": "b",
      "user": "u",
      "framework": "next"
    }
  ],
  "next_port": 3002,
  "owner": "ops"
})",
       [] { return config::UpdatePreviews([](config::PreviewsFile&) {}); }},
      {"sessions", [] { return config::SessionsPath(); },
       R"({
  "version": 2,
  "conversations": [
    {
      "id": "c1",
      "title": "t",
      "user": "u",
      "project": "p",
      "branch": "b",
      "cli": "claude",
      "tmux_session": "s",
      "created_at": "1",
      "updated_at": "2",
      "pinned": true
    }
  ]
})",
       [] {
         // An empty save merges with the disk, so c1 and its unknown key are written back
         // unchanged.
         config::SessionsFile none;
         return config::SaveSessions(none);
       }},
      {"gamification", [] { return gamification::gamificationPath(); },
       R"({
  "users": {
    "dev": {
      "xp": 0,
      "level": 1,
      "medals": null,
      "sessions_total_minutes": 0,
      "commits": 0,
      "prs_merged": 0,
      "branches_created": 0,
      "tools_installed": 0,
      "streak": 4
    }
  },
  "season": 3
})",
       [] { return gamification::ApplyCounts("dev", 0, {}); }},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(c.path(), c.text);
    ASSERT_TRUE(c.rewrite().has_value()) << c.name;
    EXPECT_EQ(testenv::ReadFile(c.path()), c.text) << c.name;
  }
}

TEST(StateFiles, KeptKeysFollowTheirNeighbourWhenFieldsChange) {
  testenv::Sandbox sb;
  testenv::WriteFile(config::AccountsPath(),
                     R"({"accounts": [{"name": "a", "role": "admin", "nickname": "old"}], "api_backup": {"key": ""}})");
  // After the update, plan must appear right after role, and the cleared nickname must be gone
  // from the file altogether.
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& f) {
                f.accounts[0].nickname.clear();
                f.accounts[0].plan = "pro";
              }).has_value());
  std::string text = testenv::ReadFile(config::AccountsPath());
  EXPECT_NE(text.find("\"name\": \"a\",\n      \"role\": \"admin\",\n      \"plan\": \"pro\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("nickname"), std::string::npos) << text;
}

TEST(StateFiles, TemporariesOfKilledSavesAreRemovedAtTheNextSave) {
  testenv::Sandbox sb;
  // Forks a child that exits at once and reaps it, which gives the pid of a process that is no
  // longer running.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dir = config::ConfigDir();
  const std::string stale = fmt::format("{}/accounts.json.tmp.{}.0.0badcafe", dir, gone);
  const std::string running = fmt::format("{}/accounts.json.tmp.{}.9.00c0ffee", dir, ::getpid());
  const std::string other = fmt::format("{}/previews.json.tmp.{}.0.0badcafe", dir, gone);
  for (const auto& p : {stale, running, other}) testenv::WriteFile(p, "{");
  ASSERT_TRUE(config::SaveAccounts(config::AccountsFile{}).has_value());
  EXPECT_FALSE(testenv::Exists(stale));
  EXPECT_TRUE(testenv::Exists(running));  // its process may still finish it
  EXPECT_TRUE(testenv::Exists(other));    // not this file's
}

TEST(StateFiles, ALinkedFileHasItsTargetReplacedKeepingItsMode) {
  testenv::Sandbox sb;
  const std::string target = sb.path("admin/accounts.json");
  testenv::WriteFile(target, R"({"accounts": [{"name": "a"}], "api_backup": {"key": "k"}})", 0640);
  // Writing and then unlinking leaves the config folder in place for the link.
  testenv::WriteFile(config::AccountsPath(), "");
  ::unlink(config::AccountsPath().c_str());
  ASSERT_EQ(::symlink(target.c_str(), config::AccountsPath().c_str()), 0);
  // The update goes through the link: the link stays a link, and its target is replaced with its
  // 0640 mode kept.
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& f) { f.accounts[0].welcomed = true; }).has_value());
  struct stat st {};
  ASSERT_EQ(::lstat(config::AccountsPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(config::LoadAccounts().accounts[0].welcomed);
}

// A save the reader would then refuse (past its size cap) would freeze the
// file for every later read: it is refused, naming the file, which stays as
// it was and readable.
TEST(StateFiles, ASaveThatTheReaderWouldRefuseIsNotWritten) {
  // The title alone is as long as the size cap, so any encoding of the record, with its JSON
  // framing, goes past it.
  const std::string huge(platform::fsx::kMaxStateBytes, 'x');
  struct Case {
    std::string_view name;
    std::function<std::string()> path;
    std::function<platform::Status()> save;
  };
  const std::vector<Case> cases = {
      {"sessions save", [] { return config::SessionsPath(); },
       [&] {
         config::SessionsFile f;
         f.conversations.push_back({.id = "big", .title = huge, .updated_at = "2026"});
         return config::SaveSessions(f);
       }},
      {"accounts update", [] { return config::AccountsPath(); },
       [&] { return config::UpdateAccounts([&](config::AccountsFile& f) { f.api_backup.key = huge; }); }},
      {"previews update", [] { return config::PreviewsPath(); },
       [&] {
         return config::UpdatePreviews([&](config::PreviewsFile& f) { f.previews.push_back({.subdomain = huge}); });
       }},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(c.path(), "{}");
    auto st = c.save();
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_NE(st.error().message.find(c.path() + " : trop gros pour être écrit"), std::string::npos)
        << c.name << ": " << st.error().message.substr(0, 300);
    EXPECT_EQ(testenv::ReadFile(c.path()), "{}") << c.name;
    // The folder must hold no ".tmp." file afterwards, so a refused save cleans up its temporary.
    auto entries = platform::fsx::ReadDir(platform::fsx::Dir(c.path()));
    ASSERT_TRUE(entries) << c.name;
    for (const auto& e : *entries)
      EXPECT_EQ(e.name.find(".tmp."), std::string::npos) << c.name << ": " << e.name;  // no temporary left
  }
}

TEST(StateFiles, SavesThatCannotHappenReturnTheirError) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& path)> spoil;
  };
  const std::vector<Case> cases = {
      {"link planted at the lock",
       [](const std::string& path) { ASSERT_EQ(::symlink("/nonexistent-target", (path + ".lock").c_str()), 0); }},
      {"read-only folder", [](const std::string& path) { ::chmod(platform::fsx::Dir(path).c_str(), 0555); }},
  };
  for (const auto& file : stateFiles()) {
    for (const auto& c : cases) {
      if (c.name == "read-only folder" && ::geteuid() == 0) continue;  // root writes there anyway
      testenv::Sandbox sb;
      testenv::WriteFile(file.path(), "{}");
      c.spoil(file.path());
      EXPECT_FALSE(file.save().has_value()) << file.name << " / " << c.name;
      ::chmod(platform::fsx::Dir(file.path()).c_str(), 0755);
      EXPECT_EQ(testenv::ReadFile(file.path()), "{}") << file.name << " / " << c.name;
    }
  }
}
