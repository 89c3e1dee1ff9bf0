/*
 * Works out the user's home, temporary, configuration and state folders from the environment at
 * each call, and makes fresh scratch folders under the temporary one.
 */
#include "platform/places.h"

#include <cstring>

#include "platform/fsx.h"
#include "platform/proc.h"

namespace platform::fsx {

std::string HomeDir() { return proc::Getenv("HOME"); }

std::string TempDir() {
  std::string tmp = proc::Getenv("TMPDIR");
  return tmp.empty() ? "/tmp" : tmp;
}

std::string PrivateConfigDir() { return Join({HomeDir(), ".config", "claude-code"}); }

StateDir PrivateStateDir(const std::string& name) {
  // With $HOME empty, state goes under the temporary folder and is flagged shared.
  if (!HomeDir().empty()) return {Join({PrivateConfigDir(), name}), false};
  return {Join({TempDir(), "claude-code", name}), true};
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  // With $TMPDIR unset and prefix "run", the pattern is "/tmp/runXXXXXX".
  std::string tmpl = fmt::format("{}/{}XXXXXX", TempDir(), prefix);
  auto made = MakeDirFromPattern(tmpl);
  if (!made) return Failf("mkdtemp {}: {}", tmpl, std::strerror(made.error().code));
  return made;
}

}  // namespace platform::fsx
