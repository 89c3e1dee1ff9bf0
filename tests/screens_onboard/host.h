#pragma once
// Runs one screen model in the headless driver, the way the application
// model hands it keys, results and ticks.
#include <string>

#include "platform/term/term.h"
#include "tui/messages.h"

namespace screens {

template <class M>
class Host : public platform::term::Model {
 public:
  explicit Host(M& model, int offset = 0) : model_(model), offset_(offset) {}
  platform::term::Cmd Init() override {
    if constexpr (requires(M& m) { m.init(); })
      return model_.init();
    else
      return {};
  }
  platform::term::Cmd Update(const platform::term::Msg& msg) override {
    if (const auto* size = msg.as<platform::term::WindowSizeMsg>()) {
      width_ = size->width;
      return {};
    }
    // The application model hands every key-generation result to the
    // onboarding model, whatever page is shown.
    if constexpr (requires(M& m, const tui::githubKeyGenMsg& g) { m.updateGithubKey(g); }) {
      if (const auto* g = msg.as<tui::githubKeyGenMsg>()) {
        model_.updateGithubKey(*g);
        return {};
      }
    }
    return model_.update(msg);
  }
  std::string View() override { return model_.view(offset_, width_); }

 private:
  M& model_;
  int offset_;
  int width_ = 0;
};

}  // namespace screens
