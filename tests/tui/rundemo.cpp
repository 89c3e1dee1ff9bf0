// Runs the full-screen application on the real terminal for the tests:
//   kvx_tui_demo ROOT [WORDS...]
// with every fixed location under ROOT (HOME comes from the environment),
// then prints the result once the terminal is given back.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "tui/app.h"
#include "tui/options.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  config::SetRootsForTest(std::string(argv[1]));
  auto cfg = config::Load();
  if (!cfg) return 1;
  auto result = tui::Run(*cfg, tui::ParseArgs(std::vector<std::string>(argv + 2, argv + argc)));
  if (!result) {
    std::printf("error: %s\n", result.error().message.c_str());
  } else if (!*result) {
    std::printf("result: none\n");
  } else {
    if (const auto* attach = std::get_if<tui::AttachSession>(&**result))
      std::printf("result: attach %s\n", attach->name.c_str());
    else
      std::printf("result: pending %d\n", static_cast<int>(std::get<tui::RunPending>(**result).action));
  }
  std::fflush(stdout);
  return 0;
}
