/*
 * Tests the file-backed registry of scheduled actions and the append-only log of their runs,
 * driven through the scheduled library. Tests that touch files open a testenv::Sandbox first.
 * Tests that need a known "now" install a FixedClock, which feeds platform::Now and the created_at
 * and updated_at stamps. The registry tests check that every reader and writer refuses malformed
 * or wrongly shaped JSON without rewriting it, and that unknown keys and key order survive a
 * rewrite. They also check that concurrent processes lose no update. The run-log tests compare
 * reading the log back from its end with a whole read, and cover cut lines and logs that are not
 * regular files. The remaining tests cover Validate, slug and the due rule.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/tail.h"
#include "platform/text.h"
#include "scheduled/scheduled.h"
#include "scheduled/sample.h"
#include "support/testenv.h"

namespace {

using scheduled::Action;

// A bad time string is reported as a test failure, but the function still returns a default time
// point so the test can go on.
platform::TimePoint at(const std::string& text) {
  platform::TimePoint t;
  EXPECT_TRUE(platform::ParseRFC3339(text, t)) << text;
  return t;
}

// While an instance lives, the platform clock returns one fixed instant. The destructor installs
// an empty function, which hands the clock back to the real time. An instance can be scoped to a
// block so that only the calls inside it see that instant.
class FixedClock {
 public:
  explicit FixedClock(const std::string& now) {
    platform::SetClockForTest([t = at(now)] { return t; });
  }
  ~FixedClock() { platform::SetClockForTest({}); }
};

// The shared sample action that the tests copy and then change field by field.
Action valid() { return scheduled_test::SampleAction(); }

// With no file yet, listing and the due check return empty lists, not errors. The first upsert
// creates the file with version 1, two-space indentation and a fixed key order. Both timestamps
// come from the fixed clock.
TEST(ScheduledRegistry, MissingFileIsEmptyAndFirstUpsertCreatesIt) {
  testenv::Sandbox sb;
  FixedClock clock("2026-12-12T10:00:00Z");
  EXPECT_TRUE(scheduled::ActionsFor("code", "shop")->empty());
  EXPECT_TRUE(scheduled::DueActions(platform::Now())->empty());

  Action a = valid();
  a.created_by = "vasco";
  ASSERT_TRUE(scheduled::UpsertAction(a));
  EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()),
            R"({
  "version": 1,
  "actions": [
    {
      "id": "20261212-100000-abcdef01",
      "name": "Revue",
      "enabled": false,
      "scope": "code",
      "project": "shop",
      "cron": "0 9 * * *",
      "cli": "codex",
      "mode": "run",
      "prompt": "Relis le code",
      "created_by": "vasco",
      "created_at": "2026-12-12T10:00:00Z",
      "updated_at": "2026-12-12T10:00:00Z"
    }
  ]
})");
}

TEST(ScheduledRegistry, VersionZeroOrAbsentBecomesOneOthersAreKept) {
  testenv::Sandbox sb;
  // An absent version or version 0 is written back as 1, and any other number is kept. Each pair
  // overwrites the file before upserting.
  for (auto [file, want] : {std::pair{R"({"actions":[]})", R"("version": 1)"},
                            std::pair{R"({"version":0,"actions":[]})", R"("version": 1)"},
                            std::pair{R"({"version":2,"actions":[]})", R"("version": 2)"}}) {
    testenv::WriteFile(config::ScheduledActionsPath(), file);
    ASSERT_TRUE(scheduled::UpsertAction(valid()));
    EXPECT_NE(testenv::ReadFile(config::ScheduledActionsPath()).find(want), std::string::npos) << file;
  }
}

TEST(ScheduledRegistry, ParamsAndLastRunFieldsRoundTripInKeyOrder) {
  testenv::Sandbox sb;
  FixedClock clock("2026-12-12T10:00:00Z");
  Action a = valid();
  // Params are stored as a nested JSON object in the file, not as a string. Key order b before a
  // is kept and the object is pretty-printed at the action's depth.
  a.params = R"({"b": 1, "a": [true]})";
  ASSERT_TRUE(scheduled::UpsertAction(a));
  scheduled::RunRecord r;
  r.started_at = "2026-12-12T09:00:00Z";
  r.status = "error";
  r.error = "boom";
  r.workdir = "/w";
  r.session_name = "scheduled-revue-x";
  // The run record's fields land in the last_* keys, after created_at and updated_at.
  ASSERT_TRUE(scheduled::UpdateActionAfterRun(a, r));
  std::string file = testenv::ReadFile(config::ScheduledActionsPath());
  EXPECT_NE(file.find(R"("params": {
        "b": 1,
        "a": [
          true
        ]
      },
      "created_at": "2026-12-12T10:00:00Z",
      "updated_at": "2026-12-12T10:00:00Z",
      "last_run_at": "2026-12-12T09:00:00Z",
      "last_status": "error",
      "last_error": "boom",
      "last_workdir": "/w",
      "last_session": "scheduled-revue-x")"),
            std::string::npos)
      << file;
  auto found = scheduled::FindAction(a.id);
  ASSERT_TRUE(found);
  // Read back, params is compact JSON text in its original key order.
  EXPECT_EQ(found->params, R"({"b":1,"a":[true]})");
}

TEST(ScheduledRegistry, UpsertKeepsStoredCreationAndPlace) {
  testenv::Sandbox sb;
  Action first = valid(), second = valid(), third = valid();
  second.id = "b";
  third.id = "c";
  first.created_at = "2026-12-12T10:00:00Z";
  second.updated_at = "2026-12-12T10:30:00Z";
  first.updated_at = "2026-12-12T10:20:00Z";
  third.updated_at = "2026-12-12T10:10:00Z";
  // Saved in the order third, first, second. Loading lists newest updated first, which gives
  // second (10:30), first (10:20), third (10:10).
  ASSERT_TRUE(scheduled::SaveRegistry({1, {third, first, second}}));
  first.created_at = "2000-01-01T00:00:00Z";
  first.name = "Revue modifiée";
  {
    FixedClock clock("2026-12-12T11:00:00Z");
    // The upsert stamps updated_at at 11:00 and keeps the stored created_at over the one given.
    // That makes this action the newest on the next load.
    ASSERT_TRUE(scheduled::UpsertAction(first));
  }
  auto reg = scheduled::LoadRegistry();
  ASSERT_TRUE(reg);
  ASSERT_EQ(reg->actions.size(), 3u);
  EXPECT_EQ(reg->actions[0].name, "Revue modifiée");  // newest updated first
  EXPECT_EQ(reg->actions[0].created_at, "2026-12-12T10:00:00Z");
  // Saved in its place of the load order (newest updated first), not moved to the end.
  std::string file = testenv::ReadFile(config::ScheduledActionsPath());
  // The file keeps the load order from before the upsert (b, first, c), with the edited entry
  // written in its old slot.
  EXPECT_LT(file.find("\"b\""), file.find(first.id));
  EXPECT_LT(file.find(first.id), file.find("\"c\""));
}

TEST(ScheduledRegistry, UnknownIdsAndUnreadableRegistry) {
  testenv::Sandbox sb;
  // The id is quoted with JSON escaping in the error. The 'after run' update of an unknown action
  // succeeds and creates no file.
  EXPECT_EQ(scheduled::FindAction("x\"y").error().message, R"(action "x\"y" introuvable)");
  EXPECT_EQ(scheduled::SetActionEnabled("nope", true).error().message, R"(action "nope" introuvable)");
  EXPECT_TRUE(scheduled::UpdateActionAfterRun(valid(), {}));
  EXPECT_FALSE(testenv::Exists(config::ScheduledActionsPath()));

  // Broken JSON makes the load, the upsert and the due check all fail, and the bytes on disk stay
  // as they were.
  testenv::WriteFile(config::ScheduledActionsPath(), "{not json");
  EXPECT_FALSE(scheduled::LoadRegistry());
  EXPECT_FALSE(scheduled::UpsertAction(valid()));
  EXPECT_FALSE(scheduled::DueActions(platform::Now()));
  EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()), "{not json");
}

// Valid JSON of another shape is refused like a broken file by every reader
// and every save: read as an empty list or an empty field, it would be
// written back over what the file held.
TEST(ScheduledRegistry, WrongShapeIsAnErrorNamingTheFileAndKeyAndNothingIsWritten) {
  // One registry text whose JSON is valid but whose shape is wrong. The key that the error must
  // name, between spaces, is given with it.
  struct Corruption {
    std::string_view name;
    std::string text;
    std::string key;  // named by the error
  };
  const std::string action = R"({"id": "20261212-100000-abcdef01", "name": "Revue", "enabled": true})";
  const std::vector<Corruption> corruptions = {
      {"list given as an object", R"({"version": 1, "actions": {"a": )" + action + "}}", "actions"},
      {"list given as a string", R"({"version": 1, "actions": "aucune"})", "actions"},
      {"string in a list", R"({"version": 1, "actions": [)" + action + R"(, "note"]})", "actions[1]"},
      {"number in a list", R"({"version": 1, "actions": [4, )" + action + "]}", "actions[0]"},
      {"wrong-typed flag", R"({"actions": [{"id": "20261212-100000-abcdef01", "enabled": "oui"}]})",
       "actions[0].enabled"},
      {"wrong-typed text", R"({"actions": [{"id": "20261212-100000-abcdef01", "prompt": ["a", "b"]}]})",
       "actions[0].prompt"},
      {"wrong-typed version", R"({"version": "1", "actions": []})", "version"},
      // Of several wrong keys, the texts are named first.
      {"wrong-typed flag and text",
       R"({"actions": [{"id": "20261212-100000-abcdef01", "enabled": "oui", "last_error": false}]})",
       "actions[0].last_error"},
  };
  struct Path {
    std::string_view name;
    std::function<platform::Status()> run;
  };
  // Each operation that reads the registry. This includes saving a whole empty registry, which
  // must refuse as well instead of replacing the bad file.
  const std::vector<Path> paths = {
      {"new action saved", [] { return scheduled::UpsertAction(scheduled_test::SampleAction("autre")); }},
      {"edit saved", [] { return scheduled::SaveEditedAction(valid()); }},
      {"pause", [] { return scheduled::SetActionEnabled(valid().id, false); }},
      {"run recorded",
       [] {
         scheduled::RunRecord r;
         r.status = "success";
         return scheduled::UpdateActionAfterRun(valid(), r);
       }},
      {"whole registry saved", [] { return scheduled::SaveRegistry({}); }},
      {"listed",
       []() -> platform::Status {
         auto r = scheduled::ActionsFor("code", "shop");
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"due rule",
       []() -> platform::Status {
         auto r = scheduled::DueActions(platform::Now());
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  // Every corruption meets every operation in a fresh sandbox. Each error must name the file path
  // and the key, and the file must keep its bytes.
  for (const auto& bad : corruptions) {
    testenv::Sandbox sb;
    const std::string path = config::ScheduledActionsPath();
    testenv::WriteFile(path, bad.text);
    for (const auto& p : paths) {
      auto st = p.run();
      ASSERT_FALSE(st.has_value()) << bad.name << " / " << p.name;
      EXPECT_NE(st.error().message.find(path), std::string::npos) << st.error().message;
      EXPECT_NE(st.error().message.find(" " + bad.key + " "), std::string::npos) << st.error().message;
      EXPECT_EQ(testenv::ReadFile(path), bad.text) << bad.name << " / " << p.name;
    }
  }
}

TEST(ScheduledRegistry, NullIsAnAbsentKey) {
  testenv::Sandbox sb;
  // A null value counts as a missing key: version null becomes 1, name null becomes empty and
  // enabled null becomes false.
  testenv::WriteFile(config::ScheduledActionsPath(),
                     R"({"version": null, "actions": [{"id": "a1", "name": null, "enabled": null}]})");
  auto reg = scheduled::LoadRegistry();
  ASSERT_TRUE(reg) << reg.error().message;
  EXPECT_EQ(reg->version, 1);
  ASSERT_EQ(reg->actions.size(), 1u);
  EXPECT_EQ(reg->actions[0].name, "");
  EXPECT_FALSE(reg->actions[0].enabled);
  // A null actions list reads as an empty list, not as a shape error.
  testenv::WriteFile(config::ScheduledActionsPath(), R"({"actions": null})");
  EXPECT_TRUE(scheduled::ActionsFor("code", "shop")->empty());
}

TEST(ScheduledRegistry, RewritesKeepUnknownKeysInPlace) {
  FixedClock clock("2026-12-12T10:00:00Z");
  // Exactly as this version writes it, plus keys it does not know: a rewrite
  // that changes nothing gives the same bytes back.
  const std::string text = R"({
  "owner": "ops",
  "version": 1,
  "actions": [
    {
      "id": "20261212-100000-abcdef01",
      "name": "Revue",
      "enabled": true,
      "scope": "code",
      "project": "shop",
      "cron": "0 9 * * *",
      "timeout": "2h",
      "cli": "codex",
      "mode": "run",
      "prompt": "Relis le code",
      "created_at": "2026-12-12T10:00:00Z",
      "updated_at": "2026-12-12T10:00:00Z",
      "retry": {
        "max": 2
      }
    }
  ],
  "notes": [
    1
  ]
})";
  struct Case {
    std::string_view name;
    std::function<platform::Status()> rewrite;
  };
  const std::vector<Case> cases = {
      {"whole registry saved", [] { return scheduled::SaveRegistry(*scheduled::LoadRegistry()); }},
      {"pause", [] { return scheduled::SetActionEnabled("20261212-100000-abcdef01", true); }},
      {"edit saved", [] { return scheduled::SaveEditedAction(*scheduled::FindAction("20261212-100000-abcdef01")); }},
      {"run recorded", [] { return scheduled::UpdateActionAfterRun(valid(), {}); }},
      // A copy that never saw the unknown keys cannot have removed them.
      {"upsert of a fresh copy",
       [] {
         Action a = valid();
         a.enabled = true;
         return scheduled::UpsertAction(a);
       }},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::ScheduledActionsPath(), text);
    ASSERT_TRUE(c.rewrite().has_value()) << c.name;
    EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()), text) << c.name;
  }
}

TEST(ScheduledRegistry, ABadByteCostsOneCharacterNotEveryAction) {
  testenv::Sandbox sb;
  FixedClock clock("2026-12-12T10:00:00Z");
  // "é" typed in a Latin-1 editor.
  testenv::WriteFile(config::ScheduledActionsPath(),
                     R"({"actions": [{"id": "a1", "name": "Revue d)"
                     "\xe9"
                     R"(taill\u00e9e", "enabled": true, "scope": "code", "project": "shop",
                        "cron": "@every 1h", "mode": "run", "prompt": "p", "created_at": "2026-12-12T08:00:00Z"}]})");
  // Created two hours before the fixed now with an hourly interval, the action is due. This shows
  // the whole registry survived the bad byte.
  auto due = scheduled::DueActions(platform::Now());
  ASSERT_TRUE(due) << due.error().message;
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].name, "Revue d\uFFFDtaill\u00e9e");
  // After a rewrite the replacement character is what is stored, and it reads back the same.
  ASSERT_TRUE(scheduled::SetActionEnabled("a1", false));
  EXPECT_EQ(scheduled::FindAction("a1")->name, "Revue d\uFFFDtaill\u00e9e");
}

TEST(ScheduledRegistry, TemporariesOfKilledSavesAreRemovedAtTheNextSave) {
  testenv::Sandbox sb;
  // Forking a child that exits at once, and then reaping it, gives a process id that no longer
  // runs. A temporary file named after it is left by a save that was killed.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string path = config::ScheduledActionsPath();
  // Temporary names are the registry path, ".tmp.", the writer's pid, a counter and hex digits.
  // Only the pid decides whether the file is stale.
  const std::string stale = fmt::format("{}.tmp.{}.0.0badcafe", path, gone);
  const std::string running = fmt::format("{}.tmp.{}.9.00c0ffee", path, ::getpid());
  for (const auto& p : {stale, running}) testenv::WriteFile(p, "{");
  ASSERT_TRUE(scheduled::UpsertAction(valid()));
  EXPECT_FALSE(testenv::Exists(stale));
  // A temporary of a live process, here this one, is kept even though it holds broken JSON.
  EXPECT_TRUE(testenv::Exists(running));  // its process may still finish it
  EXPECT_EQ(scheduled::LoadRegistry()->actions.size(), 1u);
}

TEST(ScheduledRegistry, BadParamsMakeTheSaveFailWithoutWriting) {
  testenv::Sandbox sb;
  ASSERT_TRUE(scheduled::UpsertAction(valid()));
  std::string before = testenv::ReadFile(config::ScheduledActionsPath());
  Action bad = valid();
  bad.id = "other";
  // Params that are not valid JSON make the whole save fail before the file is touched.
  bad.params = "{";
  EXPECT_FALSE(scheduled::UpsertAction(bad));
  EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()), before);
}

TEST(ScheduledRegistry, AfterRunKeepsAnEditMadeDuringTheRun) {
  testenv::Sandbox sb;
  Action a = valid();
  ASSERT_TRUE(scheduled::UpsertAction(a));
  Action edited = a;
  edited.prompt = "Nouveau prompt";
  ASSERT_TRUE(scheduled::UpsertAction(edited));
  scheduled::RunRecord r;
  r.started_at = "2026-12-12T09:00:00Z";
  r.status = "success";
  // The run is recorded from the copy taken before the edit. The stored prompt must win, with only
  // the run fields merged onto it.
  ASSERT_TRUE(scheduled::UpdateActionAfterRun(a, r));
  auto got = scheduled::FindAction(a.id);
  EXPECT_EQ(got->prompt, "Nouveau prompt");
  EXPECT_EQ(got->last_status, "success");
}

// The loop service and launchers save at the same moment: no change is lost.
TEST(ScheduledRegistry, ConcurrentProcessesLoseNothing) {
  testenv::Sandbox sb;
  // Six processes each upsert fifteen actions and append fifteen runs. Each run carries a
  // 2000-byte error, so the log lines are long. All 90 of each must be there afterwards.
  constexpr int kProcs = 6, kEach = 15;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        Action a = valid();
        a.id = fmt::format("p{}-{}", p, i);
        ok = ok && scheduled::UpsertAction(a).has_value();
        scheduled::RunRecord r;
        r.run_id = a.id;
        r.action_id = a.id;
        r.error = std::string(2000, 'x');
        ok = ok && scheduled::AppendRun(r).has_value();
      }
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // A child that failed any save or append, or that crashed, exits non-zero and fails this check.
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(scheduled::LoadRegistry()->actions.size(), size_t{kProcs * kEach});
  EXPECT_EQ(scheduled::RecentRuns("", 0)->size(), size_t{kProcs * kEach});
}

TEST(ScheduledRuns, NewestFirstWithLimitSkippingBadLines) {
  testenv::Sandbox sb;
  for (int i = 0; i < 10; ++i) {
    scheduled::RunRecord r;
    r.run_id = fmt::format("r{}", i);
    r.action_id = "a";
    // Run r9 gets the same start as r8, which tests how equal starts are ordered.
    r.started_at = fmt::format("2026-12-12T10:00:{:02d}Z", i == 9 ? 8 : i);
    ASSERT_TRUE(scheduled::AppendRun(r));
  }
  scheduled::RunRecord other;
  other.action_id = "b";
  ASSERT_TRUE(scheduled::AppendRun(other));
  // The leading newline leaves a blank line, and the line after it is cut. Both must be skipped.
  ASSERT_TRUE(platform::fsx::AppendLine(config::ScheduledActionRunsPath(), "\n{\"run_id\":\"trunc", 0644,
                                        platform::fsx::kMaxLogBytes));

  auto six = scheduled::RecentRuns("a", 6);
  ASSERT_EQ(six->size(), 6u);
  // The sort is newest first and keeps log order for equal starts. With limit 6 the runs are r8,
  // r9, r7, r6, r5 and r4.
  EXPECT_EQ((*six)[0].run_id, "r8");  // equal started_at keep the log's order
  EXPECT_EQ((*six)[1].run_id, "r9");
  EXPECT_EQ((*six)[5].run_id, "r4");
  EXPECT_EQ(scheduled::RecentRuns("a", 0)->size(), 10u);
  // An empty action id lists every action's runs, including the one without a start time, which
  // gives 11. A limit of 0 means no limit.
  EXPECT_EQ(scheduled::RecentRuns("", 0)->size(), 11u);
}

// The run ids RecentRuns gave when it read the log's newest 64 MiB whole:
// the answers the reading back from the end must keep.
std::vector<std::string> wholeReadAnswer(const std::string& actionID, int limit) {
  // The reference answer reads at most the newest 64 MiB in one piece.
  auto text = platform::fsx::ReadRegularLastLines(config::ScheduledActionRunsPath(), size_t{64} << 20);
  EXPECT_TRUE(text);
  std::vector<scheduled::RunRecord> runs;
  for (const auto& line : platform::text::Split(text.value_or(""), "\n")) {
    // Blank lines are skipped before decoding, and lines that fail to decode are dropped.
    auto r = line.empty() ? std::nullopt : std::optional(scheduled::decodeRun(line));
    if (r && *r && (actionID.empty() || (*r)->action_id == actionID)) runs.push_back(**r);
  }
  // A stable sort on the start text, newest first, so equal starts keep their log order, as
  // RecentRuns must.
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.started_at > b.started_at; });
  // Only a positive limit truncates the list.
  if (limit > 0 && runs.size() > static_cast<size_t>(limit)) runs.resize(static_cast<size_t>(limit));
  std::vector<std::string> ids;
  for (const auto& r : runs) ids.push_back(r.run_id);
  return ids;
}

// Any error from RecentRuns is reported as a test failure and gives an empty id list.
std::vector<std::string> recentRunIDs(const std::string& actionID, int limit) {
  auto runs = scheduled::RecentRuns(actionID, limit);
  EXPECT_TRUE(runs) << runs.error().message;
  std::vector<std::string> ids;
  for (const auto& r : runs.value_or(std::vector<scheduled::RunRecord>{})) ids.push_back(r.run_id);
  return ids;
}

// A log as parallel runs leave it: lines in the order the runs ended, so
// starts out of order (a long run logged after shorter ones that began
// later), equal starts, records without finished_at, malformed and blank
// lines, an id written with escapes, one action with a single run, and
// records of every length, so that they cross the blocks the log is read in.
std::string busyRunLog(int records, int clockSetBackAt) {
  const char* const actions[] = {"a", "b", "c", "sl/ash\"q"};
  // A fixed seed makes the log the same on every run, so a failure can be reproduced.
  std::mt19937 random(37);
  platform::TimePoint base;
  EXPECT_TRUE(platform::ParseRFC3339("2026-12-01T00:00:00Z", base));
  std::string log;
  for (int i = 0; i < records; ++i) {
    // From `clockSetBackAt` on, the clock reads half an hour earlier.
    const auto end = base + std::chrono::seconds(30 * i) - std::chrono::minutes(i >= clockSetBackAt ? 30 : 0);
    scheduled::RunRecord r;
    r.run_id = fmt::format("r{}", i);
    r.action_id = i == records / 3 ? "rare" : actions[random() % std::size(actions)];
    // A start up to 3000 s before its end often falls before earlier-logged starts, which puts the
    // log out of start order.
    r.started_at = platform::FormatRFC3339UTC(end - std::chrono::seconds(random() % 3000));
    // Every fiftieth record has one shared start, so several starts are equal.
    if (i % 50 == 7) r.started_at = fmt::format("2026-12-01T00:00:{:02d}Z", 0);
    if (i % 11 != 3) r.finished_at = platform::FormatRFC3339UTC(end);
    // Error lengths from 0 to 699 make the line lengths vary, so lines straddle the reading blocks
    // at many offsets.
    r.error = std::string(random() % 700, 'e');
    log += scheduled::encodeRun(r) + "\n";
    // A malformed line and, less often, a blank line are mixed in among the records.
    if (i % 97 == 5) log += "{\"run_id\":\"bad\",\"action_id\":\"a\"\n";
    if (i % 89 == 1) log += "\n";
  }
  // The log ends in a cut line with no newline, which must be ignored.
  return log + "{\"run_id\":\"cut\",\"action_id\":\"a\",\"started_at\":\"2027";
}

TEST(ScheduledRuns, ReadingBackFromTheEndGivesTheAnswersOfTheWholeRead) {
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"no line", ""},
      {"a cut line only", "{\"run_id\":\"cu"},
      {"busy log", busyRunLog(1500, 1 << 30)},
      {"busy log, clock set back", busyRunLog(1500, 1490)},
      {"busy log, clock set back earlier", busyRunLog(1500, 1000)},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::ScheduledActionRunsPath(), c.log);
    // "none" has no runs and "" asks for all actions, so both an empty answer and an unfiltered
    // one are checked.
    for (const char* id : {"a", "b", "sl/ash\"q", "rare", "none", ""}) {
      const auto all = wholeReadAnswer(id, 0);
      for (size_t limit : {1, 6, 40, 0}) {
        // The expected answer for a limit is a prefix of the unlimited whole-read answer.
        const auto want = limit > 0 && all.size() > limit ? std::vector(all.begin(), all.begin() + limit) : all;
        EXPECT_EQ(recentRunIDs(id, static_cast<int>(limit)), want)
            << c.name << ", action " << id << ", limit " << limit;
      }
    }
  }
}

// The newest 64 MiB are read first; when they hold fewer runs of the action
// than asked, the older part is read too (a weekly action's runs lie there
// under those of the actions that run often). A listing of every run stays
// within the newest part.
TEST(ScheduledRuns, ALogBiggerThanItsReadWindowListsOlderRunsWhenTooFewAreNewer) {
  testenv::Sandbox sb;
  auto record = [](const std::string& id, const std::string& action, int minute) {
    scheduled::RunRecord r;
    r.run_id = id;
    r.action_id = action;
    r.started_at = fmt::format("2026-12-12T10:{:02d}:00Z", minute);
    r.finished_at = fmt::format("2026-12-12T10:{:02d}:30Z", minute);
    return scheduled::encodeRun(r) + "\n";
  };
  // The old run "beyond" starts at 10:59, the latest start in the log, but lies outside the newest
  // 64 MiB.
  std::string log = record("beyond", "a", 59);
  // Long lines that fail at their first byte, so that the whole read's decoding stays quick.
  const std::string filler = record("f", "b", 0) + "#" + std::string(size_t{1} << 20, ' ') + "\n";
  while (log.size() < (size_t{65} << 20)) log += filler;
  log += record("new1", "a", 1) + record("new2", "a", 2);
  testenv::WriteFile(config::ScheduledActionRunsPath(), log);
  // Frees the 65 MiB buffer before the reads.
  log.clear();
  // With limit 6 the window holds only two runs of "a", so the older part is read. "beyond" then
  // sorts first by its start time.
  EXPECT_EQ(recentRunIDs("a", 6), (std::vector<std::string>{"beyond", "new2", "new1"}));
  EXPECT_EQ(recentRunIDs("a", 2), (std::vector<std::string>{"new2", "new1"}));
  // Limit 0 lists only the window, so "beyond" is not included.
  EXPECT_EQ(recentRunIDs("a", 0), (std::vector<std::string>{"new2", "new1"}));
  // "b" has many runs in the window, so three of them are enough and the older part is not read.
  EXPECT_EQ(recentRunIDs("b", 3), std::vector<std::string>(3, "f"));
}

TEST(ScheduledRuns, AppendAfterACutLastLineKeepsTheNewRecordWhole) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string separator;
  };
  // A newline is inserted before the record only when the existing log ends in a cut line. A
  // missing log, an empty log or one with whole lines gets the record as it is.
  const Case cases[] = {
      {"no log yet", std::nullopt, ""},
      {"empty log", "", ""},
      {"whole lines", "{\"run_id\":\"old\",\"action_id\":\"a\"}\n", ""},
      {"last line cut", "{\"run_id\":\"old\",\"action_id\":\"a\"}\n{\"run_id\":\"cu", "\n"},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    const std::string& path = config::ScheduledActionRunsPath();
    if (c.before) testenv::WriteFile(path, *c.before);
    scheduled::RunRecord r;
    r.run_id = "new";
    r.action_id = "a";
    ASSERT_TRUE(scheduled::AppendRun(r)) << c.name;
    EXPECT_EQ(testenv::ReadFile(path), c.before.value_or("") + c.separator + scheduled::encodeRun(r) + "\n") << c.name;
    auto runs = scheduled::RecentRuns("a", 0);
    ASSERT_TRUE(runs) << c.name;
    EXPECT_TRUE(std::any_of(runs->begin(), runs->end(), [](const auto& x) { return x.run_id == "new"; })) << c.name;
  }
}

// The run log sits in the account's folder, where anything may be put in
// its place: it is read neither through a link nor from a FIFO, which would
// keep the screen waiting for a writer for ever.
TEST(ScheduledRuns, ALogThatIsNoRegularFileIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string want;
  };
  const Case cases[] = {
      {"a link to a log",
       [](const std::string& path) {
         testenv::WriteFile(path + ".elsewhere", "{\"run_id\":\"r1\",\"action_id\":\"a\"}\n");
         ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
       },
       " : lien symbolique refusé"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       " : pas un fichier ordinaire"},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    const std::string& path = config::ScheduledActionRunsPath();
    ASSERT_TRUE(platform::fsx::MkdirAll(config::ConfigDir(), 0755));
    c.plant(path);
    // Runs the listing on another thread so that a read blocked on the FIFO shows up as a timeout,
    // not a hung test.
    auto listed = std::async(std::launch::async, [] { return scheduled::RecentRuns("a", 0); });
    if (listed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still waiting";
      // Give the reader its writer, so it ends.
      if (int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    }
    auto runs = listed.get();
    ASSERT_FALSE(runs) << c.name;
    // Each refusal is the log path followed by its own reason.
    EXPECT_EQ(runs.error().message, path + c.want) << c.name;
  }
}

// What the reader would refuse is not written to either, and the run is not
// said to be recorded: a FIFO is never waited on, a link never written
// through (a link to /dev/zero would swallow every record).
TEST(ScheduledRuns, AnAppendToALogThatIsNoRegularFileFailsAtOnce) {
  // PlantedLogs gives the non-regular logs to plant, each with its expected error suffix.
  const auto cases = testenv::PlantedLogs();
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    const std::string& path = config::ScheduledActionRunsPath();
    ASSERT_TRUE(platform::fsx::MkdirAll(config::ConfigDir(), 0755));
    c.plant(path);
    // When the plant is a link, its target's text is kept so the test can check that nothing was
    // written through the link.
    const std::string before = testenv::Exists(path + ".elsewhere") ? testenv::ReadFile(path + ".elsewhere") : "";
    // The append runs in a child process, so a blocked write or open cannot hang the test. A
    // missing answer is reported as still waiting.
    auto answer = testenv::InChild([] {
      scheduled::RunRecord r;
      r.run_id = "new";
      r.action_id = "a";
      auto appended = scheduled::AppendRun(r);
      return appended ? std::string("appended") : appended.error().message;
    });
    ASSERT_TRUE(answer) << c.name << ": still waiting";
    EXPECT_EQ(*answer, path + c.want) << c.name;
    if (!before.empty()) {
      EXPECT_EQ(testenv::ReadFile(path + ".elsewhere"), before) << c.name;
    }
  }
}

TEST(ScheduledRuns, LineHasKeysInOrderAndOmitsEmptyOnes) {
  scheduled::RunRecord r;
  r.run_id = "r";
  r.action_id = "a";
  r.action_name = "n";
  r.project = "p";
  r.scope = "code";
  r.cli = "";
  r.mode = "run";
  r.status = "error";
  r.started_at = "s";
  r.exit_code = -1;
  r.error = "e";
  // Keys come in a fixed order. Empty text fields are left out, except cli, which is written even
  // when empty. A non-zero exit_code such as -1 is written.
  EXPECT_EQ(scheduled::encodeRun(r),
            R"({"run_id":"r","action_id":"a","action_name":"n","project":"p","scope":"code","cli":"","mode":"run",)"
            R"("status":"error","started_at":"s","exit_code":-1,"error":"e"})");
  r.exit_code = 0;
  r.duration_ms = 5;
  r.diff_path = "d";
  // An exit_code of 0 is omitted, while a set duration_ms and diff_path take their places before
  // error.
  EXPECT_EQ(scheduled::encodeRun(r),
            R"({"run_id":"r","action_id":"a","action_name":"n","project":"p","scope":"code","cli":"","mode":"run",)"
            R"("status":"error","started_at":"s","duration_ms":5,"diff_path":"d","error":"e"})");
}

TEST(ScheduledAction, NewActionDefaults) {
  // Name and project are trimmed. The new action is disabled, with cron 0 9 * * *, cli codex and
  // mode run. Both timestamps share one value, and the id has the 24-character length of ids such
  // as those in the other tests.
  Action a = scheduled::NewAction("  Revue  ", "automator", "  ws ", "odile");
  EXPECT_EQ(a.name, "Revue");
  EXPECT_EQ(a.project, "ws");
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.cron, "0 9 * * *");
  EXPECT_EQ(a.cli, "codex");
  EXPECT_EQ(a.mode, "run");
  EXPECT_EQ(a.created_at, a.updated_at);
  EXPECT_EQ(a.id.size(), 24u);
}

TEST(ScheduledAction, ValidateReportsTheFirstFailingRule) {
  struct Case {
    std::function<void(Action&)> change;
    std::string want;
  };
  // Most cases break two fields so that only the rule checked first is reported. The order is id,
  // name, scope, project, cron, mode, prompt, params. Scope is case-sensitive. Projects with ".."
  // or a NUL byte are refused, as is a prompt with a NUL byte. Any cli such as gemini passes, and
  // "{}" params pass.
  const Case cases[] = {
      {[](Action&) {}, ""},
      {[](Action& a) { a.id = " ", a.name = ""; }, "id manquant"},
      {[](Action& a) { a.name = "\t", a.scope = "x"; }, "nom manquant"},
      {[](Action& a) { a.scope = "Code"; }, "scope invalide: Code"},
      {[](Action& a) { a.scope = "automator", a.project = "  "; }, "projet manquant"},
      {[](Action& a) { a.project = "../etc"; }, "projet invalide: ../etc"},
      {[](Action& a) { a.project = ".."; }, "projet invalide: .."},
      {[](Action& a) { a.project = std::string("a\0b", 3); }, std::string("projet invalide: a\0b", 20)},
      {[](Action& a) { a.cron = "0 9 * *", a.mode = "x"; },
       "cron invalide: expected exactly 5 fields, found 4: \"0 9 * *\""},
      {[](Action& a) { a.cli = "gemini"; }, ""},
      {[](Action& a) { a.mode = "Run", a.prompt = ""; }, "mode invalide: Run"},
      {[](Action& a) { a.prompt = " \n"; }, "prompt manquant"},
      {[](Action& a) { a.prompt = std::string("Relis\0 puis pousse", 18), a.params = "{"; }, "prompt invalide"},
      {[](Action& a) { a.params = "{"; }, "params JSON invalides"},
      {[](Action& a) { a.params = "{}"; }, ""},
  };
  for (const auto& c : cases) {
    Action a = valid();
    c.change(a);
    auto v = a.Validate();
    EXPECT_EQ(v ? "" : v.error().message, c.want);
  }
}

TEST(ScheduledAction, Slug) {
  struct Case {
    std::string name, fallback, want;
  };
  // Names are lowercased, and each run of other characters becomes one dash, with dashes trimmed.
  // Non-ASCII letters are dropped. When nothing is left, the fallback is slugged the same way, and
  // "action" is used when that is empty too. The result is cut to 48 characters: 47 a's plus "-b"
  // is cut to 47 a's and a dash, and the trailing dash is then trimmed.
  const Case cases[] = {
      {"  Revue Quotidienne ", "id", "revue-quotidienne"},
      {"a - b", "id", "a-b"},
      {"a_/b", "id", "a-b"},
      {"a é b", "id", "a-b"},
      {"--Zut!--", "id", "zut"},
      {"éàü !?", "20261212-100000-ABCDEF01", "20261212-100000-abcdef01"},
      {"", "../../x y", "x-y"},  // a hand-edited id cannot walk out of the worktree root
      {"", "!!", "action"},
      {std::string(60, 'a'), "id", std::string(48, 'a')},
      {std::string(47, 'a') + " b", "id", std::string(47, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduled::slug(c.name, c.fallback), c.want) << c.name;
}

TEST(ScheduledDue, Rule) {
  struct Case {
    const char* what;
    std::function<void(Action&)> change;
    std::string now;
    bool due;
  };
  // The reference is last_run_at if it parses and created_at otherwise. The action is due once the
  // cron's first occurrence after the reference has come. With no reference at all it is due,
  // while a bad cron, a pause or no occurrence within five years make it not due. A last run past
  // the end of the nanosecond span must stay a future time, not wrap round, so it blocks the run.
  // One before the span's start lets it run.
  const Case cases[] = {
      {"created just before, at the occurrence", [](Action& a) { a.created_at = "2026-12-12T08:59:30Z"; },
       "2026-12-12T09:00:00Z", true},
      {"created just before, before the occurrence", [](Action& a) { a.created_at = "2026-12-12T08:59:30Z"; },
       "2026-12-12T08:59:59Z", false},
      {"created after the day's time", [](Action& a) { a.created_at = "2026-12-12T10:00:00Z"; }, "2026-12-12T23:00:00Z",
       false},
      {"created after the day's time, next day", [](Action& a) { a.created_at = "2026-12-12T10:00:00Z"; },
       "2026-12-13T09:00:00Z", true},
      {"ran today", [](Action& a) { a.last_run_at = "2026-12-12T09:00:01Z"; }, "2026-12-12T23:00:00Z", false},
      {"paused", [](Action& a) { a.enabled = false; }, "2026-12-14T09:00:00Z", false},
      {"last run not a time", [](Action& a) { a.last_run_at = "hier"; }, "2026-12-12T10:00:00Z", true},
      {"no reference at all", [](Action& a) { a.created_at = ""; }, "2026-12-12T10:00:00Z", true},
      {"bad cron", [](Action& a) { a.cron = "nope"; }, "2030-01-01T00:00:00Z", false},
      {"no occurrence within five years", [](Action& a) { a.cron = "0 0 30 2 *"; }, "2030-01-01T00:00:00Z", false},
      {"never ran, impossible date", [](Action& a) { a.cron = "0 0 30 2 *", a.created_at = ""; },
       "2030-01-01T00:00:00Z", false},
      {"every 2s", [](Action& a) { a.cron = "@every 2s", a.last_run_at = "2026-12-12T10:00:00Z"; },
       "2026-12-12T10:00:02Z", true},
      // A time is held in nanoseconds since 1970 (1677 to 2262): one past
      // that span is still a time, never one wrapped round into it.
      {"yearly, last run in 2300", [](Action& a) { a.cron = "@yearly", a.last_run_at = "2300-01-01T00:00:00Z"; },
       "2026-12-12T10:00:00Z", false},
      {"yearly, last run in 9999", [](Action& a) { a.cron = "@yearly", a.last_run_at = "9999-12-31T23:59:59Z"; },
       "2026-12-12T10:00:00Z", false},
      {"yearly, last run in 1600", [](Action& a) { a.cron = "@yearly", a.last_run_at = "1600-01-01T00:00:00Z"; },
       "2026-12-12T10:00:00Z", true},
      {"last run at the span's end", [](Action& a) { a.last_run_at = "2262-04-11T23:47:16Z"; }, "2026-12-12T10:00:00Z",
       false},
      {"every 2s, last run at the span's end",
       [](Action& a) { a.cron = "@every 2s", a.last_run_at = "2262-04-11T23:47:16Z"; }, "2026-12-12T10:00:00Z", false},
  };
  for (const auto& c : cases) {
    Action a = valid();
    a.enabled = true;
    // Every case starts enabled and created at noon the day before the cases' day, so a 09:00
    // occurrence falls between that creation and the next morning.
    a.created_at = "2026-12-11T12:00:00Z";
    c.change(a);
    EXPECT_EQ(scheduled::IsDue(a, at(c.now)), c.due) << c.what;
  }
}

TEST(ScheduledDue, DueActionsKeepRegistryOrderAndSkipBadCrons) {
  testenv::Sandbox sb;
  Action a = valid(), bad = valid(), b = valid();
  a.id = "a", bad.id = "bad", b.id = "b";
  bad.cron = "xx";
  for (Action* x : {&a, &bad, &b}) {
    x->enabled = true;
    x->created_at = x->updated_at = "2026-12-11T12:00:00Z";
  }
  // The bad cron sits between two due actions.
  ASSERT_TRUE(scheduled::SaveRegistry({1, {a, bad, b}}));
  auto due = scheduled::DueActions(at("2026-12-12T09:00:00Z"));
  // The bad cron is skipped without failing the call, and the others keep their registry order.
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0].id, "a");
  EXPECT_EQ((*due)[1].id, "b");
}

}  // namespace
