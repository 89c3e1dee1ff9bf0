#pragma once
// This user's places that come from the environment, looked up again at
// every call (a service and the tests change the environment): each one is
// computed here and nowhere else.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::fsx {

// The user's home folder from $HOME (empty when unset).
std::string HomeDir();
// $TMPDIR when it is set and not empty, else "/tmp".
std::string TempDir();
// The private folder of the launcher's state under the home folder:
// $HOME/.config/claude-code.
std::string PrivateConfigDir();
// A folder of the launcher's own, and whether it fell back to the shared
// temporary folder, where another account may have made it first.
struct StateDir {
  std::string path;
  bool shared = false;
};
// A folder of the launcher's own under that private folder, or, with no home
// folder, under $TMPDIR/claude-code (shared).
StateDir PrivateStateDir(const std::string& name);

// A fresh folder under the temporary directory (for tests and scratch work).
[[nodiscard]] Result<std::string> MakeTempDir(std::string_view prefix);

}  // namespace platform::fsx
