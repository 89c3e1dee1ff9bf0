// The README's loop that lists the sessions whose session loop still runs a
// replaced kvx, run as written on private tmux servers, with the program's
// path moved into the test's folder: it lists the sessions of its own tmux
// server only, whatever another server's pane of the same id runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "support/testenv.h"

namespace {

namespace text = platform::text;

// The shell block after the README's "**Upgrading.**".
std::string upgradeLoop() {
  const std::string readme = testenv::ReadFile(KVX_SOURCE_DIR "/README.md");
  const size_t section = readme.find("**Upgrading.**");
  const size_t start = readme.find("```sh\n", section);
  const size_t end = readme.find("```", start + 6);
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return {};
  return readme.substr(start + 6, end - start - 6);
}

TEST(UpgradeListing, TheReadmesLoopListsTheSessionsOfItsOwnServerOnly) {
  std::string loop = upgradeLoop();
  ASSERT_NE(loop.find("/opt/claude-code/kvx (deleted)"), std::string::npos) << loop;
  testenv::PrivateTmux tmux;
  struct OtherServer {
    const testenv::PrivateTmux& tmux;
    ~OtherServer() { tmux.Run({"-L", "other", "kill-server"}); }
  } other{tmux};
  testenv::TempDir dir;
  const std::string kvx = dir / "kvx";
  loop = text::ReplaceAll(loop, "/opt/claude-code/kvx", kvx);
  testenv::MustRun({"cp", "/bin/sleep", kvx});
  // The same pane id %0 on both servers: ours runs only sleep, the other's
  // a replaced kvx. Ours also has a replaced kvx as a pane's program, and
  // one as the child of a pane's shell.
  const auto on = [&](const std::vector<std::string>& server, const std::string& session, const std::string& run) {
    std::vector<std::string> args = server;
    args.insert(args.end(), {"new-session", "-d", "-s", session, run});
    int code = 0;
    tmux.Run(args, &code);
    ASSERT_EQ(code, 0) << session;
  };
  on({}, "sleep-only", "sleep 600");
  on({}, "loop", "'" + kvx + "' 600");
  on({}, "loop-in-a-shell", "exec sh -c \"'" + kvx + "' 601; true\"");
  on({"-L", "other"}, "elsewhere", "'" + kvx + "' 602");
  // The loop itself, before the file goes, says when they all run it.
  const std::string running = text::ReplaceAll(loop, " (deleted)", "");
  const auto listed = [&](const std::string& script) { return testenv::MustRun({"sh", "-c", script}); };
  const std::string elsewhere = text::ReplaceAll(running, "tmux list-panes", "tmux -L other list-panes");
  ASSERT_TRUE(testenv::Eventually([&] {
    return listed(running) == "loop\nloop-in-a-shell\n" && listed(elsewhere) == "elsewhere\n";
  })) << "ours:\n"
      << listed(running) << "the other server's:\n"
      << listed(elsewhere);
  testenv::MustRun({"rm", kvx});

  EXPECT_EQ(listed(loop), "loop\nloop-in-a-shell\n");
}

}  // namespace
