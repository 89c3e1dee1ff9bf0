#include "automator/automator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "agent/context.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using platform::text::Contains;

config::Account odile() {
  config::Account a;
  a.name = "odile";
  a.git_name = "Odile Vautrin";
  a.nickname = "Ysolde";
  return a;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SanitizeName, TurnsTypedNamesIntoFolderNames) {
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"  Mon Projet_Data  ", "mon-projet-data"},
      {"--a__b--", "a-b"},
      {"a - b", "a-b"},
      {"a!b", "ab"},
      {"a-!-b", "a-b"},
      {"Équipe 42!", "quipe-42"},
      {"!?.", ""},
      {"", ""},
      {"../../etc", "etc"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // the Kelvin sign lower-cases to a plain k
      {"a\tb", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(automator::SanitizeName(c.typed), c.want) << c.typed;
}

class Workspaces : public ::testing::Test {
 protected:
  std::string dir(const std::string& name) { return config::AutomatorProjectDir(name); }
  void record(const std::string& folder, const std::string& json) {
    testenv::WriteFile(dir(folder) + "/.automator.json", json);
  }
  std::vector<std::string> listed() {
    auto l = automator::ListProjects();
    EXPECT_TRUE(l) << l.error().message;
    std::vector<std::string> out;
    if (l)
      for (const auto& p : *l) out.push_back(p.Name);
    return out;
  }
  testenv::Sandbox box_;
  testenv::ScopedEnv tz_{"TZ", "Europe/Paris"};
};

TEST_F(Workspaces, CreationWritesRecordScaffoldAndContextFiles) {
  auto made = automator::CreateProject("Mon Projet", "  Veille concurrentielle \n", odile());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->name, "mon-projet");
  const std::string folder = made->dir;
  EXPECT_EQ(folder, dir("mon-projet"));

  std::string rec = testenv::ReadFile(folder + "/.automator.json");
  EXPECT_EQ(modeOf(folder + "/.automator.json"), 0644u);
  EXPECT_FALSE(rec.ends_with("\n"));
  auto j = platform::json::Parse(rec);
  ASSERT_TRUE(j);
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "icon", "created_by", "created_at"}));
  EXPECT_EQ((*j)["name"], "mon-projet");
  EXPECT_EQ((*j)["description"], "Veille concurrentielle");
  EXPECT_EQ((*j)["icon"], "🤖");
  EXPECT_EQ((*j)["created_by"], "odile");
  std::string at = (*j)["created_at"];
  EXPECT_TRUE(at.ends_with("+01:00") || at.ends_with("+02:00")) << at;

  const std::pair<const char*, size_t> sizes[] = {{"files/README.md", 213},
                                                  {".claude/agents/exemple-subagent.md", 318},
                                                  {".claude/workflows/exemple-workflow.js", 659}};
  for (const auto& [rel, size] : sizes) {
    EXPECT_EQ(testenv::ReadFile(folder + "/" + rel).size(), size) << rel;
    EXPECT_EQ(modeOf(folder + "/" + rel), 0644u) << rel;
  }
  EXPECT_TRUE(Contains(testenv::ReadFile(folder + "/.claude/workflows/exemple-workflow.js"),
                       "// Lance-le en demandant : \"exécute le workflow exemple-workflow\".\n"));
  for (const char* f : {"/CLAUDE.md", "/AGENTS.md"}) {
    std::string ctx = testenv::ReadFile(folder + f);
    EXPECT_TRUE(ctx.starts_with("# mon-projet\n\n## Stack")) << f;
    EXPECT_TRUE(Contains(ctx, "## Environnement Korvel Automator\n")) << f;
  }
}

TEST_F(Workspaces, SecondCreationOfTheSameNameFails) {
  ASSERT_TRUE(automator::CreateProject("Mon Projet", "", odile()));
  auto err = automator::CreateProject("mon projet", "autre", odile());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "le workspace Automator \"mon-projet\" existe deja");
  EXPECT_EQ(testenv::ReadFile(dir("mon-projet") + "/.automator.json").find("autre"), std::string::npos);
}

TEST_F(Workspaces, EmptyNameIsRefusedWithoutAFolder) {
  auto err = automator::CreateProject("!!!", "", odile());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "nom de workspace invalide");
  EXPECT_FALSE(testenv::Exists(config::AutomatorDir()));
}

// Two developers creating the same workspace at the same moment: one record, one winner.
TEST_F(Workspaces, ConcurrentCreatorsCannotOverwriteEachOther) {
  constexpr int kCreators = 8;
  std::vector<std::thread> threads;
  std::vector<bool> ok(kCreators);
  for (int i = 0; i < kCreators; ++i) {
    threads.emplace_back([&, i] {
      config::Account a = odile();
      a.name = "user" + std::to_string(i);
      ok[i] = automator::CreateProject("Course", "", a).has_value();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(ok.begin(), ok.end(), true), 1);
  auto rec = platform::json::Parse(testenv::ReadFile(dir("course") + "/.automator.json"));
  ASSERT_TRUE(rec);
  int winner = static_cast<int>(std::find(ok.begin(), ok.end(), true) - ok.begin());
  EXPECT_EQ((*rec)["created_by"], "user" + std::to_string(winner));
  auto names = platform::fsx::ReadDir(dir("course"));
  ASSERT_TRUE(names);
  for (const auto& e : *names) EXPECT_FALSE(Contains(e.name, ".new.")) << e.name;
}

TEST_F(Workspaces, ExistingFolderKeepsItsFilesAndGetsWhatIsMissing) {
  testenv::WriteFile(dir("veille") + "/files/README.md", "mes notes\n");
  ASSERT_TRUE(automator::CreateProject("Veille", "", odile()));
  EXPECT_EQ(testenv::ReadFile(dir("veille") + "/files/README.md"), "mes notes\n");
  EXPECT_TRUE(testenv::Exists(dir("veille") + "/.claude/agents/exemple-subagent.md"));
  EXPECT_TRUE(testenv::Exists(dir("veille") + "/.automator.json"));
}

TEST_F(Workspaces, ScaffoldOnACompleteWorkspaceWritesNothing) {
  ASSERT_TRUE(automator::EnsureScaffold("w"));
  std::string readme = dir("w") + "/files/README.md";
  testenv::WriteFile(readme, "edited\n");
  struct stat before {};
  ::stat(readme.c_str(), &before);
  ASSERT_TRUE(automator::EnsureScaffold("w"));
  struct stat after {};
  ::stat(readme.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(testenv::ReadFile(readme), "edited\n");
}

TEST_F(Workspaces, NamesThatLeaveTheFolderAreRefused) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "-rf"}) {
    EXPECT_FALSE(automator::EnsureScaffold(bad)) << bad;
    EXPECT_FALSE(automator::readMeta(bad)) << bad;
    EXPECT_FALSE(automator::writeMeta(automator::Project{.Name = bad})) << bad;
    EXPECT_FALSE(automator::Exists(bad)) << bad;
  }
  auto r = automator::EnsureScaffold("../escape");
  EXPECT_EQ(r.error().message, "nom de workspace invalide : \"../escape\"");
  EXPECT_FALSE(testenv::Exists(box_.path("opt/escape")));
}

TEST_F(Workspaces, ListingOrderAndNames) {
  record("alpha", R"({"name":"alpha","created_at":"2026-03-05T14:07:09.5+01:00"})");
  record("beta", R"({"name":"","created_at":"2026-03-05T14:07:09.25+01:00"})");
  record("gamma", R"({"name":"Gamma Renamed","created_at":"2026-03-05T13:07:09.5Z"})");
  record("delta", R"({"name":"delta","extra":{"x":1}})");
  record("epsilon", R"({"name":"../../etc","created_at":"2026-01-01T00:00:00Z"})");
  record("broken", "{not json");
  record("badtime", R"({"created_at":"yesterday"})");
  record(".cache", R"({"name":"cache"})");
  testenv::WriteFile(config::AutomatorDir() + "/plain.txt", "x");
  ASSERT_TRUE(platform::fsx::MkdirAll(dir("norecord"), 0755));
  // alpha and gamma are the same instant; they keep folder order.
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "Gamma Renamed", "beta", "epsilon", "delta"}));
}

// Anyone may plant a record in the shared root: it never blocks the list,
// never fills memory, and the list says which record it could not read.
TEST_F(Workspaces, PlantedRecordsAreLeftOutWithTheirReason) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& meta)> plant;
    std::string_view why;
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const std::string& meta) { ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0); }, "pas un fichier ordinaire"},
      {"link to /dev/zero", [](const std::string& meta) { ASSERT_EQ(::symlink("/dev/zero", meta.c_str()), 0); },
       "lien symbolique refusé"},
      {"link to a valid record",
       [this](const std::string& meta) {
         ASSERT_EQ(::symlink((dir("good") + "/.automator.json").c_str(), meta.c_str()), 0);
       },
       "lien symbolique refusé"},
      {"record past 1 MiB",
       [](const std::string& meta) {
         testenv::WriteFile(meta, R"({"name":"x","description":")" + std::string(1 << 20, 'a') + "\"}");
       },
       "trop gros"},
      {"folder in its place", [](const std::string& meta) { ASSERT_TRUE(platform::fsx::MkdirAll(meta, 0755)); },
       "pas un fichier ordinaire"},
      {"not a record", [](const std::string& meta) { testenv::WriteFile(meta, R"({"name": 4})"); }, "name"},
  };
  for (const auto& c : cases) {
    testenv::Sandbox box;
    record("good", R"({"name":"good","created_at":"2026-03-05T10:00:00Z"})");
    ASSERT_TRUE(platform::fsx::MkdirAll(dir("planted"), 0755));
    ASSERT_TRUE(platform::fsx::MkdirAll(dir("norecord"), 0755));
    const std::string meta = dir("planted") + "/.automator.json";
    c.plant(meta);
    std::vector<std::string> unreadable;
    auto rows = automator::ListWorkspaces(config::Config{}, &unreadable);
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().message;
    ASSERT_EQ(rows->size(), 1u) << c.name;
    EXPECT_EQ((*rows)[0].name, "good") << c.name;
    ASSERT_EQ(unreadable.size(), 1u) << c.name;
    EXPECT_TRUE(Contains(unreadable[0], meta)) << c.name << ": " << unreadable[0];
    EXPECT_TRUE(Contains(unreadable[0], c.why)) << c.name << ": " << unreadable[0];
  }
}

// A big root is read by a few threads, each its own range of folders: the
// list and the reasons keep folder-name order across the ranges, records of
// one instant included, and planted records in any range are refused.
TEST_F(Workspaces, ABigRootListsInOrderWhateverRangeAFolderFallsIn) {
  constexpr int kFolders = 2100;  // two ranges where two cores or more
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = fmt::format("w{:04}", i);
    // Three instants, newest for the highest tens; the rest the same instant.
    const int at = i % 3 == 0 ? i / 10 % 3 : 0;
    record(name,
           fmt::format(R"({{"name":"{}","created_by":"u{}","created_at":"2026-03-0{}T10:00:00Z"}})", name, i, at + 1));
  }
  const std::vector<std::string> planted = {"w0005", "w1049", "w1051", "w2099"};
  for (const auto& name : planted) {
    const std::string meta = dir(name) + "/.automator.json";
    ASSERT_EQ(::unlink(meta.c_str()), 0);
    ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0);
  }
  ASSERT_TRUE(platform::fsx::MkdirAll(dir("w1050-norecord"), 0755));

  std::vector<std::string> unreadable;
  auto rows = automator::ListWorkspaces(config::Config{}, &unreadable);
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::pair<int, std::string>> want;  // newest first, then by name
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = fmt::format("w{:04}", i);
    if (std::find(planted.begin(), planted.end(), name) == planted.end())
      want.emplace_back(-(i % 3 == 0 ? i / 10 % 3 : 0), name);
  }
  std::sort(want.begin(), want.end());
  ASSERT_EQ(rows->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ((*rows)[i].name, want[i].second) << "row " << i;
    ASSERT_EQ((*rows)[i].dir, dir(want[i].second));
    ASSERT_EQ((*rows)[i].createdBy, "u" + std::to_string(std::stoi(want[i].second.substr(1))));
  }
  ASSERT_EQ(unreadable.size(), planted.size());
  for (size_t i = 0; i < planted.size(); ++i) {
    EXPECT_TRUE(Contains(unreadable[i], dir(planted[i]) + "/.automator.json")) << unreadable[i];
    EXPECT_TRUE(Contains(unreadable[i], "pas un fichier ordinaire")) << unreadable[i];
  }
}

// The fast reader takes the common record and leaves the rest to the
// general one: whatever it takes, it decodes as the general reader does.
TEST(RecordReaders, TheFastReaderTakesOnlyWhatItDecodesAsTheGeneralOne) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    bool fast;  // taken by the fast reader
  };
  const Case cases[] = {
      {R"({"name":"veille","description":"Suivi","icon":"🤖","created_by":"odile","created_at":"2026-03-05T14:07:09.5+01:00"})",
       true},
      {R"({"name":null,"description":null,"created_at":null,"extra":12,"more":true})", true},
      {R"({"description":"num\u00e9ro \ud83e\udd16 \"cit\u00e9\" \\ \n"})", true},
      {R"({"created_at":"0001-01-01T00:00:00Z"})", true},
      {R"({"created_at":""})", true},
      {"  {}  \n", true},
      {"\xEF\xBB\xBF{\"name\":\"bom\"}", false},
      {R"({"name":"a","name":"b"})", false},
      {R"({"description":"a","x":1,"description":"b"})", false},
      // The record keeps no unknown key: a repeated one changes nothing.
      {R"({"x":1,"name":"c","x":2})", true},
      {R"({"name":"delta","extra":{"x":1}})", false},
      {R"({"name":"delta","extra":[1]})", false},
      {R"({"extra":)" + deep + "}", false},
      {R"({"name":4})", false},
      {R"({"created_by":["odile"]})", false},
      {R"({"created_at":"yesterday"})", false},
      {R"({"created_at":" 2026-03-05T14:07:09Z"})", false},
      {R"({"description":"\ud800"})", false},
      {R"({"description":"\udc00x"})", false},
      {"{\"description\":\"bad \xC3\x28 byte\"}", false},
      {"{\"description\":\"tab\there\"}", false},
      {R"({"n":123456789012345678901234567890})", false},
      {R"({"n":1e400})", false},
      {"null", false},
      {"[]", false},
      {"\"text\"", false},
      {"", false},
      {"{not json", false},
      {R"({"name":"a"} trailing)", false},
      {std::string("{\"name\":\"a\"}\0", 13), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fast = automator::decodeMetaFast(c.text);
    const auto general = automator::decodeMetaGeneral(c.text, "/opt/automator/w/.automator.json");
    EXPECT_EQ(fast.has_value(), c.fast);
    if (!fast) continue;
    ASSERT_TRUE(general) << general.error().message;
    EXPECT_EQ(fast->Name, general->Name);
    EXPECT_EQ(fast->Description, general->Description);
    EXPECT_EQ(fast->Icon, general->Icon);
    EXPECT_EQ(fast->CreatedBy, general->CreatedBy);
    EXPECT_EQ(fast->CreatedAt, general->CreatedAt);
  }
}

// A record the general reader refuses is named with its first wrong key, in
// the record's key order, a time that is a text but no time named as such.
TEST(RecordReaders, TheGeneralReaderNamesTheFirstWrongKey) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {R"({"icon":4,"name":5})", "name: not a string"},
      {R"({"created_by":["odile"]})", "created_by: not a string"},
      {R"({"created_at":5})", "created_at: not a string"},
      {R"({"created_at":"yesterday"})", "created_at: not an RFC 3339 time"},
      {R"({"created_at":"yesterday","icon":false})", "icon: not a string"},
      {"[]", "not an object"},
  };
  for (const auto& c : cases) {
    const auto p = automator::decodeMetaGeneral(c.text, "/w/.automator.json");
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message, std::string("parse /w/.automator.json: ") + c.why) << c.text;
  }
}

TEST_F(Workspaces, MissingRootListsNothing) { EXPECT_TRUE(listed().empty()); }

TEST_F(Workspaces, RecordRoundTrip) {
  ASSERT_TRUE(automator::EnsureScaffold("rt"));
  platform::TimePoint t;
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T14:07:09.123456789+01:00", t));
  automator::Project p{.Name = "rt", .Description = "d", .Icon = "🤖", .CreatedBy = "odile", .CreatedAt = t};
  ASSERT_TRUE(automator::writeMeta(p));
  EXPECT_EQ(testenv::ReadFile(dir("rt") + "/.automator.json"),
            "{\n  \"name\": \"rt\",\n  \"description\": \"d\",\n  \"icon\": \"🤖\",\n  \"created_by\": \"odile\",\n"
            "  \"created_at\": \"2026-03-05T14:07:09.123456789+01:00\"\n}");
  auto back = automator::readMeta("rt");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CreatedAt, t);
  EXPECT_EQ(back->CreatedBy, "odile");
}

TEST_F(Workspaces, ListedByTheirFolderNeverByTheRecordedName) {
  record("veille",
         R"({"name":"../../etc","description":"Suivi","created_by":"odile","created_at":"2026-03-05T10:00:00Z"})");
  record("gamma", R"({"name":"beta","created_at":"2026-03-06T10:00:00Z"})");
  record("beta", R"({"name":"beta","created_at":"2026-03-04T10:00:00Z"})");
  config::Config cfg;
  cfg.SetBaseSkillsForProjectKey("automator:veille", {"pdf"});
  cfg.SetBaseSkillsForProjectKey("veille", {"a", "b"});  // a project's key, not the workspace's

  auto rows = automator::ListWorkspaces(cfg);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].name, "gamma");
  EXPECT_EQ((*rows)[0].dir, dir("gamma"));
  EXPECT_EQ((*rows)[1].name, "veille");
  EXPECT_EQ((*rows)[1].dir, config::AutomatorDir() + "/veille");
  EXPECT_EQ((*rows)[1].description, "Suivi");
  EXPECT_EQ((*rows)[1].createdBy, "odile");
  EXPECT_EQ((*rows)[1].baseSkills, 1u);
  EXPECT_EQ((*rows)[2].name, "beta");
  EXPECT_EQ((*rows)[2].baseSkills, 0u);
}

TEST_F(Workspaces, UnreadableRootIsAnError) {
  // A file in the root's place cannot be listed, whoever runs the test.
  testenv::WriteFile(config::AutomatorDir(), "not a folder");
  EXPECT_FALSE(automator::ListWorkspaces(config::Config{}));
}

TEST_F(Workspaces, FormCreationNamesTheFolderOrRefusesAnEmptyName) {
  for (const char* typed : {"", "!!!", "   ", "éé"}) {
    auto r = automator::CreateWorkspace(typed, "", odile());
    ASSERT_FALSE(r) << typed;
    EXPECT_EQ(r.error().message, "donne un nom au workspace") << typed;
  }
  EXPECT_FALSE(testenv::Exists(config::AutomatorDir()));

  auto made = automator::CreateWorkspace("Veille Concurrentielle", "  Prix des concurrents ", odile());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->name, "veille-concurrentielle");
  EXPECT_EQ(made->dir, config::AutomatorDir() + "/veille-concurrentielle");
  EXPECT_TRUE(testenv::Exists(made->dir + "/.automator.json"));

  auto again = automator::CreateWorkspace("veille  concurrentielle", "", odile());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "le workspace Automator \"veille-concurrentielle\" existe deja");

  auto rows = automator::ListWorkspaces(config::Config{});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "veille-concurrentielle");
  EXPECT_EQ((*rows)[0].description, "Prix des concurrents");
  EXPECT_EQ((*rows)[0].createdBy, "odile");
}

}  // namespace
