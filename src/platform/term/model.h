#pragma once
// The model a Program (or the headless testing::Driver) runs. Only the loop
// thread calls these, one message at a time: Update, then (at most 60 times
// a second) View.
#include <string>

#include "platform/term/cmd.h"
#include "platform/term/msg.h"

namespace platform::term {

class Model {
 public:
  virtual ~Model() = default;
  // The first command, run as the loop starts (before the first WindowSizeMsg is handled).
  virtual Cmd Init() { return {}; }
  // Changes the model for one message; the command it returns is run off the loop.
  virtual Cmd Update(const Msg& msg) = 0;
  // The whole screen as text, lines separated by "\n". Each line should carry
  // its own colours: only the lines that changed are redrawn.
  virtual std::string View() = 0;
};

}  // namespace platform::term
