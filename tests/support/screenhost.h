#pragma once
// Runs one screen model alone under the headless driver, the way the
// application model shows it: window sizes stop at the application (only the
// width is kept, for the view), key-generation answers reach the onboarding
// page that asked, everything else reaches the screen's update, and the view
// is drawn at a rainbow offset the test chooses.
//
//   screentest::Host<tui::branchesModel> host(tui::branchesModel(...));
//   platform::term::testing::Driver d(host, {.width = 100});
//   d.Start();
//   host.screen.cursor ...
//
// Host<Screen&> drives a screen the test keeps itself.
#include <string>
#include <utility>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/term.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "tui/messages.h"

namespace screentest {

template <class Screen>
class Host : public platform::term::Model {
 public:
  // `first` replaces the screen's own init as the first command, for screens
  // the application starts with a load the test wants to choose.
  explicit Host(Screen s, platform::term::Cmd first = {}) : screen(std::forward<Screen>(s)), first_(std::move(first)) {}

  platform::term::Cmd Init() override {
    if (first_) return std::move(first_);
    if constexpr (requires { screen.init(); }) return screen.init();
    return {};
  }
  platform::term::Cmd Update(const platform::term::Msg& msg) override {
    if (const auto* size = msg.as<platform::term::WindowSizeMsg>()) {
      width = size->width;
      return {};
    }
    if constexpr (requires(const tui::githubKeyGenMsg& g) { screen.updateGithubKey(g); }) {
      if (const auto* g = msg.as<tui::githubKeyGenMsg>()) {
        screen.updateGithubKey(*g);
        return {};
      }
    }
    return screen.update(msg);
  }
  std::string View() override { return screen.view(offset, width); }

  Screen screen;
  int offset = 0;
  int width = 80;

 private:
  platform::term::Cmd first_;
};

template <class Screen>
Host(Screen&&, platform::term::Cmd = {}) -> Host<std::remove_cvref_t<Screen>>;

inline std::string Plain(const std::string& s) { return style::StripAnsi(s); }
inline std::vector<std::string> Lines(const std::string& s) { return platform::text::Split(Plain(s), "\n"); }

}  // namespace screentest
