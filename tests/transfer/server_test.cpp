/*
 * Checks the transfer Server's folder and size settings, session resolution, the cleanup of old
 * transfer files, and the loading of the ZIP library. Settings are resolved from fields and
 * environment variables at each call. The tests change the environment through ScopedEnv, which
 * restores it at scope end, and read the result again on the same Server. Cleanup takes the
 * current time as an argument, so touch can set file ages exactly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/testenv.h"
#include "transfer/store.h"
#include "transfer/transfer.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

TEST(TransferSettings, FoldersFollowTheEnvironmentAtEveryUse) {
  testenv::ScopedEnv env;
  env.Set("ZOR_TERMINAL_TRANSFER_DIR", std::nullopt);
  env.Set("ZOR_WEB_TERMINAL_TARGET_DIR", std::nullopt);
  env.Set("HOME", std::nullopt);
  env.Set("TMPDIR", std::nullopt);
  transfer::Server s = transfer::NewServer();
  // With no variables set, both folders fall back to fixed paths under /tmp.
  EXPECT_EQ(s.baseDir(), "/tmp/claude-code/terminal-transfers");
  EXPECT_EQ(s.targetDir().path, "/tmp/claude-code/web-terminal-targets");
  env.Set("TMPDIR", "/var/tmp//x/");
  // Repeated and trailing slashes in TMPDIR are collapsed. HOME then takes over, the transfer-dir
  // variable takes over from HOME, and the BaseDir field takes over from everything. The variable
  // is used exactly as given.
  EXPECT_EQ(s.baseDir(), "/var/tmp/x/claude-code/terminal-transfers");
  env.Set("HOME", "/home/u");
  EXPECT_EQ(s.baseDir(), "/home/u/.config/claude-code/terminal-transfers");
  env.Set("ZOR_TERMINAL_TRANSFER_DIR", "rel//dir/");
  EXPECT_EQ(s.baseDir(), "rel//dir/");
  s.BaseDir = "/fixed";
  EXPECT_EQ(s.baseDir(), "/fixed");
  env.Set("ZOR_TERMINAL_TRANSFER_MAX_MB", "+5");
  // The variable counts mebibytes, so 5 << 20 = 5242880 bytes. The MaxUpload field is in bytes and
  // wins over the variable.
  EXPECT_EQ(s.maxUpload(), 5242880);
  s.MaxUpload = 10;
  EXPECT_EQ(s.maxUpload(), 10);
  EXPECT_EQ(s.cleanupEvery(), hours(24));
}

// The target files are read as shared (their folder checked private) exactly
// where the writer falls back to the temporary folder: with no home folder
// and no folder given by the field or the variable.
TEST(TransferSettings, TargetFolderIsSharedOnlyWhereItFellBackToTheTemporaryFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> home, variable;
    std::string field;
    std::string path;
    bool shared;
  };
  const Case cases[] = {
      {"no home", std::nullopt, std::nullopt, "", "/tmp/claude-code/web-terminal-targets", true},
      {"empty home", "", std::nullopt, "", "/tmp/claude-code/web-terminal-targets", true},
      {"home", "/home/u", std::nullopt, "", "/home/u/.config/claude-code/web-terminal-targets", false},
      {"variable, no home", std::nullopt, "/srv/targets", "", "/srv/targets", false},
      {"field, no home", std::nullopt, std::nullopt, "/fixed", "/fixed", false},
  };
  // A fresh ScopedEnv for each case restores the environment at the end of every iteration. An
  // empty HOME counts as no home.
  for (const auto& c : cases) {
    testenv::ScopedEnv env;
    env.Set("HOME", c.home);
    env.Set("ZOR_WEB_TERMINAL_TARGET_DIR", c.variable);
    env.Set("TMPDIR", std::nullopt);
    transfer::Server s;
    s.TargetDir = c.field;
    const auto dir = s.targetDir();
    EXPECT_EQ(dir.path, c.path) << c.name;
    EXPECT_EQ(dir.shared, c.shared) << c.name;
  }
}

TEST(TransferSessions, TargetFileWinsOnlyForAnotherLiveSession) {
  testenv::TempDir dir;
  std::set<std::string> live;
  transfer::Server s;
  s.TargetDir = dir.path();
  s.SessionExists = [&](const std::string& name) { return live.contains(name); };
  struct Case {
    const char* name;
    std::optional<std::string> target;  // content of the target file of "abc"
    std::set<std::string> live;
    std::string want;  // session, or the error text
  } cases[] = {
      {"no file, web session live", std::nullopt, {"web-abc"}, "web-abc"},
      {"no file, nothing live", std::nullopt, {}, "terminal session not found"},
      {"padded name of a live session", "  shop-main \n", {"shop-main", "web-abc"}, "shop-main"},
      {"stale target", "gone\n", {"web-abc"}, "web-abc"},
      {"name with a space", "shop main\n", {"shop", "web-abc"}, "web-abc"},
      {"names the default session", "web-abc\n", {"web-abc"}, "web-abc"},
      {"stale target, nothing live", "gone\n", {}, "terminal session not found"},
  };
  // The default session is web- followed by the id. A target file named after the id, trimmed of
  // whitespace, wins only when it names another live session. A stale name, or one with a space,
  // falls back to the default, and the lookup fails if the default is not live either.
  for (const auto& c : cases) {
    // Clears the previous case's target file, and a missing file is fine here.
    std::remove((dir / "abc").c_str());
    if (c.target) testenv::WriteFile(dir / "abc", *c.target, 0600);
    live = c.live;
    auto got = s.resolveSession("abc");
    EXPECT_EQ(got ? *got : got.error().message, c.want) << c.name;
  }
  // Ids that are empty, longer than 64 characters, or hold dots, spaces or non-ASCII are refused.
  // A 64-character id passes.
  for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'a'), "a.b", "é", "a b"}) {
    auto got = s.resolveSession(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message, "invalid terminal id");
  }
  live = {"web-" + std::string(64, 'a')};
  EXPECT_TRUE(s.resolveSession(std::string(64, 'a')));
}

// Writes a small file and backdates its modification time, converting the system time to the file
// clock.
void touch(const std::string& path, system_clock::time_point t) {
  testenv::WriteFile(path, "x", 0600);
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(t));
}

TEST(TransferCleanup, RemovesOldFilesOnlyInInboxAndOutbox) {
  testenv::TempDir dir;
  const std::string base = dir / "base";
  ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
  transfer::Server s;
  s.BaseDir = base;
  s.CleanupMaxAge = hours(24);
  const auto now = time_point_cast<system_clock::duration>(sys_days{year{2026} / 6 / 15} + hours(12));
  touch(base + "/web-a/inbox/old", now - hours(25));
  touch(base + "/web-a/inbox/at-cutoff", now - hours(24));
  touch(base + "/web-a/inbox/new", now - hours(1));
  touch(base + "/web-a/outbox/sub/old", now - hours(25));
  touch(base + "/web-a/notes", now - hours(25));
  touch(base + "/web-a/.kvx-0011.part", now - hours(25));
  touch(base + "/bad.name/inbox/old", now - hours(25));
  touch(dir / "outside/old", now - hours(25));
  fs::create_symlink(dir / "outside/old", base + "/web-a/inbox/link");
  fs::create_symlink(dir / "outside", base + "/web-b");
  // Only files strictly older than now minus 24 hours go, so at-cutoff stays. Removal reaches
  // nested inbox and outbox folders but keeps the folders themselves, and it also removes the part
  // file at the top of the session folder. Other top-level files, folders not named like sessions,
  // and targets reached through symbolic links all stay.
  ASSERT_TRUE(s.cleanupOldTransfersAt(now));

  EXPECT_FALSE(testenv::Exists(base + "/web-a/inbox/old"));
  EXPECT_FALSE(testenv::Exists(base + "/web-a/outbox/sub/old"));
  EXPECT_FALSE(testenv::Exists(base + "/web-a/.kvx-0011.part"));
  EXPECT_TRUE(testenv::Exists(base + "/web-a/inbox/at-cutoff"));
  EXPECT_TRUE(testenv::Exists(base + "/web-a/inbox/new"));
  EXPECT_TRUE(fs::is_directory(base + "/web-a/outbox/sub"));
  EXPECT_TRUE(fs::is_symlink(base + "/web-a/inbox/link"));
  EXPECT_TRUE(testenv::Exists(base + "/web-a/notes"));
  EXPECT_TRUE(testenv::Exists(base + "/bad.name/inbox/old"));
  EXPECT_TRUE(testenv::Exists(dir / "outside/old"));
}

TEST(TransferCleanup, RefusesDangerousBaseFolders) {
  testenv::TempDir dir;
  testenv::ScopedEnv env("HOME", dir.path());
  const auto now = system_clock::now();
  touch(dir / "inbox-like/web-a/inbox/old", now - hours(24 * 30));
  transfer::Server s;
  for (const std::string& base : std::vector<std::string>{"/", dir.path(), dir.path() + "/"}) {
    s.BaseDir = base;
    // The root folder and the home folder are refused, with or without a trailing slash.
    EXPECT_FALSE(s.cleanupOldTransfersAt(now)) << base;
  }
  // A folder others can write into is not the service's own.
  ASSERT_EQ(::chmod((dir / "inbox-like").c_str(), 0777), 0);
  s.BaseDir = dir / "inbox-like";
  EXPECT_FALSE(s.cleanupOldTransfersAt(now));
  EXPECT_TRUE(testenv::Exists(dir / "inbox-like/web-a/inbox/old"));
  s.BaseDir = dir / "missing";
  // A base folder that does not exist is no error, because there is nothing to clean.
  EXPECT_TRUE(s.cleanupOldTransfersAt(now));
}

}  // namespace

TEST(TransferZip, AMissingOrWrongLibraryIsAnErrorNotACrash) {
  ASSERT_TRUE(transfer::store::LoadZip());
  struct Case {
    const char* soname;
    std::string says;
  };
  for (const Case& c : {Case{"libkvx-no-such-zip.so.4", "cannot load the ZIP library: libkvx-no-such-zip.so.4"},
                        Case{"libz.so.1", "cannot load the ZIP library: libz.so.1 has no zip_open"}}) {
    // A library that cannot be loaded, or that loads without a zip_open symbol, comes back as an
    // error whose message names the library.
    auto loaded = transfer::store::TryZipLibrary(c.soname);
    ASSERT_FALSE(loaded) << c.soname;
    EXPECT_TRUE(loaded.error().message.starts_with(c.says)) << loaded.error().message;
  }
}
