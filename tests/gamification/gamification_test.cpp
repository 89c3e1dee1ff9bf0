/*
 * Tests the gamification module: the level curve, the grade and medal tables, and per-user stats
 * stored in one JSON file under the sandboxed home. Writers such as AddXP change that file and
 * readers such as GetGrade, GetMedals and GetUserStats only read it. The tests check that cached
 * reads follow changes to the file, that the encoding is exact and decoding forgiving, and that
 * concurrent gains and celebration consumers neither lose nor repeat anything.
 */
#include "gamification/gamification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/style/style.h"
#include "platform/text.h"
#include "support/testenv.h"
#include "tui/helpers.h"

namespace {

namespace g = gamification;

// Each test gets its own sandbox, so the gamification file starts absent and no test sees
// another's data.
class GamificationTest : public ::testing::Test {
 protected:
  // Fixes the color profile so styled output, such as the XP bar, does not depend on the terminal
  // running the tests.
  void SetUp() override { style::SetColorProfile(style::ColorProfile::TrueColor); }

  testenv::Sandbox sandbox_;
};

TEST(Levels, FollowTheCurve) {
  // The pairs fit a threshold of 5×(level−1)² XP: level 10 starts at 5×81=405 and level 200 at
  // 5×199²=198005. Negative XP counts as level 1, and any total past the last threshold stays at
  // level 200.
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 1},      {4, 1},       {5, 2},       {19, 2},       {20, 3},       {45, 4},         {80, 5}, {405, 10},
      {12005, 50}, {49005, 100}, {50000, 101}, {198004, 199}, {198005, 200}, {10000000, 200}, {-3, 1},
  };
  for (auto [xp, level] : cases) EXPECT_EQ(g::computeLevel(xp), level) << xp;
  EXPECT_EQ(g::gradeXP(1), 0);
  EXPECT_EQ(g::gradeXP(-1), 0);
  EXPECT_EQ(g::gradeXP(200), 198005);
}

TEST(Tables, GradesAndMedals) {
  EXPECT_EQ(g::kMaxLevel, 200);
  for (const auto& row : g::grades) {
    EXPECT_FALSE(row.Name.empty());
    EXPECT_FALSE(row.Icon.empty()) << row.Name;
  }
  // Levels outside the table are clamped to its first and last grade names.
  EXPECT_EQ(g::GradeName(-3), "Touriste Egare");
  EXPECT_EQ(g::GradeName(500), "Archibald Supreme — Au-dela du Code");
  EXPECT_EQ(g::GradeName(3), "Stagiaire Perplexe");
  EXPECT_EQ(g::grades[100].Icon, "🧙\u200D♂️");
  EXPECT_EQ(g::grades[9].Icon, "🖨️");
  auto unknown = g::MedalInfo("nope");
  EXPECT_EQ(unknown.name, "nope");
  EXPECT_EQ(unknown.emoji, "🏅");
  auto rainbow = g::MedalInfo("rainbow");
  EXPECT_EQ(rainbow.name, "Arc-en-ciel");
  EXPECT_EQ(rainbow.emoji, "🌈");
  EXPECT_EQ(g::medalDefs.size(), 7u);
}

TEST_F(GamificationTest, GradeOfANewcomerWritesNothing) {
  auto grade = g::GetGrade("nobody");
  EXPECT_EQ(grade.name, "Touriste Egare");
  EXPECT_EQ(grade.icon, "🗺️");
  EXPECT_EQ(grade.level, 1);
  EXPECT_EQ(grade.xp, 0);
  EXPECT_EQ(grade.next_xp, 5);
  EXPECT_TRUE(g::GetMedals("nobody").empty());
  EXPECT_EQ(g::GetUserStats("nobody").level, 1);
  EXPECT_FALSE(g::ConsumeCelebration("nobody"));
  // Reads for an unknown user return defaults without creating the file.
  EXPECT_FALSE(testenv::Exists(g::gamificationPath()));
}

// The readers keep the decoded file between drawings: every kind of change
// must still show at the next read, and the same path under another HOME
// is another file.
TEST_F(GamificationTest, ReadersSeeEveryChangeOfTheFile) {
  g::AddXP("vasco", 20, "branch created");
  EXPECT_EQ(g::GetGrade("vasco").xp, 20);
  g::AddXP("vasco", 25, "branch created");
  EXPECT_EQ(g::GetGrade("vasco").xp, 45);
  EXPECT_EQ(g::GetGrade("vasco").level, 4);

  // Rewritten in place to the same size by another program.
  std::string path = g::gamificationPath();
  std::string content = testenv::ReadFile(path);
  ASSERT_TRUE(platform::text::Contains(content, "\"xp\": 45")) << content;
  std::string changed = platform::text::ReplaceAll(content, "\"xp\": 45", "\"xp\": 80");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a coarse clock must still see a new time
  {
    // Opening with "r+" overwrites in place without truncating. The value 45 becomes 80, both two
    // digits, so the size is unchanged and only the modification time can show that the file
    // changed.
    std::FILE* f = std::fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    std::fwrite(changed.data(), 1, changed.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(g::GetGrade("vasco").xp, 80);

  ASSERT_EQ(std::remove(path.c_str()), 0);
  // A deleted file reads as empty, and no cached user survives the deletion.
  EXPECT_EQ(g::GetGrade("vasco").xp, 0);
  EXPECT_TRUE(g::GetMedals("vasco").empty());

  // With another home the path is a different file, so the total is exactly this gain of 5.
  testenv::Sandbox other;
  g::AddXP("vasco", 5, "session launch");
  EXPECT_EQ(g::GetUserStats("vasco").xp, 5);
}

TEST_F(GamificationTest, AddXPAnnouncesALevelUpOnce) {
  // 15 XP crosses the level 2 threshold of 5, so the message is returned. The next gain, 1 XP for
  // 16 in total, stays at level 2 and returns an empty string.
  EXPECT_EQ(g::AddXP("vasco", 15, "branch created"), "PAR MES GRIMOIRES ! Tu es maintenant Lecteur de README 📖 ! ✨");
  EXPECT_EQ(g::AddXP("vasco", 1, "session launch"), "");
  auto s = g::GetUserStats("vasco");
  EXPECT_EQ(s.xp, 16);
  EXPECT_EQ(s.level, 2);
  // XP gains are never celebrated.
  EXPECT_FALSE(s.pending_level_up);
  EXPECT_FALSE(g::ConsumeCelebration("vasco"));

  struct stat st {};
  ASSERT_EQ(::stat(g::gamificationPath().c_str(), &st), 0);
  // The file is written with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(GamificationTest, FileFormat) {
  g::GamificationData data;
  auto& b = g::ensureUser(data, "vasco");
  b.xp = 45;
  b.level = 4;
  b.medals = {"first_commit"};
  b.medals_null = false;
  b.pending_level_up = true;
  b.pending_old_level = 1;
  b.pending_new_medals = {"first_commit"};
  g::ensureUser(data, "alice");
  // Users come out sorted by name whatever their insertion order. An untouched user keeps
  // "medals": null, and the pending fields appear only once set.
  EXPECT_EQ(g::Encode(data), R"({
  "users": {
    "alice": {
      "xp": 0,
      "level": 1,
      "medals": null,
      "sessions_total_minutes": 0,
      "commits": 0,
      "prs_merged": 0,
      "branches_created": 0,
      "tools_installed": 0
    },
    "vasco": {
      "xp": 45,
      "level": 4,
      "medals": [
        "first_commit"
      ],
      "sessions_total_minutes": 0,
      "commits": 0,
      "prs_merged": 0,
      "branches_created": 0,
      "tools_installed": 0,
      "pending_level_up": true,
      "pending_old_level": 1,
      "pending_new_medals": [
        "first_commit"
      ]
    }
  }
})");
  auto back = g::Decode(g::Encode(data));
  EXPECT_EQ(back.users.size(), 2u);
  EXPECT_TRUE(back.users["alice"].medals_null);
  EXPECT_EQ(back.users["vasco"].pending_new_medals, std::vector<std::string>{"first_commit"});
}

TEST(Decode, ToleratesBadContent) {
  EXPECT_TRUE(g::Decode("not json").users.empty());
  EXPECT_TRUE(g::Decode(R"({"users": null})").users.empty());
  EXPECT_TRUE(g::Decode(R"([1, 2])").users.empty());
  // The string "lots" for xp falls back to 0, the number 4 is dropped from medals, and the null
  // user "b" is skipped while the valid fields of "a" are kept.
  auto d = g::Decode(R"({"users": {"a": {"xp": "lots", "level": 3, "medals": ["x", 4], "tools_installed": 2},
                                    "b": null}})");
  ASSERT_EQ(d.users.size(), 1u);
  EXPECT_EQ(d.users["a"].xp, 0);
  EXPECT_EQ(d.users["a"].level, 3);
  EXPECT_EQ(d.users["a"].medals, std::vector<std::string>{"x"});
  EXPECT_EQ(d.users["a"].tools_installed, 2);
}

TEST_F(GamificationTest, MedalsListInOrderSkippingUnknownIds) {
  g::GamificationData data;
  auto& s = g::ensureUser(data, "vasco");
  s.medals = {"rainbow", "first_commit", "nope"};
  s.medals_null = false;
  ASSERT_TRUE(g::Save(data));
  // Medals keep their stored order as "emoji name" strings, and the unknown "nope" is left out.
  EXPECT_EQ(g::GetMedals("vasco"), (std::vector<std::string>{"🌈 Arc-en-ciel", "🏅 Premier Commit"}));
}

TEST_F(GamificationTest, LastLevelShowsTheSameNumberTwice) {
  // 250000 is well past 198005, yet the level stays 200 and next_xp equals xp, so the bar is full
  // with no empty cells.
  g::AddXP("vasco", 250000, "");
  auto grade = g::GetGrade("vasco");
  EXPECT_EQ(grade.level, 200);
  EXPECT_EQ(grade.next_xp, 250000);
  std::string bar = style::StripAnsi(tui::xpBar(g::GetGrade("vasco"), 30, 0));
  EXPECT_TRUE(bar.ends_with(" 250000/250000")) << bar;
  EXPECT_EQ(bar.find("░"), std::string::npos);
}

TEST_F(GamificationTest, ConcurrentGainsAreAllKept) {
  constexpr int kThreads = 4, kEach = 15;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([] {
        for (int i = 0; i < kEach; ++i) g::AddXP("vasco", 1, "session launch");
      });
    }
  }
  // 4 threads × 15 gains must total 60, which holds only if each read-modify-write of the file is
  // serialized.
  EXPECT_EQ(g::GetUserStats("vasco").xp, kThreads * kEach);
}

TEST_F(GamificationTest, ConcurrentConsumersGetTheCelebrationOnce) {
  g::GamificationData data;
  auto& s = g::ensureUser(data, "vasco");
  s.xp = 45;
  s.level = 4;
  s.pending_level_up = true;
  s.pending_old_level = 1;
  ASSERT_TRUE(g::Save(data));
  std::atomic<int> got{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        if (g::ConsumeCelebration("vasco")) ++got;
      });
    }
  }
  // Exactly one of the four threads may take the pending level-up.
  EXPECT_EQ(got.load(), 1);
}

}  // namespace
