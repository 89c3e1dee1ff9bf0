#pragma once
// The pages of the full-screen application, in their fixed order.
#include <functional>
#include <string_view>

namespace tui {

enum Page : int {
  PageSplash = 0,
  PageUserSelect,
  PageWelcome,
  PageTutorial,
  PageSessions,
  PageModeSelect,
  PageAutomatorList,
  PageAutomatorCreate,
  PageProjects,
  PageProjectSkills,
  PageScheduledActions,
  PageBranches,
  PageBranchInput,
  PageCLISelect,
  PageConversation,
  PageLaunching,
  PagePreviews,
  PageTools,
  PageToolDetail,
  PageArchibald,
  PageOnboarding,
  PageStats,
  PageCelebration,
};

inline constexpr int kPageCount = PageCelebration + 1;

// The page's enumerator name without "Page" ("Splash", "ModeSelect"), for
// logs and placeholders.
std::string_view PageName(Page page);

// Whether the page's screen is built (not a placeholder). A screen offers no
// key that leads to a page whose screen is not built.
bool PageBuilt(Page page);
// Tests of keys that lead to other pages decide which pages count as built;
// an empty function restores the real answer.
void SetPageBuiltForTest(std::function<bool(Page)> check);

// The mascot context of the strip drawn under the page, empty for none.
std::string_view MascotContext(Page page);

}  // namespace tui
