#pragma once
// The account list: every account of accounts.json to pick from. Enter
// identifies the highlighted account; esc ends the application. With no
// account configured it tells the developer to run the onboarding first, and
// the next key ends the application.
#include <string>

#include "config/config.h"
#include "theme/grades.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct userSelectModel {
  ConfigPtr cfg;
  // Index in the configuration's account list; no wrap-around.
  int cursor = 0;
  // The application's grade tables: an account's grade icon stands in for its emoji.
  theme::GradeTables grades;
  // Handed by the application; the accounts that do not fit it scroll.
  pageRoom room;
  listWindow window;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int rainbowOffset) const;
  void refit();
};

userSelectModel newUserSelect(ConfigPtr cfg);

// The animated line of stars under the list's title: a star every 11
// columns, sliding as the offset advances.
std::string userSelectStarLine(int offset, int width);

}  // namespace tui
