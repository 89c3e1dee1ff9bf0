#pragma once
// The pages of the full-screen application, in their fixed order.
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
// logs.
std::string_view PageName(Page page);

// The mascot context of the strip drawn under the page, empty for none.
std::string_view MascotContext(Page page);

}  // namespace tui
