#pragma once
// This user's places that come from the environment, looked up again at
// every call (a service and the tests change the environment): each one is
// computed here and nowhere else.
#include <string>

namespace platform::fsx {

// $TMPDIR when it is set and not empty, else "/tmp".
std::string TempDir();
// The private folder of the launcher's state under the home folder:
// $HOME/.config/claude-code.
std::string PrivateConfigDir();
// A folder of the launcher's own under that private folder, or, with no home
// folder, under $TMPDIR/claude-code.
std::string PrivateStateDir(const std::string& name);

}  // namespace platform::fsx
