#pragma once
// The seven-step guided tour: one card per step (icon and number, title, the
// mascot and its speech, an in-practice box, what it brings, a progress bar
// and the keys). Next on the last step, or q / esc anywhere, sends
// tutorialDoneMsg. Drawn alone, without the page frame; receives the tick.
#include <string>
#include <vector>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct tutorialStep {
  std::string icon;
  std::string title;
  // The mascot's speech.
  std::string archibald;
  // Lines starting with two blanks, joined by "\n".
  std::string pratique;
  // What the feature brings.
  std::string benefice;
};

// The seven steps, in order. The preview example names the configured base domain.
std::vector<tutorialStep> tutorialSteps();

struct tutorialModel {
  // Index in tutorialSteps(), 0..6.
  int step = 0;
  // Ticks received: the application model forwards the 100 ms tick to this
  // page. The drawing animates from the rainbow offset instead.
  int tickCount = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

tutorialModel newTutorial();

// The four-line mascot, its sparkle and eye changing every 10 offset units.
std::string tutorialArchibaldArt(int rainbowOffset);

// Two blanks, then width − 6 cells (at least 10): current/total of them full
// in rainbow colours, the rest dim.
std::string renderProgressBar(int current, int total, int width, int offset);

}  // namespace tui
