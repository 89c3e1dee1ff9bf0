#pragma once
// Runs one screen model under the headless driver the way the application
// model shows it: window sizes stop at the application (only the width is
// kept for the view), everything else reaches the screen's update, and the
// view is drawn at a rainbow offset the test chooses.
#include <string>

#include "platform/term/term.h"

namespace screentest {

template <class Screen>
class ScreenHost : public platform::term::Model {
 public:
  explicit ScreenHost(Screen& screen) : screen_(screen) {}

  platform::term::Cmd Update(const platform::term::Msg& msg) override {
    if (const auto* size = msg.as<platform::term::WindowSizeMsg>()) {
      width = size->width;
      return {};
    }
    return screen_.update(msg);
  }
  std::string View() override { return screen_.view(offset, width); }

  int offset = 0;
  int width = 0;

 private:
  Screen& screen_;
};

}  // namespace screentest
