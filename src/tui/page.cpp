/*
 * Keeps one static table of facts for each page: its name for logs, whether the page is built, and
 * its mascot context, indexed by the Page value. Every lookup goes through info, which checks the
 * range, so an out-of-range page gets a fallback instead of a read past the end of the table.
 * Tests can replace the built answer through a process-wide hook.
 */
#include "tui/page.h"

#include <array>

#include "tui/archibald.h"
#include "tui/automator.h"
#include "tui/automatorcreate.h"
#include "tui/branches.h"
#include "tui/branchinput.h"
#include "tui/celebration.h"
#include "tui/cliselect.h"
#include "tui/conversation.h"
#include "tui/launching.h"
#include "tui/modeselect.h"
#include "tui/onboarding.h"
#include "tui/previews.h"
#include "tui/projects.h"
#include "tui/projectskills.h"
#include "tui/scheduledactions.h"
#include "tui/sessions.h"
#include "tui/splash.h"
#include "tui/stats.h"
#include "tui/tooldetail.h"
#include "tui/tools.h"
#include "tui/tutorial.h"
#include "tui/userselect.h"
#include "tui/welcome.h"

namespace tui {

namespace {

// built is copied from each model's static built member, and an empty mascot means no strip is
// drawn.
struct PageInfo {
  std::string_view name;
  bool built;
  std::string_view mascot;
};

// In Page order.
constexpr std::array<PageInfo, kPageCount> kPages = {{
    {"Splash", splashModel::built, ""},
    {"UserSelect", userSelectModel::built, ""},
    {"Welcome", welcomeModel::built, ""},
    {"Tutorial", tutorialModel::built, ""},
    // The sessions screen draws its own strip.
    {"Sessions", sessionsModel::built, ""},
    {"ModeSelect", modeSelectModel::built, "projects"},
    {"AutomatorList", automatorListModel::built, "conversation"},
    {"AutomatorCreate", automatorCreateModel::built, ""},
    {"Projects", projectsModel::built, "projects"},
    {"ProjectSkills", projectSkillsModel::built, "tools"},
    {"ScheduledActions", scheduledActionsModel::built, "tools"},
    {"Branches", branchesModel::built, "branches"},
    {"BranchInput", branchInputModel::built, ""},
    {"CLISelect", cliSelectModel::built, ""},
    {"Conversation", conversationModel::built, "conversation"},
    {"Launching", launchingModel::built, ""},
    {"Previews", previewsModel::built, ""},
    {"Tools", toolsModel::built, "tools"},
    {"ToolDetail", toolDetailModel::built, "tools"},
    {"Archibald", archibaldModel::built, "tools"},
    {"Onboarding", onboardingModel::built, "onboarding"},
    {"Stats", statsModel::built, ""},
    {"Celebration", celebrationModel::built, ""},
}};

// There are 23 pages, so a value of 23 (kPageCount) or a negative value yields nullptr.
const PageInfo* info(Page page) {
  int i = static_cast<int>(page);
  return i >= 0 && i < kPageCount ? &kPages[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

// Values outside the enumeration log as "Unknown" rather than failing.
std::string_view PageName(Page page) {
  const auto* p = info(page);
  return p ? p->name : std::string_view("Unknown");
}

// A function-local static, so the hook exists on first use wherever it is called from. It stays
// empty until a test sets it.
std::function<bool(Page)>& builtCheckForTest() {
  static std::function<bool(Page)> check;
  return check;
}

// Passing an empty function brings back the table's answers.
void SetPageBuiltForTest(std::function<bool(Page)> check) { builtCheckForTest() = std::move(check); }

bool PageBuilt(Page page) {
  // A set hook overrides the table for every page, out-of-range values included.
  if (builtCheckForTest()) return builtCheckForTest()(page);
  const auto* p = info(page);
  return p && p->built;
}

// Empty both for pages without a strip and for out-of-range values.
std::string_view MascotContext(Page page) {
  const auto* p = info(page);
  return p ? p->mascot : std::string_view();
}

}  // namespace tui
