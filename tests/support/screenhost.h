#pragma once
// Runs one screen model alone under the headless driver, the way the
// application model shows it: window sizes stop at the application (the
// size is kept, for the view, and handed to a screen with a list as its
// room: the whole terminal, without the frame), key-generation answers reach the onboarding
// page that asked, everything else reaches the screen's update, and the view
// is drawn at a rainbow offset the test chooses.
//
//   screentest::Host host(tui::newBranches(...));   // owns the screen
//   platform::term::testing::Driver d(host, {.width = 100});
//   d.Start();
//   host.screen.cursor ...
//
//   screentest::Host host(model);                   // drives the test's own
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/term.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "tui/listwindow.h"
#include "tui/messages.h"

namespace screentest {

// Starts the screen without its init (the test delivers the loads itself).
struct NoInit {};

template <class Screen>
class Host : public platform::term::Model {
 public:
  // `first` replaces the screen's own init as the first command, for screens
  // the application starts with a load the test wants to choose.
  explicit Host(Screen s, platform::term::Cmd first = {}) : screen(std::forward<Screen>(s)), first_(std::move(first)) {}
  Host(Screen s, NoInit) : screen(std::forward<Screen>(s)), init_(false) {}

  platform::term::Cmd Init() override {
    if (first_) return std::move(first_);
    if (!init_) return {};
    if constexpr (requires { screen.init(); }) return screen.init();
    return {};
  }
  platform::term::Cmd Update(const platform::term::Msg& msg) override {
    if (const auto* size = msg.as<platform::term::WindowSizeMsg>()) {
      width = size->width;
      height = size->height;
      // Drawn alone: the whole terminal is the page's room.
      if constexpr (requires { screen.resize(tui::pageRoom{}); }) screen.resize(tui::pageRoom{width, height});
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
  // As in the application, 0 until the driver reports a size.
  int width = 0;
  int height = 0;

 private:
  platform::term::Cmd first_;
  bool init_ = true;
};

// A screen passed by name is driven where it lives; a temporary is owned.
template <class Screen>
Host(Screen&&, platform::term::Cmd = {}) -> Host<Screen>;
template <class Screen>
Host(Screen&&, NoInit) -> Host<Screen>;

inline std::string Plain(const std::string& s) { return style::StripAnsi(s); }
inline std::vector<std::string> Lines(const std::string& s) { return platform::text::Split(Plain(s), "\n"); }

// The rows a list says it leaves out: the N of its "↑ N de plus" and
// "↓ N de plus" lines (0 for a side without one).
struct LeftOut {
  int above = 0;
  int below = 0;
};
inline LeftOut More(const std::string& view) {
  LeftOut out;
  for (const auto& line : Lines(view)) {
    const auto count = [&](std::string_view arrow) {
      const auto at = line.find(std::string(arrow) + " ");
      if (at == std::string::npos || line.find(" de plus", at) == std::string::npos) return -1;
      return std::atoi(line.c_str() + at + arrow.size() + 1);
    };
    if (const int n = count("↑"); n >= 0) out.above = n;
    if (const int n = count("↓"); n >= 0) out.below = n;
  }
  return out;
}

// What a terminal `width` x `height` shows of a view, line by line, as the
// renderer draws it: the frame fitted to the height, every line cut to the
// width, escapes removed.
inline std::vector<std::string> Shown(std::string_view view, int width, int height) {
  if (view.ends_with('\n')) view.remove_suffix(1);
  auto lines = platform::term::FitToHeight(platform::text::Split(view, "\n"), height);
  for (auto& line : lines) line = Plain(platform::width::Truncate(line, width));
  return lines;
}

}  // namespace screentest
