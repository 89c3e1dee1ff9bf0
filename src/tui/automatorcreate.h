#pragma once
// The automator workspace creation form: a name (with the folder it gives)
// and an optional description; "enter" creates the workspace off the loop
// and opens it with an agent, as choosing it in the list does.
#include <optional>
#include <string>

#include "config/config.h"
#include "platform/error.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct automatorCreateModel {
  config::Account currentUser;
  std::string name;
  std::string description;
  // 0: the name field, 1: the description field.
  int focus = 0;
  bool creating = false;
  std::optional<platform::Error> err;
  // The creation this form waits for.
  RequestID request = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

 private:
  Cmd create();
};

automatorCreateModel newAutomatorCreate(const config::Account& user);

}  // namespace tui
