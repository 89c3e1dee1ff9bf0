#pragma once
// The account's progress: grade and level with the XP bar, the counters kept
// by the recount, and the seven medals, earned or locked. Every drawing reads
// the progress file afresh, so changes made by another launcher show up on
// the next frame.
#include <array>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/clock.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct statsModel {
  static constexpr bool built = true;

  std::string userName;

  // "q" or "esc" leave with statsExitMsg; nothing else does anything.
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

statsModel newStats(const std::string& userName);

// The mascot's comments under the cards, in their fixed order.
extern const std::array<std::string_view, 4> statsComments;
// Which comment shows at a moment: they take turns every few seconds.
size_t statsCommentIndex(platform::TimePoint now);

// Every line of s (empty ones included) with `spaces` blanks in front.
std::string indent(std::string_view s, int spaces);

}  // namespace tui
