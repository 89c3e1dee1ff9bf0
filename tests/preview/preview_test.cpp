/*
 * Tests the preview sites: EnsurePreview turns a project and branch into a subdomain, takes a port
 * from the shared previews file, writes a site file for the reverse proxy and reloads it, while
 * RemovePreview and StopPreview take a site back. Every fixture test runs in a Sandbox with a fake
 * sudo, so reloads and privileged writes are logged instead of run. Reloads can still be running
 * when a call returns, which is why tests call waitReloads before reading sudo's calls. The
 * previews file on disk is the state launchers share; tests change it with UpdatePreviews and
 * SavePreviews to act as another launcher or to break it.
 */
#include "preview/preview.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "support/testenv.h"

namespace {

using testenv::FakeBin;

// A sudo that records its arguments (and what tee receives) without running
// anything. A file "fail-<program>" in the fake's folder makes the calls of
// that program print the file's content and fail.
class FakeSudo {
 public:
  // The script appends each argument as an "arg:" line plus a "---" line to sudo.calls; without
  // "-n" it fails with a password message, like a sudo that cannot prompt; with it, it drops the
  // flag, saves tee's stdin, fails with the content of fail-<program> when that file exists, and
  // runs rm -rf on "$3" (the path in "rm -f path") only after RemoveForReal.
  FakeSudo() {
    const std::string d = bin_.dir();
    bin_.AddScript("sudo",
                   "{\n"
                   "  for a in \"$@\"; do printf 'arg: %s\\n' \"$a\"; done\n"
                   "  echo ---\n"
                   "} >> '" +
                       d +
                       "/sudo.calls'\n"
                       "[ \"$1\" = \"-n\" ] || { echo 'sudo: a password is required' >&2; exit 1; }\n"
                       "shift\n"
                       "if [ \"$1\" = tee ]; then cat > '" +
                       d +
                       "/tee.stdin'; fi\n"
                       "if [ -f '" +
                       d + "/fail-'\"$1\" ]; then cat '" + d +
                       "/fail-'\"$1\"; exit 1; fi\n"
                       "if [ \"$1\" = rm ] && [ -f '" +
                       d +
                       "/rm-for-real' ]; then rm -rf \"$3\"; fi\n"
                       "exit 0\n");
  }
  // From now on `sudo rm -f` removes what the launcher could not, as root's does.
  void RemoveForReal() { testenv::WriteFile(bin_.dir() + "/rm-for-real", ""); }
  // The content is printed on the fake's stdout and the call exits 1, so the launcher gets it as
  // the error text, as in the failed tee case.
  void FailOn(const std::string& program, const std::string& output) {
    testenv::WriteFile(bin_.dir() + "/fail-" + program, output);
  }
  // The result is ignored: there may be no fail file to remove.
  void Succeed(const std::string& program) { (void)platform::fsx::RemoveFile(bin_.dir() + "/fail-" + program); }
  // One entry per sudo call, in call order, with "-n" as first argument.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : bin_.Calls("sudo")) out.push_back(c.args);
    return out;
  }
  std::string TeeInput() const { return testenv::ReadFile(bin_.dir() + "/tee.stdin"); }

 private:
  FakeBin bin_;
};

class PreviewTest : public ::testing::Test {
 protected:
  // TearDown runs before the members are destroyed, so no reload still running can outlive this
  // test's sandbox and fake sudo.
  void TearDown() override { preview::waitReloads(); }

  // On a load failure the test is marked failed and an empty Config lets it run on.
  config::Config load() {
    auto c = config::Load();
    EXPECT_TRUE(c);
    return c ? *c : config::Config{};
  }
  std::string caddyfile() const { return sandbox_.path("etc/caddy/Caddyfile"); }
  // The sudo arguments of one proxy reload, with the sandbox's Caddyfile.
  std::vector<std::string> reloadCall() const { return {"-n", "caddy", "reload", "--config", caddyfile()}; }

  testenv::Sandbox sandbox_;
  FakeSudo sudo_;
};

TEST(BuildSubdomain, MapsEverythingOutsideLettersDigitsAndHyphenToOneHyphen) {
  struct Case {
    std::string project, branch, want;
  };
  // 40 bytes so that a branch of 21 or more characters reaches the 63-byte label limit.
  const std::string longProject(40, 'p');
  const Case cases[] = {
      {"App", "Vasco/Login", "app-vasco-login"},
      {"my.app", "feat_x", "my-app-feat-x"},
      {"My App", "Fix  été_2", "my-app-fix-t-2"},
      // Runs collapse and no "-" is left at either end: a host label may not start or end with one.
      {"--app..", "--x//", "app-x"},
      {"app", "x {\n}\";import /etc", "app-x-import-etc"},
      {"..", "__/", ""},
      // 40 + 1 + 21 = 62 bytes once the trailing "-" is gone.
      {longProject, std::string(21, 'b') + "/", longProject + "-" + std::string(21, 'b')},
      // Longer than 63 bytes: first 63 bytes, then trailing "-" removed.
      {longProject, std::string(21, 'b') + "//more", longProject + "-" + std::string(21, 'b')},
      {longProject, std::string(30, 'c'), longProject + "-" + std::string(22, 'c')},
  };
  // Worked cases: "My App" and "Fix  été_2" turn the space, double space, each "é" and "_" into
  // hyphens that collapse to one, giving "my-app-fix-t-2"; the last case is 40 + 1 + 30 = 71
  // bytes, cut to 63, which leaves 22 "c".
  for (const auto& c : cases) EXPECT_EQ(preview::buildSubdomain(c.project, c.branch), c.want) << c.branch;
}

// Without a record the address comes from buildSubdomain and ZOR_PREVIEW_DOMAIN with port 0; a
// record for the same project and branch wins with its own subdomain and port, whichever user made
// it.
TEST(AddressOf, AnyDevelopersRecordElseTheAddressItsSiteWouldHave) {
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", "dev.example.org");
  config::PreviewsFile previews;
  EXPECT_EQ(preview::AddressOf(previews, "My.Shop", "dev1/Login_page"),
            std::make_pair(std::string("https://my-shop-dev1-login-page.dev.example.org"), int64_t{0}));
  previews.previews = {
      {.subdomain = "old-name", .port = 3004, .project = "My.Shop", .branch = "dev1/Login_page", .user = "dev2"}};
  EXPECT_EQ(preview::AddressOf(previews, "My.Shop", "dev1/Login_page"),
            std::make_pair(std::string("https://old-name.dev.example.org"), int64_t{3004}));
}

TEST(ValidSubdomain, OnlyLowerCaseLettersDigitsAndHyphens) {
  // Only lowercase letters, digits and hyphens pass; empty, upper case, dots, underscores,
  // slashes, spaces, non-ASCII and newlines are refused.
  for (const char* ok : {"app-vasco-login", "a", "0-9"}) EXPECT_TRUE(preview::validSubdomain(ok)) << ok;
  for (const char* bad : {"", "my.app-x", "a_b", "a/b", "../x", "App", "a b", "é", "x\n{"}) {
    EXPECT_FALSE(preview::validSubdomain(bad)) << bad;
  }
}

TEST_F(PreviewTest, SiteFileContentIsExact) {
  sandbox_.env().Set("ZOR_PREVIEW_DOMAIN", "preview.example.com");
  // The site answers robots.txt itself, marks every response noindex and proxies everything else
  // to localhost on the site's port.
  EXPECT_EQ(preview::siteContent("app-vasco-login", 3001),
            "app-vasco-login.preview.example.com {\n"
            "    header X-Robots-Tag \"noindex, nofollow\"\n"
            "    @robots path /robots.txt\n"
            "    handle @robots {\n"
            "        respond \"User-agent: *\\nDisallow: /\" 200\n"
            "    }\n"
            "    reverse_proxy localhost:3001\n"
            "}\n");
  // Both paths lie under the sandbox, so no test touches the system's proxy folder.
  EXPECT_EQ(preview::sitePath("app-x"), sandbox_.path("etc/caddy/previews/app-x.caddy"));
  EXPECT_EQ(preview::caddyfilePath(), caddyfile());
}

TEST_F(PreviewTest, NewSiteTakesTheNextPortWritesTheFileAndReloads) {
  auto cfg = load();
  // The first site in an empty sandbox gets port 3001 and next_port moves to 3002, both on disk
  // and in the cfg passed in.
  auto site = preview::EnsurePreview(cfg, "App", "Vasco/Login", "vasco");
  ASSERT_TRUE(site) << site.error().message;
  EXPECT_EQ(site->subdomain, "app-vasco-login");
  EXPECT_EQ(site->port, 3001);
  EXPECT_TRUE(site->created);

  std::string path = preview::sitePath("app-vasco-login");
  EXPECT_EQ(testenv::ReadFile(path), preview::siteContent("app-vasco-login", 3001));

  auto disk = config::LoadPreviews();
  EXPECT_EQ(disk.next_port, 3002);
  ASSERT_EQ(disk.previews.size(), 1u);
  const auto& rec = disk.previews[0];
  EXPECT_EQ(rec.subdomain, "app-vasco-login");
  EXPECT_EQ(rec.port, 3001);
  EXPECT_EQ(rec.project, "App");
  EXPECT_EQ(rec.branch, "Vasco/Login");
  EXPECT_EQ(rec.user, "vasco");
  EXPECT_EQ(rec.framework, "");
  EXPECT_EQ(rec.pid, 0);
  EXPECT_EQ(cfg.Previews.next_port, 3002);
  EXPECT_EQ(cfg.Previews.previews.size(), 1u);

  preview::waitReloads();
  // Exactly one sudo call, the reload: the site file was written without sudo.
  EXPECT_EQ(sudo_.Calls(), (std::vector<std::vector<std::string>>{reloadCall()}));
}

TEST_F(PreviewTest, ExistingSiteIsReturnedWithoutWritingOrReloading) {
  auto cfg = load();
  // The site file is removed afterwards, so a second call that wrote anything would make it
  // reappear.
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "feat", "vasco"));
  preview::waitReloads();
  std::string path = preview::sitePath("app-feat");
  platform::fsx::RemoveAll(path);
  std::string before = testenv::ReadFile(config::PreviewsPath());

  auto other = load();
  // Another user with a freshly loaded config still finds the record by project and branch: same
  // port, created false.
  auto again = preview::EnsurePreview(other, "app", "feat", "selim");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->port, 3001);
  EXPECT_FALSE(again->created);
  EXPECT_FALSE(testenv::Exists(path));
  EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), before);
  preview::waitReloads();
  // Still the single reload of the first call.
  EXPECT_EQ(sudo_.Calls().size(), 1u);
}

TEST_F(PreviewTest, PortComesFromTheFileNotFromAStaleConfig) {
  auto stale = load();
  // Another launcher creates a site after this one loaded its configuration.
  ASSERT_TRUE(config::UpdatePreviews([](config::PreviewsFile& f) {
    config::Preview p;
    p.subdomain = "other-main";
    p.port = 3001;
    f.previews.push_back(p);
    f.previews_null = false;
    f.next_port = 3002;
  }));
  // The port comes from the file's next_port, 3002, not the 3001 that stale would give; afterwards
  // stale holds both records.
  auto site = preview::EnsurePreview(stale, "app", "main", "vasco");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->port, 3002);
  auto disk = config::LoadPreviews();
  ASSERT_EQ(disk.previews.size(), 2u);
  EXPECT_EQ(disk.previews[0].subdomain, "other-main");
  EXPECT_EQ(disk.next_port, 3003);
  EXPECT_EQ(stale.Previews.previews.size(), 2u);
}

TEST_F(PreviewTest, ConcurrentLaunchersGetDistinctPorts) {
  constexpr int kLaunchers = 6;
  std::vector<int64_t> ports(kLaunchers);
  {
    // Each jthread joins at the end of this block, so every launcher has finished before the ports
    // are checked.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kLaunchers; ++i) {
      threads.emplace_back([&, i] {
        config::Config cfg;  // every launcher starts from the same empty view
        auto site = preview::EnsurePreview(cfg, "app", "b" + std::to_string(i), "u");
        ports[static_cast<size_t>(i)] = site ? site->port : -1;
      });
    }
  }
  std::sort(ports.begin(), ports.end());
  // Sorted, the ports must be exactly 3001 to 3006: no two launchers got the same one and none was
  // skipped.
  for (int i = 0; i < kLaunchers; ++i) EXPECT_EQ(ports[static_cast<size_t>(i)], 3001 + i);
  auto disk = config::LoadPreviews();
  EXPECT_EQ(disk.previews.size(), static_cast<size_t>(kLaunchers));
  EXPECT_EQ(disk.next_port, 3001 + kLaunchers);
}

TEST_F(PreviewTest, FailedReloadRemovesTheSiteAgainButKeepsTheRecord) {
  // Every caddy call through sudo now prints this error and fails.
  sudo_.FailOn("caddy", "Error: adapting config\n");
  auto cfg = load();
  auto site = preview::EnsurePreview(cfg, "app", "broken", "vasco");
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->created);
  preview::waitReloads();

  std::string path = preview::sitePath("app-broken");
  EXPECT_FALSE(testenv::Exists(path));
  // The launcher removed the file itself: sudo only reloads.
  EXPECT_EQ(sudo_.Calls(), (std::vector<std::vector<std::string>>{reloadCall(), reloadCall()}));
  auto disk = config::LoadPreviews();
  ASSERT_EQ(disk.previews.size(), 1u);
  // The port stays taken: the record is kept and next_port is 3002, so a later site cannot be
  // handed 3001.
  EXPECT_EQ(disk.next_port, 3002);

  // Later launches find the record and write nothing.
  auto again = preview::EnsurePreview(cfg, "app", "broken", "vasco");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_FALSE(testenv::Exists(path));
}

// A site whose record cannot be saved would be announced while its port is
// handed out again: the site file goes and the error comes back.
TEST_F(PreviewTest, ASiteWhoseRecordCannotBeSavedIsTakenBackAndReported) {
  // Enough records that the new previews.json is far larger than a site file,
  // and a file size limit between the two (it holds for root too).
  ASSERT_TRUE(config::UpdatePreviews([](config::PreviewsFile& f) {
    for (int i = 0; i < 60; ++i) {
      config::Preview p;
      p.subdomain = "other-" + std::to_string(i);
      p.port = 3001 + i;
      p.project = "other";
      p.branch = "b" + std::to_string(i);
      p.user = "u";
      f.previews.push_back(p);
    }
    f.previews_null = false;
    f.next_port = 3061;
  }));
  const std::string before = testenv::ReadFile(config::PreviewsPath());
  // Over 8192 bytes, twice the 4096-byte limit set below, so rewriting previews.json fails while a
  // site file still fits.
  ASSERT_GT(before.size(), 8192u);
  auto cfg = load();

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with it ignored
  // the write fails with an error instead.
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto site = preview::EnsurePreview(cfg, "app", "feat", "vasco");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);

  // The save failed after the site file was written: the file is gone again, previews.json is
  // unchanged, cfg keeps next_port 3061 and the error starts with "previews: ".
  ASSERT_FALSE(site);
  EXPECT_TRUE(site.error().message.starts_with("previews: ")) << site.error().message;
  EXPECT_FALSE(testenv::Exists(preview::sitePath("app-feat")));
  EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), before);
  EXPECT_EQ(cfg.Previews.next_port, 3061);
  preview::waitReloads();
  // No reload and no sudo at all.
  EXPECT_TRUE(sudo_.Calls().empty());
}

class UnwritableSiteFolder : public PreviewTest {
 protected:
  // A file where the proxy's folder should be: neither the folder nor the
  // site file can be created directly, as for a folder owned by root.
  void SetUp() override { testenv::WriteFile(sandbox_.path("etc/caddy"), "not a folder"); }
};

// The order is sudo mkdir -p of the folder, sudo tee of the site file with its content on stdin,
// then the reload.
TEST_F(UnwritableSiteFolder, FallsBackToSudo) {
  auto cfg = load();
  auto site = preview::EnsurePreview(cfg, "app", "feat", "vasco");
  ASSERT_TRUE(site) << site.error().message;
  EXPECT_TRUE(site->created);
  preview::waitReloads();
  std::string dir = config::CaddyPreviewsDir();
  std::string path = preview::sitePath("app-feat");
  EXPECT_EQ(sudo_.Calls(),
            (std::vector<std::vector<std::string>>{{"-n", "mkdir", "-p", dir}, {"-n", "tee", path}, reloadCall()}));
  EXPECT_EQ(sudo_.TeeInput(), preview::siteContent("app-feat", 3001));
  EXPECT_EQ(config::LoadPreviews().next_port, 3002);
}

TEST_F(UnwritableSiteFolder, FailedSudoTeeIsReportedAndRecordsNothing) {
  // next_port 3007 makes any change to the saved file show.
  ASSERT_TRUE(config::SavePreviews(config::PreviewsFile{.previews = {}, .previews_null = true, .next_port = 3007}));
  std::string before = testenv::ReadFile(config::PreviewsPath());
  sudo_.FailOn("tee", "tee: /etc/caddy/previews/app-feat.caddy: Permission denied\n");

  auto cfg = load();
  auto site = preview::EnsurePreview(cfg, "app", "feat", "vasco");
  ASSERT_FALSE(site);
  // The message is "write caddy config: " followed by tee's own output.
  EXPECT_EQ(site.error().message, "write caddy config: tee: /etc/caddy/previews/app-feat.caddy: Permission denied\n");
  EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), before);
  preview::waitReloads();
  // call[1] is the program after "-n": no reload ran after the failed write.
  for (const auto& call : sudo_.Calls()) EXPECT_NE(call[1], "caddy");
}

TEST_F(PreviewTest, NamesWithDotsUnderscoresOrSpacesGetASite) {
  auto cfg = load();
  auto site = preview::EnsurePreview(cfg, "my.app", "feat_x y", "vasco");
  ASSERT_TRUE(site) << site.error().message;
  EXPECT_TRUE(site->created);
  // The subdomain maps dots, underscores and spaces to hyphens, while the record keeps project and
  // branch exactly as given.
  EXPECT_EQ(site->subdomain, "my-app-feat-x-y");
  EXPECT_EQ(testenv::ReadFile(preview::sitePath("my-app-feat-x-y")), preview::siteContent("my-app-feat-x-y", 3001));
  auto disk = config::LoadPreviews();
  ASSERT_EQ(disk.previews.size(), 1u);
  EXPECT_EQ(disk.previews[0].project, "my.app");
  EXPECT_EQ(disk.previews[0].branch, "feat_x y");
}

TEST_F(PreviewTest, NameWithoutLetterOrDigitOrBadPortIsRefusedBeforeAnythingIsWritten) {
  auto cfg = load();
  // ".." and "__" leave an empty subdomain, refused before the previews file is even created.
  auto empty = preview::EnsurePreview(cfg, "..", "__", "vasco");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "preview: le projet \"..\" et la branche \"__\" ne donnent aucun nom de site");
  EXPECT_FALSE(testenv::Exists(config::PreviewsPath()));

  // 70000 is above the highest TCP port, 65535, and -4 below zero: both are refused with the file
  // untouched.
  for (int64_t next : {70000, -4}) {
    ASSERT_TRUE(config::SavePreviews(config::PreviewsFile{.previews = {}, .previews_null = true, .next_port = next}));
    std::string before = testenv::ReadFile(config::PreviewsPath());
    auto site = preview::EnsurePreview(cfg, "app", "feat", "vasco");
    ASSERT_FALSE(site) << next;
    EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), before);
  }
  // No proxy folder created and no sudo call for any refused case.
  EXPECT_FALSE(testenv::Exists(config::CaddyPreviewsDir()));
  preview::waitReloads();
  EXPECT_TRUE(sudo_.Calls().empty());
}

TEST_F(PreviewTest, RemoveDeletesFileAndEveryRecordButKeepsNextPort) {
  auto cfg = load();
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "a", "vasco"));
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "b", "vasco"));
  preview::waitReloads();
  // A duplicate record of the same subdomain goes too.
  ASSERT_TRUE(config::UpdatePreviews([](config::PreviewsFile& f) { f.previews.push_back(f.previews[0]); }));
  size_t callsBefore = sudo_.Calls().size();

  std::string path = preview::sitePath("app-a");
  // Both records of app-a go, app-b keeps its file, and next_port stays 3003, so freed ports are
  // not reused.
  ASSERT_TRUE(preview::RemovePreview(cfg, "app-a"));
  EXPECT_FALSE(testenv::Exists(path));
  EXPECT_TRUE(testenv::Exists(preview::sitePath("app-b")));
  auto disk = config::LoadPreviews();
  ASSERT_EQ(disk.previews.size(), 1u);
  EXPECT_EQ(disk.previews[0].subdomain, "app-b");
  EXPECT_EQ(disk.next_port, 3003);
  EXPECT_EQ(cfg.Previews.previews.size(), 1u);

  auto calls = sudo_.Calls();
  // Only the calls made by the removal are compared.
  calls.erase(calls.begin(), calls.begin() + static_cast<long>(callsBefore));
  // Removed by the launcher itself; the proxy reloads as it does for a new site.
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{reloadCall()}));
}

// A stop whose record cannot be saved is no stop: the preview keeps its
// record and its site, and the caller hears why.
TEST_F(PreviewTest, ARemovalThatCannotSaveTheRecordsRemovesNothingAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void()> block;
  };
  // A folder at the lock file's path keeps the previews file from being locked.
  const std::string lock = config::PreviewsPath() + ".lock";
  const Case cases[] = {
      {"previews file locked away",
       [&] {
         platform::fsx::RemoveAll(lock);
         ASSERT_TRUE(platform::fsx::MkdirAll(lock, 0755));
       }},
      {"previews file unreadable", [&] { testenv::WriteFile(config::PreviewsPath(), "{\"previews\": 7}"); }},
  };
  for (const auto& c : cases) {
    auto cfg = load();
    ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "a", "vasco"));
    preview::waitReloads();
    const std::string before = testenv::ReadFile(config::PreviewsPath());
    c.block();
    // The file as the block left it, which the failed removal must not change.
    const std::string blocked = testenv::ReadFile(config::PreviewsPath());
    const size_t callsBefore = sudo_.Calls().size();

    auto removed = preview::RemovePreview(cfg, "app-a");
    ASSERT_FALSE(removed) << c.name;
    // rfind with position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(removed.error().message.rfind("l'aperçu \"app-a\" n'a pas été retiré: ", 0), 0u)
        << c.name << ": " << removed.error().message;
    EXPECT_EQ(cfg.Previews.previews.size(), 1u) << c.name;
    EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), blocked) << c.name;
    EXPECT_TRUE(testenv::Exists(preview::sitePath("app-a"))) << c.name;
    EXPECT_EQ(sudo_.Calls().size(), callsBefore) << c.name;
    // StopPreview fails for the same block.
    EXPECT_FALSE(preview::StopPreview("app-a")) << c.name;

    // Unblocks and restores the file, and the removal then succeeds, so the next case starts
    // without app-a.
    platform::fsx::RemoveAll(lock);
    testenv::WriteFile(config::PreviewsPath(), before);
    ASSERT_TRUE(preview::RemovePreview(cfg, "app-a")) << c.name;
  }
}

TEST_F(PreviewTest, RemovingAnUnknownSubdomainStillCleansUpAndReloads) {
  auto cfg = load();
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "a", "vasco"));
  preview::waitReloads();
  size_t callsBefore = sudo_.Calls().size();
  // "ghost" has neither record nor file; the removal still succeeds with one reload and leaves the
  // other record.
  ASSERT_TRUE(preview::RemovePreview(cfg, "ghost"));
  auto calls = sudo_.Calls();
  calls.erase(calls.begin(), calls.begin() + static_cast<long>(callsBefore));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{reloadCall()}));
  EXPECT_EQ(config::LoadPreviews().previews.size(), 1u);
}

TEST_F(PreviewTest, RemoveNeverTouchesFilesOutsideTheSiteFolder) {
  testenv::WriteFile(sandbox_.path("etc/victim.caddy"), "keep");
  ASSERT_TRUE(config::UpdatePreviews([](config::PreviewsFile& f) {
    config::Preview p;
    // A recorded subdomain with ".." that would point the site path outside the previews folder.
    p.subdomain = "../../victim";
    f.previews.push_back(p);
    f.previews_null = false;
  }));
  auto cfg = load();
  // The record goes while the file outside stays, and sudo only reloads.
  ASSERT_TRUE(preview::RemovePreview(cfg, "../../victim"));
  EXPECT_TRUE(testenv::Exists(sandbox_.path("etc/victim.caddy")));
  EXPECT_TRUE(config::LoadPreviews().previews.empty());
  EXPECT_EQ(sudo_.Calls(), (std::vector<std::vector<std::string>>{reloadCall()}));
}

// sudo is for what the launcher's own rights cannot do: a site file it
// removes itself, or one already gone, is never handed to `sudo rm`.
TEST_F(PreviewTest, RemoveRunsSudoRmOnlyWhenTheLauncherCannotRemoveTheFile) {
  struct Case {
    std::string subdomain;
    // Sets up what sits at the site path before the removal.
    void (*prepare)(const std::string& path);
    bool sudoRemoves;
  };
  const std::vector<Case> cases = {
      {"app-removable", [](const std::string& path) { testenv::WriteFile(path, "site"); }, false},
      {"app-gone", [](const std::string&) {}, false},
      // A folder in the file's place cannot be unlinked, as a file the
      // launcher has no right to remove.
      {"app-stuck", [](const std::string& path) { testenv::WriteFile(path + "/inside", "x"); }, true},
  };
  ASSERT_TRUE(platform::fsx::MkdirAll(config::CaddyPreviewsDir(), 0755));
  // From here sudo's rm really removes, so the stuck case ends without its folder.
  sudo_.RemoveForReal();
  for (const auto& c : cases) {
    const std::string path = preview::sitePath(c.subdomain);
    c.prepare(path);
    auto cfg = load();
    const size_t before = sudo_.Calls().size();
    ASSERT_TRUE(preview::RemovePreview(cfg, c.subdomain));
    auto calls = sudo_.Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    std::vector<std::vector<std::string>> want;
    // Only the stuck case needs sudo rm -f, and it comes before the reload.
    if (c.sudoRemoves) want.push_back({"-n", "rm", "-f", path});
    want.push_back(reloadCall());
    EXPECT_EQ(calls, want) << c.subdomain;
  }
}

// A stop whose site file stays (not even `sudo -n rm -f` removes it) would
// leave the proxy routing the host while its port is handed out again: the
// record stays, nothing reloads, and the cause comes back for the page.
TEST_F(PreviewTest, AStopThatLeavesTheSiteFileKeepsTheRecordAndSaysWhy) {
  struct Case {
    const char* name;
    bool refuses;
    std::string cause;
  };
  const Case cases[] = {
      {"sudo refuses", true, "sudo -n rm -f: sudo: a password is required"},
      {"sudo leaves it", false, "sudo -n rm -f l'a laissé"},
  };
  for (const auto& c : cases) {
    // Each case has its own Sandbox and FakeSudo; the calls checked are those of this local fake.
    testenv::Sandbox box;
    FakeSudo sudo;
    auto cfg = load();
    ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "a", "vasco"));
    preview::waitReloads();
    const std::string path = preview::sitePath("app-a");
    // A folder in the file's place: neither the launcher nor sudo's rm -f removes it.
    ASSERT_TRUE(platform::fsx::RemoveFile(path));
    testenv::WriteFile(path + "/inside", "x");
    // When refusing, sudo fails with the password message; otherwise it exits 0 but the folder
    // stays, since RemoveForReal has not been called.
    if (c.refuses) sudo.FailOn("rm", "sudo: a password is required\n");
    const std::string before = testenv::ReadFile(config::PreviewsPath());

    auto removed = preview::RemovePreview(cfg, "app-a");
    ASSERT_FALSE(removed) << c.name;
    // The message starts with the site path and holds the cause; the rm is the last sudo call, so
    // no reload followed.
    EXPECT_EQ(removed.error().message.rfind("l'aperçu \"app-a\" n'a pas été retiré: son fichier de site " + path, 0),
              0u)
        << c.name << ": " << removed.error().message;
    EXPECT_NE(removed.error().message.find(c.cause), std::string::npos) << c.name << ": " << removed.error().message;
    EXPECT_EQ(testenv::ReadFile(config::PreviewsPath()), before) << c.name;
    EXPECT_EQ(cfg.Previews.previews.size(), 1u) << c.name;
    auto calls = sudo.Calls();
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"-n", "rm", "-f", path})) << c.name;  // no reload after it

    auto stopped = preview::StopPreview("app-a");
    ASSERT_FALSE(stopped) << c.name;
    EXPECT_NE(stopped.error().message.find(c.cause), std::string::npos) << c.name;
    ASSERT_EQ(config::LoadPreviews().previews.size(), 1u) << c.name;

    // Once sudo can remove it, the stop goes through.
    sudo.RemoveForReal();
    // With rm no longer failing and really removing, the retry removes the folder and the record.
    sudo.Succeed("rm");
    ASSERT_TRUE(preview::RemovePreview(cfg, "app-a")) << c.name;
    EXPECT_FALSE(testenv::Exists(path)) << c.name;
    EXPECT_TRUE(config::LoadPreviews().previews.empty()) << c.name;
  }
}

TEST_F(PreviewTest, CaddyAcceptsEveryGeneratedSiteFile) {
  auto caddy = platform::proc::LookPath("caddy");
  // Without caddy installed the test is skipped; otherwise the real proxy checks every generated
  // site file.
  if (!caddy) GTEST_SKIP() << "caddy is not installed";
  sandbox_.env().Set("ZOR_PREVIEW_DOMAIN", "preview.example.com");

  auto cfg = load();
  const std::pair<std::string, std::string> branches[] = {
      {"App", "Vasco/Login"},
      {"app", "x/"},
      {"web2", "fix-123"},
      {"my.app", "feat_x y"},
      {"app", "x {\n}\";import /etc"},
      {std::string(40, 'p'), std::string(40, 'q')},
  };
  for (const auto& [project, branch] : branches) {
    auto site = preview::EnsurePreview(cfg, project, branch, "vasco");
    ASSERT_TRUE(site) << site.error().message;
  }
  preview::waitReloads();
  // The Caddyfile imports every site file in the previews folder, so one adapt run checks them
  // all.
  testenv::WriteFile(caddyfile(), "import " + config::CaddyPreviewsDir() + "/*.caddy\n");

  platform::proc::Command c;
  // --validate also checks the adapted config, not only converts it; the combined output carries
  // the hosts and upstreams.
  c.argv = {*caddy, "adapt", "--config", caddyfile(), "--adapter", "caddyfile", "--validate"};
  c.combine_output = true;
  c.timeout = std::chrono::seconds(60);
  auto r = platform::proc::Run(c);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Success()) << r->out;
  for (const auto& host :
       {"app-vasco-login.preview.example.com", "app-x.preview.example.com", "web2-fix-123.preview.example.com",
        "my-app-feat-x-y.preview.example.com", "app-x-import-etc.preview.example.com"}) {
    EXPECT_NE(r->out.find(host), std::string::npos) << host;
  }
  // The six sites took ports 3001 to 3006; the last, with 40-byte names, must be proxied to 3006.
  EXPECT_NE(r->out.find("localhost:3006"), std::string::npos);
}

TEST_F(PreviewTest, StopKeepsRecordsOtherLaunchersAddedMeanwhile) {
  auto cfg = load();
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "a", "vasco"));
  ASSERT_TRUE(preview::EnsurePreview(cfg, "app", "b", "vasco"));
  preview::waitReloads();
  // Another developer's launcher adds a site after this screen was drawn.
  auto theirs = load();
  ASSERT_TRUE(preview::EnsurePreview(theirs, "shop", "main", "odile"));
  preview::waitReloads();

  // StopPreview reads the file itself, so its result holds the record another launcher added after
  // cfg was loaded, and only app-a's file goes.
  auto after = preview::StopPreview("app-a");
  ASSERT_TRUE(after);
  std::vector<std::string> subs;
  for (const auto& p : after->Previews.previews) subs.push_back(p.subdomain);
  EXPECT_EQ(subs, (std::vector<std::string>{"app-b", "shop-main"}));
  EXPECT_EQ(config::LoadPreviews().previews.size(), 2u);
  EXPECT_FALSE(testenv::Exists(preview::sitePath("app-a")));
  EXPECT_TRUE(testenv::Exists(preview::sitePath("shop-main")));
}

TEST_F(PreviewTest, StopHandsSudoOnlyASubdomainItCouldHaveMade) {
  // None of these names can come from buildSubdomain: each record is dropped, but sudo only
  // reloads and is never handed such a path.
  for (const std::string bad : {"App-A", "a.b", "a_b", "a b", "x/../y", "", "é"}) {
    ASSERT_TRUE(config::UpdatePreviews([&](config::PreviewsFile& f) {
      config::Preview p;
      p.subdomain = bad;
      f.previews.push_back(p);
      f.previews_null = false;
    }));
    size_t before = sudo_.Calls().size();
    ASSERT_TRUE(preview::StopPreview(bad));
    auto calls = sudo_.Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{reloadCall()})) << bad;
    EXPECT_TRUE(config::LoadPreviews().previews.empty()) << bad;
  }
}

// The address the launch, the context and the session loop announce is the
// one the site gets: the subdomain rule, lower case included.
TEST(PreviewAddress, DefaultOrAnyDevelopersRecord) {
  // The project is lowercased as in buildSubdomain, "Shop" becoming "shop"; RecordedAddress has no
  // value without a record, and a recorded subdomain, even another one, wins.
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", "dev.example.org");
  config::PreviewsFile previews;
  EXPECT_EQ(preview::AddressOf(previews, "Shop", "dev1/Login"),
            std::make_pair(std::string("https://shop-dev1-login.dev.example.org"), int64_t{0}));
  EXPECT_FALSE(preview::RecordedAddress(previews, "Shop", "dev1/Login").has_value());
  previews.previews = {
      {.subdomain = "shop-dev1-login2", .port = 3004, .project = "Shop", .branch = "dev1/Login", .user = "dev2"}};
  EXPECT_EQ(preview::AddressOf(previews, "Shop", "dev1/Login"),
            std::make_pair(std::string("https://shop-dev1-login2.dev.example.org"), int64_t{3004}));
}

}  // namespace
