#include "platform/proc.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text.h"
#include "support/testenv.h"

namespace proc = platform::proc;
using namespace std::chrono_literals;

TEST(Proc, CapturesOutputAndErrorSeparately) {
  auto r = proc::Run({.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->Success());
  EXPECT_EQ(r->Describe(), "exit status 3");
}

TEST(Proc, CombinedOutputKeepsOrder) {
  auto r = proc::CombinedOutput({.argv = {"sh", "-c", "echo a; echo b >&2; echo c"}});
  EXPECT_EQ(r.output, "a\nb\nc\n");
  EXPECT_TRUE(r.status.has_value());
}

TEST(Proc, ArgumentsAreNeverInterpretedByAShell) {
  auto r = proc::Output({.argv = {"printf", "%s|", "$(touch /tmp/should-not-exist)", "a b", "*"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "$(touch /tmp/should-not-exist)|a b|*|");
}

TEST(Proc, EnvironmentOverridesReplaceInheritedNamesOnce) {
  testenv::ScopedEnv env("KVX_PROC_TEST", "inherited");
  auto r = proc::Output({.argv = {"env"}, .env = {"KVX_PROC_TEST=first", "KVX_PROC_TEST=last"}});
  ASSERT_TRUE(r.has_value());
  size_t count = 0;
  for (size_t pos = r->find("KVX_PROC_TEST="); pos != std::string::npos; pos = r->find("KVX_PROC_TEST=", pos + 1))
    ++count;
  EXPECT_EQ(count, 1u);
  EXPECT_NE(r->find("KVX_PROC_TEST=last\n"), std::string::npos);
}

TEST(Proc, WorkingFolderAndInput) {
  testenv::TempDir dir;
  auto r = proc::Output({.argv = {"sh", "-c", "pwd; cat"}, .dir = dir.path(), .input = std::string("hello")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, dir.path() + "\nhello");
}

TEST(Proc, NoInputMeansEmptyStandardInput) {
  auto r = proc::Output({.argv = {"cat"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "");
}

TEST(Proc, LargeInputAndOutputDoNotDeadlock) {
  std::string big(1 << 20, 'x');
  auto r = proc::Output({.argv = {"cat"}, .input = big});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), big.size());
}

TEST(Proc, MissingProgramOrFolderIsAnError) {
  EXPECT_FALSE(proc::Run({.argv = {"kvx-no-such-program"}}).has_value());
  auto r = proc::Run({.argv = {"true"}, .dir = "/nonexistent/folder"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("/nonexistent/folder"), std::string::npos);
}

TEST(Proc, ANulByteIsRefusedRatherThanCuttingTheText) {
  const std::string cut("fais ceci\0 puis cela", 20);
  struct Case {
    std::string_view name;
    proc::Command command;
  };
  const Case cases[] = {
      {"argument", {.argv = {"printf", "%s", cut}}},
      {"environment", {.argv = {"true"}, .env = {"TASK=" + cut}}},
      {"working folder", {.argv = {"true"}, .dir = std::string("/tmp\0/x", 7)}},
  };
  for (const auto& c : cases) {
    auto r = proc::Run(c.command);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().message.find("NUL"), std::string::npos) << c.name << ": " << r.error().message;
  }
}

// A process this test started is gone once it no longer exists, is a zombie,
// or its pid now belongs to a process of another group.
bool stillRunningIn(int pid, int group) {
  std::string stat = testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  int ppid = 0, pgrp = 0;
  fields >> state >> ppid >> pgrp;
  return state != 'Z' && state != 'X' && pgrp == group;
}

TEST(Proc, DeadlineKillsTheWholeProcessGroup) {
  testenv::TempDir dir;
  std::string pids = dir / "pids";
  // The grandchild holds the output pipe open and would outlive a kill of its
  // parent alone. Every process of the group writes down its pid.
  auto start = std::chrono::steady_clock::now();
  auto r = proc::Run({.argv = {"sh", "-c",
                               "echo $$ >> " + pids + "; (sleep 30 & echo $! >> " + pids + "; wait) & echo $! >> " +
                                   pids + "; sleep 30 & echo $! >> " + pids + "; wait"},
                      .timeout = 3s});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->Success());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  auto written = platform::text::Fields(testenv::ReadFile(pids));
  ASSERT_EQ(written.size(), 4u) << testenv::ReadFile(pids);
  const int group = std::stoi(written[0]);  // the shell leads its own group
  auto until = std::chrono::steady_clock::now() + 20s;
  for (const auto& p : written) {
    while (stillRunningIn(std::stoi(p), group) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(stillRunningIn(std::stoi(p), group)) << "pid " << p;
  }
}

TEST(Proc, OutputPastItsCapKillsTheChildAndIsNotKept) {
  constexpr size_t kCap = 1 << 20;
  // Capped: a child that writes without end (on either stream) is killed,
  // and what is kept stays near the cap. Uncapped, the same child's 8 MiB
  // are all kept.
  struct Case {
    std::string script;
    size_t cap;
    bool overCap;
  };
  for (const Case& c : {Case{"yes kvx", kCap, true}, Case{"yes kvx >&2", kCap, true},
                        Case{"head -c 8388608 /dev/zero", 0, false}, Case{"head -c 1000 /dev/zero", kCap, false}}) {
    auto r = proc::Run({.argv = {"sh", "-c", c.script}, .output_cap = c.cap});
    ASSERT_TRUE(r.has_value()) << c.script;
    EXPECT_EQ(r->over_cap, c.overCap) << c.script;
    EXPECT_EQ(r->Success(), !c.overCap) << c.script;
    if (c.overCap) {
      EXPECT_EQ(r->term_signal, SIGKILL) << c.script;
      EXPECT_LE(r->out.size() + r->err.size(), kCap + (256 << 10)) << c.script;
      EXPECT_TRUE(r->Describe().starts_with("output over ")) << r->Describe();
    } else if (c.cap == 0) {
      EXPECT_EQ(r->out.size(), 8u << 20);
    }
  }
}

TEST(Proc, LookPathFindsProgramsOnPath) {
  testenv::FakeBin bin;
  bin.Add("kvx-fake-tool");
  auto p = proc::LookPath("kvx-fake-tool");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, bin.dir() + "/kvx-fake-tool");
  EXPECT_FALSE(proc::LookPath("kvx-fake-missing").has_value());
}

TEST(Proc, BackgroundChildrenHaveNoControllingTerminal) {
  proc::Command c;
  c.argv = {"cat", "/proc/self/stat"};
  auto out = proc::Output(c);
  ASSERT_TRUE(out) << out.error().message;
  // Fields after the command name: state, ppid, pgrp, session, tty_nr.
  auto fields = platform::text::Fields(out->substr(out->rfind(')') + 1));
  ASSERT_GE(fields.size(), 5u);
  EXPECT_NE(std::stol(fields[3]), static_cast<long>(::getsid(0))) << "still in the caller's session";
  EXPECT_EQ(fields[4], "0") << "a controlling terminal";
}

// The session loop ignores Ctrl+C and Ctrl+\ while its agent runs; the agent
// itself, like every program started, gets them at their defaults, with no
// signal blocked, whatever the caller's own settings.
TEST(Proc, ChildrenStartWithDefaultSignalsAndNoneBlocked) {
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
  for (bool interactive : {false, true}) {
    proc::Command c{.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}};
    std::string out;
    if (interactive) {
      // An interactive child writes to the terminal: its lines go to a file
      // here. The shell execs grep, so the process started is the one that
      // reads its own status: a shell that forks its child blocks every signal
      // for a moment around the fork, and its child would read that.
      testenv::TempDir dir;
      c.argv = {"sh", "-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + dir.path() + "/out'"};
      c.interactive = true;
      auto r = proc::Run(c);
      ASSERT_TRUE(r && r->Success());
      out = testenv::ReadFile(dir.path() + "/out");
    } else {
      auto r = proc::Output(c);
      ASSERT_TRUE(r) << r.error().message;
      out = *r;
    }
    auto mask = [&](const std::string& name) {
      size_t at = out.find(name + ":");
      EXPECT_NE(at, std::string::npos) << out;
      return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + name.size() + 1), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u) << interactive << "\n" << out;
    const unsigned long long bit = 1ull << (SIGINT - 1) | 1ull << (SIGQUIT - 1) | 1ull << (SIGUSR1 - 1);
    EXPECT_EQ(mask("SigIgn") & bit, 0u) << interactive << "\n" << out;
  }
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
}
