/*
 * Hands out request numbers by incrementing one process-wide atomic counter.
 */
#include "tui/screen.h"

#include <atomic>

namespace tui {

RequestID NewRequest() {
  static std::atomic<RequestID> last{0};
  return ++last;
}

}  // namespace tui
