#pragma once
// The animated welcome after every plain identification: twinkling stars,
// the product name revealed block by block, the mascot, a greeting and an
// invitation to press a key. Driven by the 100 ms tick that the application
// model forwards to this page; the first key reveals everything, the next
// one sends welcomeDoneMsg. Drawn alone, without the page frame.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"
#include "tui/welcome_stars.h"

namespace tui {

extern const std::array<std::string_view, 8> archibaldWelcomeQuotes;

struct welcomeModel {
  std::string userName;
  std::string userColor;
  // The grade icon set at identification, else the account's emoji.
  std::string userEmoji;
  // Ticks received: the application model forwards the 100 ms tick to this page.
  int tickCount = 0;
  // 0..5; only grows.
  int revealPhase = 0;
  // Made with the screen, as wide as the widest layout, and kept for its
  // life: a narrower terminal shows its left part.
  std::vector<star> stars;
  int greetIdx = 0;
  // Places and twinkles the stars.
  randomSource rand;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

// The greeting is drawn from `rand` too, so a seeded source gives a
// repeatable screen.
welcomeModel newWelcome(const config::Account& user, randomSource rand = processRandom());

}  // namespace tui
