#pragma once
// Which pages the keys of the projects, branches and new-branch screens may
// lead to. A key whose page is still a placeholder does nothing and is left
// out of the key bar, so the road never ends on an unfinished screen.
#include "tui/page.h"

namespace tui {

// The page's screen is built (or every page counts as built, for tests).
bool pageReachable(Page page);

// Tests of the keys' effects pretend every page is built.
void SetAllPagesReachableForTest(bool on);

}  // namespace tui
