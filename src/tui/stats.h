#pragma once
// The account's progress: grade and level with the XP bar, the counters kept
// by the recount, and the seven medals, earned or locked. The page opens with
// the figures the application holds (read at identification or by the last
// recount) and takes those of the recount started with it when it answers.
// Drawing reads only the model (the time too: it comes with the tick).
#include <array>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/clock.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/progress.h"
#include "tui/screen.h"

namespace tui {

struct statsModel {
  std::string userName;
  progressFigures figures;
  // Which mascot comment shows: the time of the last tick.
  platform::TimePoint now{};
  // On a terminal too short for every card the title and keys stay and the
  // cards scroll (up, down, j, k, PgUp, PgDn, Home, End).
  pageRoom room;
  listWindow window;

  void resize(const pageRoom& r);

  // "q" or "esc" leave with statsExitMsg; the recount's answer for the
  // account replaces the figures.
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  // The page in its parts: title, cards, keys.
  scrolledText parts(int rainbowOffset, int width) const;
};

statsModel newStats(const std::string& userName, progressFigures figures, platform::TimePoint now);

// The mascot's comments under the cards, in their fixed order.
extern const std::array<std::string_view, 4> statsComments;
// Which comment shows at a moment: they take turns every few seconds.
size_t statsCommentIndex(platform::TimePoint now);

// Every line of s (empty ones included) with `spaces` blanks in front.
std::string indent(std::string_view s, int spaces);

}  // namespace tui
