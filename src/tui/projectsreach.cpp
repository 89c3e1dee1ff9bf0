/*
 * A page counts as reachable when its screen is built, or whenever tests switch every page on.
 */
#include "tui/projectsreach.h"

#include <atomic>

namespace tui {

namespace {
std::atomic<bool> allReachable{false};
}  // namespace

bool pageReachable(Page page) { return allReachable.load() || PageBuilt(page); }

void SetAllPagesReachableForTest(bool on) { allReachable.store(on); }

}  // namespace tui
