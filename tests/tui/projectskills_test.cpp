/*
 * Tests the base-skills picker screens made by tui::newProjectSkills and tui::newAutomatorSkills
 * by driving them through a terminal test driver and reading three things: the view with ANSI
 * codes stripped, the screen's selected ids, and the sessions file on disk. The fixture builds an
 * in-memory catalogue of numbered skills and rereads stored choices from disk, so each check sees
 * what a save actually wrote. The cases cover scrolling and the "more" counters, wrapping on short
 * and narrow terminals, the toggle, select-all and clear keys, merging on save, leaving without
 * saving, an empty catalogue, a failed save, description shortening, and the whole application on
 * a tiny terminal.
 */
#include "tui/projectskills.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/app.h"
#include "tui/fixture.h"

namespace {

using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class BaseSkills : public ::testing::Test {
 protected:
  // A catalogue of n skills "k0".."k<n-1>".
  tui::ConfigPtr Catalogue(int n) {
    auto cfg = std::make_shared<config::Config>();
    for (int i = 0; i < n; ++i) {
      config::LibraryItem item;
      item.id = "k" + std::to_string(i);
      // Zero-padded, so index 3 gives "Skill 03" and a check such as "Skill 13\n" cannot match
      // another row.
      item.name = fmt::format("Skill {:02d}", i);
      // Skill 01 gets an empty description, so tests can check that the page shows its id in its
      // place.
      item.description = i == 1 ? "" : "Fait la chose " + std::to_string(i);
      cfg->Library.skills.push_back(item);
    }
    return cfg;
  }
  std::vector<std::string> StoredOnDisk(const std::string& key) {
    // A fresh Config loaded from the sessions file, not the screen's own, so a test sees only what
    // reached disk.
    config::Config fresh;
    fresh.Sessions = config::LoadSessions();
    return fresh.BaseSkillsForProjectKey(key);
  }
  // A fixture member, so it lasts for the whole test around every screen and file written in it.
  testenv::Sandbox sandbox;
};

// A terminal with room for fourteen skills between the page's count line and
// its note.
TEST_F(BaseSkills, TwentySkillsInAWindowOfFourteen) {
  auto screen = tui::newProjectSkills(Catalogue(20), "shop");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host, {.width = 80, .height = 45});
  d.Start();
  std::string view = StripAnsi(d.View());
  // Twenty skills with fourteen rows means Skill 00..13 are shown and 20 - 14 = 6 are counted
  // below.
  EXPECT_THAT(view, HasSubstr("Skill 13\n"));
  EXPECT_THAT(view, Not(HasSubstr("Skill 14\n")));
  EXPECT_THAT(view, HasSubstr("  ↓ 6 de plus"));
  EXPECT_THAT(view, HasSubstr("     k1\n")) << "the id stands in for a missing description";
  EXPECT_THAT(view, HasSubstr("0 skill(s) sélectionnée(s) pour ce projet Code."));
  // Fourteen downs put the cursor on Skill 14, one past the last row, so the window slides by one:
  // 1 above, 01..14 shown, 5 below.
  for (int i = 0; i < 14; ++i) d.Key("down");
  view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("  ↑ 1 de plus"));
  EXPECT_THAT(view, HasSubstr("  ↓ 5 de plus"));
  EXPECT_THAT(view, HasSubstr("Skill 14\n"));
  EXPECT_THAT(view, Not(HasSubstr("Skill 00\n")));
}

// On the room an 80x24 terminal leaves the page, the note gives way before
// the list: four skills at least around the cursor among 56, wherever it is;
// the count line is wrapped under its own text, no word cut at the edge.
TEST_F(BaseSkills, TheListKeepsFourSkillsOnAShortTerminal) {
  // Both screen kinds must behave alike; only the wording of the count line differs.
  for (const bool automator : {false, true}) {
    auto screen =
        automator ? tui::newAutomatorSkills(Catalogue(56), "veille") : tui::newProjectSkills(Catalogue(56), "shop");
    screentest::Host<decltype(screen)&> host(screen);
    Driver d(host, {.width = 80, .height = 18});
    d.Start();
    const std::string count = fmt::format("0 skill(s) sélectionnée(s) pour ce {}. Elles seront injectées au lancement.",
                                          automator ? "workspace Automator" : "projet Code");
    // Every cursor position from 0 to 55 is checked, with one down after each.
    for (int i = 0; i < 56; ++i) {
      const std::string view = StripAnsi(d.View());
      int rows = 0;
      for (const auto& line : screentest::Lines(view)) {
        if (line.find(" Skill ") != std::string::npos) ++rows;
        EXPECT_LE(platform::width::Width(line), 80) << line;
      }
      const auto more = screentest::More(view);
      EXPECT_GE(rows, 4) << view;
      // Hidden above plus shown plus hidden below must account for all 56, so no skill is lost or
      // counted twice while scrolling.
      EXPECT_EQ(more.above + rows + more.below, 56) << view;
      EXPECT_LE(screentest::Lines(view).size() - 1, 18u) << view;
      EXPECT_THAT(view, HasSubstr("S K I L L S   D E   B A S E")) << view;
      EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
      // Each line of the count starts under the first one's text.
      std::string joined = view;
      // Folds each newline followed by two spaces into one space, so a count line wrapped under
      // its indented text reads as one sentence again.
      for (size_t at = joined.find("\n  "); at != std::string::npos; at = joined.find("\n  ", at + 1))
        joined.replace(at, 3, " ");
      EXPECT_THAT(joined, HasSubstr(count)) << view;
      // The unfolded view must not hold the sentence whole, which proves that it really was
      // wrapped.
      EXPECT_THAT(view, Not(HasSubstr(count))) << "wrapped at 80 columns\n" << view;
      d.Key("down");
    }
  }
}

// Until the catalogue is read nothing can be ticked or stored: an empty
// choice would wipe the stored one.
TEST_F(BaseSkills, NothingIsStoredBeforeTheCatalogueIsRead) {
  auto cfg = Catalogue(3);
  // A choice is stored on disk first, so an empty choice saved by mistake would show up as a lost
  // k2.
  cfg->SetBaseSkillsForProjectKey("shop", {"k2"});
  ASSERT_TRUE(config::SaveSessions(cfg->Sessions).has_value());
  auto screen = tui::newProjectSkills(cfg, "shop");
  // The screen is hosted with screentest::NoInit; the checks below show that it then neither
  // reports an empty library nor accepts enter.
  screentest::Host<decltype(screen)&> host(screen, screentest::NoInit{});
  Driver d(host);
  d.Start();
  EXPECT_THAT(StripAnsi(d.View()), Not(HasSubstr("Aucune skill disponible")));
  d.Key("x");
  d.Key("enter");
  // Enter neither leaves the page nor writes, and the stored k2 survives.
  EXPECT_EQ(d.Last<tui::goBackMsg>(), nullptr);
  EXPECT_THAT(StoredOnDisk("shop"), ElementsAre("k2"));
  // Escape still leaves even before the catalogue is read.
  d.Key("esc");
  EXPECT_NE(d.Last<tui::goBackMsg>(), nullptr);
}

// The skill folders are read with the library: one the library names is not
// listed twice, one without a skill file is not listed.
TEST_F(BaseSkills, TheCatalogueTakesTheSkillFoldersToo) {
  // The library names seo, and the skill folders hold seo and mail-digest, each with SKILL.md,
  // plus one folder that has only a README.
  testenv::WriteFile(config::LibraryPath(), R"({"skills":[{"id":"seo","name":"Zed seo"}]})");
  testenv::WriteFile(config::SkillsDir() + "/seo/SKILL.md", "# seo\n");
  testenv::WriteFile(config::SkillsDir() + "/mail-digest/SKILL.md", "# mail\n");
  testenv::WriteFile(config::SkillsDir() + "/empty/README.md", "rien\n");
  auto screen = tui::newProjectSkills(std::make_shared<config::Config>(), "shop");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  std::vector<std::string> ids;
  for (const auto& skill : screen.skills) ids.push_back(skill.id);
  // seo appears once even though it comes from both sources, the README-only folder is left out,
  // and the order is mail-digest then seo.
  EXPECT_THAT(ids, ElementsAre("mail-digest", "seo"));
  // The folder-only skill is shown under a name made from its folder, "Mail Digest" from
  // mail-digest.
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("Mail Digest"));
}

TEST_F(BaseSkills, TickAndSaveMergesIntoTheFileAndCloses) {
  auto cfg = Catalogue(3);
  // "gone" is not in the catalogue, so only k2 counts as selected.
  cfg->SetBaseSkillsForProjectKey("shop", {"gone", "k2"});
  auto screen = tui::newProjectSkills(cfg, "shop");
  // Another launcher stores another project's choice meanwhile.
  config::Config scratch;
  // This is written to disk after the screen is made, so the screen's config never sees the blog
  // entry.
  scratch.SetBaseSkillsForProjectKey("blog", {"k0"});
  ASSERT_TRUE(config::SaveSessions(scratch.Sessions).has_value());

  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("1 skill(s) sélectionnée(s)")) << "a missing id is not counted";
  // Space toggles the skill under the cursor, here k0 at the top.
  d.Key(" ");
  d.Key("enter");
  EXPECT_NE(d.Last<tui::goBackMsg>(), nullptr);
  // "gone" is dropped on save, while blog's stored choice survives, so the save merges into the
  // file instead of overwriting it with the screen's copy.
  EXPECT_THAT(StoredOnDisk("shop"), ElementsAre("k0", "k2"));
  EXPECT_THAT(StoredOnDisk("blog"), ElementsAre("k0"));
  // The in-memory config is updated too, not only the file.
  EXPECT_THAT(cfg->BaseSkillsForProjectKey("shop"), ElementsAre("k0", "k2"));
}

TEST_F(BaseSkills, AllClearAndEscape) {
  auto screen = tui::newAutomatorSkills(Catalogue(3), "veille");
  // Automator choices are stored under the workspace name with the "automator:" prefix.
  EXPECT_EQ(screen.settingsKey, "automator:veille");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("pour ce workspace Automator."));
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("socle du workspace"));
  // "A" ticks every skill.
  d.Key("A");
  EXPECT_THAT(screen.selectedIDs(), ElementsAre("k0", "k1", "k2"));
  d.Key("enter");
  EXPECT_THAT(StoredOnDisk("automator:veille"), ElementsAre("k0", "k1", "k2"));

  auto cfg = Catalogue(3);
  // The stored choice is reloaded, so the second screen starts with k0..k2 ticked.
  cfg->Sessions = config::LoadSessions();
  auto again = tui::newAutomatorSkills(cfg, "veille");
  screentest::Host<decltype(again)&> h(again);
  Driver dd(h);
  // "x" clears everything, then "q" leaves; nothing is written, so disk keeps all three.
  dd.Key("x");
  dd.Key("q");
  EXPECT_NE(dd.Last<tui::goBackMsg>(), nullptr);
  EXPECT_THAT(StoredOnDisk("automator:veille"), ElementsAre("k0", "k1", "k2")) << "leaving stores nothing";
}

// The count line follows every change of the choice; a stored id that left
// the catalogue is never counted.
TEST_F(BaseSkills, CountShownFollowsEveryToggle) {
  auto cfg = Catalogue(4);
  cfg->SetBaseSkillsForProjectKey("shop", {"k2", "retired"});
  auto screen = tui::newProjectSkills(cfg, "shop");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  struct Step {
    std::vector<std::string> keys;
    int count;
  };
  // Cursor trace: it starts at 1 (k2; "retired" is not counted), space on k0 gives 2, two downs
  // and space untick k2 for 1, space again gives 2, "a" ticks all 4, up and space untick k1 for 3,
  // "x" clears to 0, "spacebar" ticks k1 for 1, and "A" then "X" fill and clear before down and
  // space tick k2 for 1.
  const std::vector<Step> steps = {
      {{}, 1},
      {{" "}, 2},                  // k0 ticked
      {{"down", "down", " "}, 1},  // k2 unticked
      {{" "}, 2},                  // and ticked again
      {{"a"}, 4},
      {{"up", " "}, 3},  // k1 unticked
      {{"x"}, 0},
      {{"spacebar"}, 1},
      {{"A", "X", "down", " "}, 1},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    for (const auto& k : steps[i].keys) d.Key(k);
    EXPECT_THAT(StripAnsi(d.View()),
                HasSubstr(fmt::format("{} skill(s) sélectionnée(s) pour ce projet Code.", steps[i].count)))
        << "step " << i;
    // The count shown and the screen's own selection must agree at every step.
    EXPECT_EQ(screen.selectedIDs().size(), static_cast<size_t>(steps[i].count)) << "step " << i;
  }
}

TEST_F(BaseSkills, EmptyCatalogueStillStoresAnEmptyList) {
  auto cfg = Catalogue(0);
  // The stored k9 is not in the empty catalogue, and saving replaces it with an empty list.
  cfg->SetBaseSkillsForProjectKey("shop", {"k9"});
  auto screen = tui::newProjectSkills(cfg, "shop");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("Aucune skill disponible dans la bibliothèque."));
  // With nothing to toggle, no toggle key help is shown.
  EXPECT_THAT(view, Not(HasSubstr("Toggle")));
  d.Key("enter");
  EXPECT_NE(d.Last<tui::goBackMsg>(), nullptr);
  EXPECT_THAT(StoredOnDisk("shop"), IsEmpty());
}

TEST_F(BaseSkills, AFailedSaveStaysWithTheError) {
  auto screen = tui::newProjectSkills(Catalogue(2), "shop");
  // The sessions file cannot be replaced: its place is a folder.
  testenv::WriteFile(config::SessionsPath() + "/blocker", "");
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  d.Key(" ");
  d.Key("enter");
  // A failed save keeps the page open with the error set, saved false, and the tick still in
  // place.
  EXPECT_EQ(d.Last<tui::goBackMsg>(), nullptr);
  ASSERT_TRUE(screen.err.has_value());
  EXPECT_FALSE(screen.saved);
  EXPECT_THAT(screen.selectedIDs(), ElementsAre("k0"));
}

TEST(ShortSkillDesc, CutsWholeCharacters) {
  // Surrounding spaces are trimmed before the length is counted.
  EXPECT_EQ(tui::shortSkillDesc("  court  ", 50), "court");
  // A 200-character text with a limit of 50 becomes 49 characters plus the ellipsis, 50 in all.
  EXPECT_EQ(tui::shortSkillDesc(std::string(200, 'd'), 50), std::string(49, 'd') + "…");
  // The two-byte é sits at the cut point, so it is dropped whole and 48 characters plus the
  // ellipsis remain.
  EXPECT_EQ(tui::shortSkillDesc(std::string(48, 'd') + "é" + std::string(50, 'd'), 50), std::string(48, 'd') + "…");
  // A limit of 5 still gives 19 characters plus the ellipsis, 20 in all.
  EXPECT_EQ(tui::shortSkillDesc(std::string(30, 'd'), 5), std::string(19, 'd') + "…");
}

// A library of 65 skills inside the application, on a terminal 40 columns
// wide and 10 to 12 rows tall, so short that the renderer cuts the frame:
// at every cursor position the rows shown come with the count of those
// left out on each side, under the selection count and above the keys.
class BaseSkillsApp : public tuitest::AppTest {};

TEST_F(BaseSkillsApp, WhatIsBelowIsCountedOnATinyTerminal) {
  // The application needs a current account before it will open the page.
  WriteAccounts({tuitest::Acct("ana", true, true)});
  constexpr int kSkills = 65;
  auto cfg = LoadConfig();
  for (int i = 0; i < kSkills; ++i) {
    config::LibraryItem item;
    item.id = fmt::format("k{:02d}", i);
    item.name = fmt::format("Skill {:02d}", i);
    item.description = "Fait la chose " + std::to_string(i);
    cfg->Library.skills.push_back(item);
  }
  for (const int height : {12, 11, 10}) {
    SCOPED_TRACE(height);
    auto app = tui::NewApp(cfg, {});
    app.currentUser = tuitest::Acct("ana", true, true);
    Driver d(app);
    d.Resize(40, height);
    // The page is opened the way the application does it, by message, and not by building the
    // screen directly.
    d.Send(tui::projectSkillsMsg{"shop", false});
    ASSERT_EQ(app.page(), tui::PageProjectSkills);
    for (int cursor = 0; cursor < kSkills; ++cursor) {
      if (cursor > 0) d.Key("down");
      // The raw frame is cut to 40 by height cells, as the terminal would show it.
      const auto lines = screentest::Shown(d.RawView(), 40, height);
      const std::string view = platform::text::Join(lines, "\n");
      int rows = 0;
      bool selected = false;
      for (const auto& line : lines) {
        if (line.find(" Skill ") == std::string::npos) continue;
        ++rows;
        // The cursor row is marked with "›" and an empty box, since nothing is ticked.
        selected = selected || line.find(fmt::format("› ☐ Skill {:02d}", cursor)) != std::string::npos;
      }
      const auto more = screentest::More(view);
      EXPECT_TRUE(selected) << view;
      // The same accounting as on the short terminal: rows cut by the renderer must still be
      // counted as hidden.
      EXPECT_EQ(more.above + rows + more.below, kSkills) << view;
      EXPECT_THAT(view, HasSubstr("0 skill(s) sélectionnée(s)")) << view;
      EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
      EXPECT_LE(static_cast<int>(lines.size()), height) << view;
    }
  }
}

}  // namespace
