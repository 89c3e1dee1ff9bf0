// The launcher ended (SIGTERM, SIGHUP) while it is attached: its tmux client
// ends with it, the terminal is given back as it found it, and the launcher
// ends by that signal. Run for real: the launcher's attach in a pane of a
// private tmux server, attached to another session of that server.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;

// A client that takes the terminal over and will not end: killed past the
// launcher's grace, it leaves everything on.
constexpr const char* kStubbornClient =
    "#!/bin/sh\n"
    "trap '' TERM HUP\n"
    "printf '\\033[?1049h\\033[?1000h\\033[?1h\\033=\\033[?25l'\n"
    "stty raw -echo\n"
    "echo $$ > \"$CLIENT_PID\"\n"
    "exec sleep 600\n";

TEST(AttachEnded, TheClientEndsWithTheLauncherAndTheTerminalIsGivenBack) {
  const struct {
    int sig;
    bool stubborn;
    std::string ended;
  } cases[] = {{SIGTERM, false, "ended 143"}, {SIGHUP, false, "ended 129"}, {SIGTERM, true, "ended 143"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ended + (c.stubborn ? " stubborn" : ""));
    testenv::PrivateTmux tmux;
    testenv::TempDir dir;
    int code = 0;
    tmux.Run({"new-session", "-d", "-s", "agent", "-x", "80", "-y", "24", "cat"}, &code);
    ASSERT_EQ(code, 0);
    tmux.Run({"set-option", "-g", "mouse", "on"});
    std::string path;
    if (c.stubborn) {
      testenv::WriteFile(dir / "bin/tmux", kStubbornClient, 0755);
      path = "PATH='" + (dir / "bin") + "':\"$PATH\" CLIENT_PID='" + (dir / "client") + "' ";
    }
    // The shell around the launcher, as the developer's login: it comes back
    // once the launcher has ended, and looks at its terminal then.
    const std::string shell = "stty -g > '" + (dir / "before") + "'; env -u TMUX " + path +
                              "'" KVX_ATTACH_PROBE "' agent '" + (dir / "pid") + "'; echo \"ended $?\"; stty -g > '" +
                              (dir / "after") + "'; sleep 600";
    tmux.Run({"new-session", "-d", "-s", "login", "-x", "80", "-y", "24", shell}, &code);
    ASSERT_EQ(code, 0);
    const auto pane = [&](const std::string& format) {
      return tmux.Run({"display-message", "-p", "-t", "login", format});
    };
    std::string client;
    ASSERT_TRUE(testenv::Eventually([&] {
      client = c.stubborn ? testenv::ReadFile(dir / "client")
                          : tmux.Run({"list-clients", "-t", "agent", "-F", "#{client_pid}"});
      return !client.empty() && pane("#{alternate_on}#{mouse_any_flag}") == "11";
    }));
    const std::string launcher = testenv::ReadFile(dir / "pid");
    ASSERT_EQ(::kill(std::atoi(launcher.c_str()), c.sig), 0);

    EXPECT_TRUE(testenv::Eventually([&] { return ::kill(std::atoi(client.c_str()), 0) != 0 && errno == ESRCH; }))
        << "client " << client << " still there";
    EXPECT_TRUE(testenv::Eventually([&] {
      return tmux.Run({"capture-pane", "-p", "-t", "login"}).find(c.ended) != std::string::npos;
    })) << tmux.Run({"capture-pane", "-p", "-t", "login"});
    ASSERT_TRUE(testenv::Eventually(
        [&] { return testenv::Exists(dir / "after") && !testenv::ReadFile(dir / "after").empty(); }));
    EXPECT_EQ(testenv::ReadFile(dir / "after"), testenv::ReadFile(dir / "before"));
    EXPECT_EQ(pane("#{alternate_on}#{mouse_any_flag}#{keypad_flag}#{cursor_flag}"), "0001");
  }
}

}  // namespace
