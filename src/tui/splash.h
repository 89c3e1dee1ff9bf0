#pragma once
// Greets the account remembered for this SSH client with a mascot line and
// asks for a yes or no. The application model reads detectedUser and runs
// init() at start; with nobody remembered the splash stays empty and init()
// hands over at once (the only account, or the account list).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "theme/grades.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// "[nom]" stands for the displayed name.
extern const std::array<std::string_view, 8> splashQuotes;

struct splashModel {
  ConfigPtr cfg;
  // The account remembered for this SSH client, if any.
  std::optional<config::Account> detectedUser;
  // 0 = "Oui, c'est moi", 1 = "Non, changer".
  int cursor = 0;
  // Drawn once, so the line stays the same while the colours move.
  int quoteIdx = 0;
  // The application's grade tables: an account's grade icon stands in for its emoji.
  theme::GradeTables grades;

  Cmd init() const;
  Cmd update(const Msg& msg);
  // The width is not used: the splash is two short lines.
  std::string view(int rainbowOffset, int width) const;
};

splashModel newSplash(ConfigPtr cfg);

}  // namespace tui
