#pragma once
// The account's progress: grade and level with the XP bar, the counters kept
// by the recount, and the seven medals, earned or locked. The figures are
// read when the page opens and again when the recount started with it
// answers; drawing reads only the model.
#include <array>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/clock.h"
#include "tui/messages.h"
#include "tui/progress.h"
#include "tui/screen.h"

namespace tui {

struct statsModel {
  std::string userName;
  progressFigures figures;

  // "q" or "esc" leave with statsExitMsg; the recount's answer for the
  // account replaces the figures.
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

// With the figures as the progress file holds them now.
statsModel newStats(const std::string& userName);

// The mascot's comments under the cards, in their fixed order.
extern const std::array<std::string_view, 4> statsComments;
// Which comment shows at a moment: they take turns every few seconds.
size_t statsCommentIndex(platform::TimePoint now);

// Every line of s (empty ones included) with `spaces` blanks in front.
std::string indent(std::string_view s, int spaces);

}  // namespace tui
