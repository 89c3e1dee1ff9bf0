#pragma once
// Runs one screen model under the headless driver: the driver's messages go
// to the screen's update, its view is drawn at the host's offset and width.
#include <string>
#include <utility>

#include "platform/term/term.h"
#include "platform/term/testing.h"
#include "tui/page.h"

namespace screens {

template <class Screen>
class Host : public platform::term::Model {
 public:
  explicit Host(Screen s, platform::term::Cmd first = {}) : screen(std::move(s)), first_(std::move(first)) {}
  platform::term::Cmd Init() override { return std::move(first_); }
  platform::term::Cmd Update(const platform::term::Msg& msg) override { return screen.update(msg); }
  std::string View() override { return screen.view(offset, width); }

  Screen screen;
  int offset = 0;
  int width = 80;

 private:
  platform::term::Cmd first_;
};

// Every page counts as built for the scope (keys lead where the screens say).
struct AllPagesReachable {
  AllPagesReachable() { tui::SetPageBuiltForTest([](tui::Page) { return true; }); }
  ~AllPagesReachable() { tui::SetPageBuiltForTest(nullptr); }
};

}  // namespace screens
