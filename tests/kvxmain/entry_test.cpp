/*
 * Drives the launcher's entry point m::Main with hooks from Recorder in place of the application,
 * the tmux attach and the session check, each case inside its own testenv::Sandbox. The tests
 * cover how words and flags become tui::Options, exit statuses, the debug log, and what Main does
 * with each outcome. For attach outcomes they check whether Main attaches or restarts. For pending
 * actions they check which fake programs run and with what arguments. Restarts are observed
 * through a shell script written at BaseDir()/kvx that records the arguments it was run with.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "kvxmain/kvxmain.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace m = kvx::main;

namespace {

// Supplies the hooks Main needs and records what it receives: the options given to the
// application, the name of each attach, and the number of attaches.
struct Recorder {
  bool ran = false;
  tui::Options opts;
  // Left empty, the application returns no outcome, so Main has nothing to attach or run.
  std::optional<tui::Outcome> result;
  std::string attached;
  // Counted separately from attached so a test can tell "never attached" apart from an attach to
  // an empty name.
  int attaches = 0;
  // The session chosen: there, ending as the attach starts, failing to attach.
  bool live = true, endsAtAttach = false, attachFails = false;
  m::Hooks hooks() {
    m::Hooks h;
    // The configuration is ignored; the preset result is returned unchanged on every call.
    h.runApp = [this](config::Config&, const tui::Options& o) -> platform::Result<std::optional<tui::Outcome>> {
      ran = true;
      opts = o;
      return result;
    };
    h.attach = [this](const std::string& name) -> platform::Status {
      attached = name;
      ++attaches;
      // live is cleared before the failure is reported, so a sessionExists check after the failed
      // attach sees the session as gone.
      if (endsAtAttach) live = false;
      if (attachFails) return platform::Failf("can't find session: {}", name);
      return {};
    };
    // Every name gets the same answer, the current value of live.
    h.sessionExists = [this](const std::string&) { return live; };
    return h;
  }
};

}  // namespace

TEST(StartOptions, PositionalWords) {
  struct Case {
    std::vector<std::string> args;
    std::string project, branch;
    bool tutorial = false, tools = false, resume = false, onboard = false;
  };
  // A first word of tuto, tools or resume selects a mode and drops any further words. The match is
  // case-sensitive, so "Tools" is a project. Otherwise words are project then branch, and a third
  // is ignored. --onboard is a flag only before the words; after them it is a branch. "--" ends
  // flags, so dash-led words become project and branch.
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"tuto"}, "", "", true},
      {{"tools"}, "", "", false, true},
      {{"resume"}, "", "", false, false, true},
      {{"tuto", "shop"}, "", "", true},
      {{"Tools"}, "Tools", ""},
      {{"shop"}, "shop", ""},
      {{"shop", "feature/x", "extra"}, "shop", "feature/x"},
      {{"--onboard", "shop"}, "shop", "", false, false, false, true},
      {{"shop", "--onboard"}, "shop", "--onboard"},
      {{"--", "-moi", "-x"}, "-moi", "-x"},
  };
  for (const auto& c : cases) {
    // A fresh sandbox per case keeps the log and configuration of one case away from the next.
    testenv::Sandbox sb;
    Recorder r;
    EXPECT_EQ(m::Main(c.args, r.hooks()), 0);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.opts.DirectProject, c.project);
    EXPECT_EQ(r.opts.DirectBranch, c.branch);
    EXPECT_EQ(r.opts.Tutorial, c.tutorial);
    EXPECT_EQ(r.opts.Tools, c.tools);
    EXPECT_EQ(r.opts.Resume, c.resume);
    EXPECT_EQ(r.opts.Onboard, c.onboard);
  }
}

TEST(EntryPoint, ExitStatusesAndModePrecedence) {
  testenv::Sandbox sb;
  Recorder r;
  // Help exits 0; an unknown flag or an unparsable interval value exits 2, and none of these
  // reaches the application.
  EXPECT_EQ(m::Main({"-h"}, r.hooks()), 0);
  EXPECT_EQ(m::Main({"--help"}, r.hooks()), 0);
  EXPECT_EQ(m::Main({"--nope"}, r.hooks()), 2);
  EXPECT_EQ(m::Main({"--scheduled-actions-interval=xyz"}, r.hooks()), 2);
  EXPECT_FALSE(r.ran);
  // The session loop wins over the other modes; an unknown user ends it with status 1.
  EXPECT_EQ(m::Main({"--session-loop", "--scheduled-actions-loop", "--user", "ghost"}, r.hooks()), 1);
  EXPECT_FALSE(r.ran);
  // The other modes never open the debug log nor load the configuration
  // (the scheduled-actions and transfer services run until stopped: see
  // their end-to-end tests).
  EXPECT_FALSE(testenv::Exists(config::DebugLogPath()));
}

TEST(EntryPoint, TransferAddressDefault) {
  // Starts with the variable unset; each case then sets it, or leaves it unset for nullopt.
  testenv::ScopedEnv env("ZOR_TERMINAL_TRANSFER_ADDR", std::nullopt);
  struct Case {
    std::optional<std::string> var;
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {{std::nullopt, {}, "127.0.0.1:7683"},
                                   {"", {}, "127.0.0.1:7683"},
                                   {"0.0.0.0:9000", {}, "0.0.0.0:9000"},
                                   {"0.0.0.0:9000", {"--terminal-transfer-addr=127.0.0.1:1"}, "127.0.0.1:1"}};
  for (const auto& c : cases) {
    env.Set("ZOR_TERMINAL_TRANSFER_ADDR", c.var);
    m::Flags f;
    platform::flags::FlagSet fs("kvx");
    // The variable is set before the flags are declared, and only the parsed field is checked.
    m::DeclareFlags(fs, f);
    ASSERT_EQ(fs.Parse(c.args).outcome, platform::flags::FlagSet::Outcome::Ok);
    EXPECT_EQ(f.terminalTransferAddr, c.want);
  }
}

TEST(EntryPoint, DebugLogListsAccounts) {
  testenv::Sandbox sb;
  // A fixed SSH_CLIENT makes the log's second line predictable.
  sb.env().Set("SSH_CLIENT", "10.0.0.9 4000 22");
  testenv::WriteFile(config::AccountsPath(),
                     R"({"accounts":[{"name":"dev1","welcomed":true},{"name":"dev2"}],"api_backup":{"key":""}})");
  // Old content must not survive: the log is expected to begin with the start header.
  testenv::WriteFile(config::DebugLogPath(), "stale content from an earlier run\n");
  Recorder r;
  ASSERT_EQ(m::Main({}, r.hooks()), 0);
  std::string log = testenv::ReadFile(config::DebugLogPath());
  // Only the text before TERM= is compared exactly; what follows is only searched.
  EXPECT_EQ(log.substr(0, log.find("TERM=")), "=== kvx started ===\nSSH_CLIENT=10.0.0.9 4000 22\n");
  // Accounts are listed as a count, then one indexed line each, with welcomed and tutorial shown
  // false when the entry lacks them.
  EXPECT_NE(
      log.find(
          "accounts=2\n  [0] name=dev1 welcomed=true tutorial=false\n  [1] name=dev2 welcomed=false tutorial=false\n"),
      std::string::npos)
      << log;
}

TEST(EntryPoint, DebugLogNeverFollowsALink) {
  testenv::Sandbox sb;
  std::string victim = sb.path("victim");
  testenv::WriteFile(victim, "precious");
  ::mkdir(sb.path("tmp").c_str(), 0755);
  // The debug log path is a symbolic link to a file that must keep its content.
  ASSERT_EQ(::symlink(victim.c_str(), config::DebugLogPath().c_str()), 0);
  Recorder r;
  EXPECT_EQ(m::Main({}, r.hooks()), 0);
  // The app still runs even though the log could not be opened through the link.
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(testenv::ReadFile(victim), "precious");
}

TEST(EntryPoint, AttachesToTheResultingSession) {
  testenv::Sandbox sb;
  Recorder r;
  r.result = tui::AttachSession{"shop-main"};
  EXPECT_EQ(m::Main({}, r.hooks()), 0);
  EXPECT_EQ(r.attached, "shop-main");
  // No outcome means no attach.
  Recorder none;
  EXPECT_EQ(m::Main({}, none.hooks()), 0);
  EXPECT_EQ(none.attaches, 0);
  // A session without a name is nothing to attach to.
  Recorder nameless;
  nameless.result = tui::AttachSession{""};
  EXPECT_EQ(m::Main({}, nameless.hooks()), 0);
  EXPECT_EQ(nameless.attaches, 0);
}

// A session picked from the list (or just launched) is attached whatever its
// name: one named like a pending-action word must not start that action.
TEST(EntryPoint, ASessionNamedLikeAPendingActionIsAttached) {
  // Each name matches a pending-action word. Fake claude and gh binaries and a restart script that
  // touches "restarted" would reveal any action or restart that Main wrongly started.
  for (const std::string name : {"__tool_install__", "__claude_login__", "__gh_login__", "__tool_resume__:abc"}) {
    testenv::Sandbox sb;
    testenv::FakeBin bin;
    for (const char* p : {"claude", "gh"}) bin.Add(p);
    testenv::WriteFile(config::BaseDir() + "/kvx", "#!/bin/sh\ntouch '" + sb.path("restarted") + "'\n", 0755);
    Recorder r;
    r.result = tui::AttachSession{name};
    // Stdout is captured only to keep Main's printing out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(m::Main({}, r.hooks()), 0) << name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.attached, name);
    EXPECT_TRUE(bin.Calls("claude").empty()) << name;
    EXPECT_TRUE(bin.Calls("gh").empty()) << name;
    EXPECT_FALSE(testenv::Exists(sb.path("restarted"))) << name;
  }
}

// A session that ended between its choice and the attach: tmux's "can't
// find session" was all the developer saw, and the launcher ended. Now it
// says so in French and starts again on the page the session came from.
TEST(EntryPoint, ASessionEndedBeforeTheAttachBringsTheLauncherBack) {
  struct Case {
    std::string name;
    bool live, endsAtAttach, attachFails;
    int attaches;
    bool restarted;
  };
  // Gone before: the session check fails, so no attach is tried and the launcher restarts. Gone
  // during: the attach fails and the session then reports gone, giving a restart. Other failure:
  // the attach fails but the session still exists, so there is no restart and no message.
  // Attached: nothing else happens.
  const std::vector<Case> cases = {
      {"gone before", false, false, false, 0, true},
      {"gone during", true, true, true, 1, true},
      {"other failure", true, false, true, 1, false},
      {"attached", true, false, false, 1, false},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::BaseDir() + "/kvx",
                       "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + sb.path("restart") + "'\n", 0755);
    Recorder r;
    r.live = c.live;
    r.endsAtAttach = c.endsAtAttach;
    r.attachFails = c.attachFails;
    // The second field holds the words of the page to return to, here the project "shop".
    r.result = tui::AttachSession{"shop-main-ask", {"shop"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(m::Main({}, r.hooks()), 0) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.attaches, c.attaches) << c.name;
    if (c.restarted) {
      // The restart passes --session-ended=name, then "--", then the page's words, so those words
      // are never read as flags.
      EXPECT_EQ(testenv::ReadFile(sb.path("restart")), "--session-ended=shop-main-ask\n--\nshop\n") << c.name;
      EXPECT_NE(out.find("La session shop-main-ask s'est terminée avant de s'ouvrir."), std::string::npos) << out;
    } else {
      EXPECT_FALSE(testenv::Exists(sb.path("restart"))) << c.name;
      EXPECT_EQ(out.find("s'est terminée"), std::string::npos) << c.name << out;
    }
  }
}

// A project or branch made outside kvx may begin with "-": the restart's
// words must come back as the same page, never as an unknown flag that
// leaves the developer out of the launcher.
TEST(EntryPoint, TheRestartsWordsAreNeverTakenForFlags) {
  struct Case {
    std::vector<std::string> back;
    std::string project, branch;
  };
  // Each set of words begins with a dash; even "--onboard" and "--" must come back as project and
  // branch.
  const std::vector<Case> cases = {
      {{"-moi"}, "-moi", ""},
      {{"-moi", "-x"}, "-moi", "-x"},
      {{"--onboard", "main"}, "--onboard", "main"},
      {{"--", "--help"}, "--", "--help"},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::BaseDir() + "/kvx",
                       "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + sb.path("restart") + "'\n", 0755);
    Recorder ended;
    ended.live = false;
    ended.result = tui::AttachSession{"moi-main", c.back};
    testing::internal::CaptureStdout();
    // The session is reported gone, so this run only restarts and records the restart's arguments.
    ASSERT_EQ(m::Main({}, ended.hooks()), 0);
    testing::internal::GetCapturedStdout();
    std::string recorded = testenv::ReadFile(sb.path("restart"));
    ASSERT_TRUE(recorded.ends_with('\n')) << recorded;
    // The trailing newline is dropped before splitting, or the last word would be empty.
    recorded.pop_back();
    const std::vector<std::string> again = platform::text::Split(recorded, "\n");
    Recorder restarted;
    testing::internal::CaptureStderr();
    // The recorded arguments are fed back to Main as a second launch.
    EXPECT_EQ(m::Main(again, restarted.hooks()), 0) << c.project;
    // An empty stderr shows that no word was rejected as an unknown flag.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.project;
    ASSERT_TRUE(restarted.ran) << c.project;
    EXPECT_EQ(restarted.opts.SessionEnded, "moi-main");
    EXPECT_EQ(restarted.opts.DirectProject, c.project);
    EXPECT_EQ(restarted.opts.DirectBranch, c.branch);
    // A "--onboard" among the words must not switch on onboarding.
    EXPECT_FALSE(restarted.opts.Onboard);
  }
}

TEST(EntryPoint, TheRestartAfterAnEndedSessionCarriesItToTheApplication) {
  testenv::Sandbox sb;
  Recorder r;
  // The page's words can follow --session-ended directly, without "--".
  ASSERT_EQ(m::Main({"--session-ended=shop-main-ask", "shop"}, r.hooks()), 0);
  EXPECT_EQ(r.opts.SessionEnded, "shop-main-ask");
  EXPECT_EQ(r.opts.DirectProject, "shop");
}

TEST(PendingActions, RunTheirCommandsThenRestart) {
  struct Case {
    tui::Pending action;
    std::string word;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;  // program, args
    std::vector<std::string> restartArgs;
    std::string printed;  // a piece of the text printed first, empty for none
  };
  // Each login runs its programs once with the listed arguments, then restarts with --onboard
  // alone. OpenCode needs two programs, npx then opencode.
  const std::vector<Case> cases = {
      {tui::Pending::ClaudeLogin, "claude login", {{"claude", {}}}, {"--onboard"}, "Claude Code va se lancer."},
      {tui::Pending::CodexLogin,
       "codex login",
       {{"codex", {"login", "--device-auth"}}},
       {"--onboard"},
       "colle le code, autorise."},
      {tui::Pending::OpenCodeLogin,
       "opencode login",
       {{"npx", {"opencode-openai-codex-auth@4.4.0"}}, {"opencode", {"auth", "login"}}},
       {"--onboard"},
       "provider Codex OAuth"},
      {tui::Pending::GHLogin, "gh login", {{"gh", {"auth", "login"}}}, {"--onboard"}, "GitHub CLI va s'ouvrir."},
      {tui::Pending::VercelLogin, "vercel login", {{"vercel", {"login"}}}, {"--onboard"}, ""},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::FakeBin bin;
    for (const char* p : {"claude", "codex", "npx", "opencode", "gh", "vercel"})
      bin.Add(p, 1);  // failing logins still restart
    testenv::WriteFile(config::BaseDir() + "/kvx",
                       "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + sb.path("restart") + "'\n", 0755);
    Recorder r;
    r.result = tui::RunPending{c.action};
    testing::internal::CaptureStdout();
    EXPECT_EQ(m::Main({}, r.hooks()), 0) << c.word;
    std::string out = testing::internal::GetCapturedStdout();
    for (const auto& [program, args] : c.calls) {
      auto calls = bin.Calls(program);
      ASSERT_EQ(calls.size(), 1u) << c.word << " " << program;
      EXPECT_EQ(calls[0].args, args) << c.word;
    }
    std::string restart = testenv::ReadFile(sb.path("restart"));
    // The file must hold exactly "--onboard" and a newline, so no other restart argument is
    // allowed.
    EXPECT_EQ(restart, c.restartArgs.empty() ? "" : c.restartArgs[0] + "\n") << c.word;
    if (!c.printed.empty()) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << c.word << out;
    }
    if (c.action == tui::Pending::VercelLogin) {
      // '\a' (BEL) ends terminal-title escapes; the text after the last one must open with a blank
      // line and the vercel launch line.
      std::string afterTitles = out.substr(out.rfind('\a') + 1);
      EXPECT_TRUE(afterTitles.starts_with("\n  → Lancement de vercel login...")) << out;
    }
    // Pending actions never attach.
    EXPECT_EQ(r.attached, "");
  }
}

TEST(PendingActions, InstallerSessionsRunClaudeInTheLibrary) {
  testenv::Sandbox sb;
  testenv::FakeBin bin;
  bin.Add("claude");
  ::system(("mkdir -p '" + config::BaseDir() + "/library'").c_str());
  // The script records only the argument count, so "restart 0" means a restart with no arguments.
  testenv::WriteFile(config::BaseDir() + "/kvx", "#!/bin/sh\necho \"restart $#\" > '" + sb.path("restart") + "'\n",
                     0755);
  Recorder r;
  // The second field is the session to resume; the message shows its first eight characters and an
  // ellipsis, "01234567…".
  r.result = tui::RunPending{tui::Pending::ToolResume, "0123456789abcdef"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(m::Main({}, r.hooks()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("reprise de la session 01234567…"), std::string::npos) << out;
  auto calls = bin.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // The command is skip-permissions, the installer prompt, then --resume with the full session id.
  ASSERT_EQ(calls[0].args.size(), 5u);
  EXPECT_EQ(calls[0].args[0], "--dangerously-skip-permissions");
  EXPECT_EQ(calls[0].args[1], "--system-prompt");
  EXPECT_EQ(calls[0].args[2], m::archibaldPrompt());
  EXPECT_EQ(calls[0].args[3], "--resume");
  EXPECT_EQ(calls[0].args[4], "0123456789abcdef");
  EXPECT_EQ(calls[0].cwd, config::BaseDir() + "/library");
  EXPECT_EQ(testenv::ReadFile(sb.path("restart")), "restart 0\n");
}

TEST(PendingActions, TheInstallerStartsAFreshSession) {
  testenv::Sandbox sb;
  testenv::FakeBin bin;
  bin.Add("claude");
  ::system(("mkdir -p '" + config::BaseDir() + "/library'").c_str());
  testenv::WriteFile(config::BaseDir() + "/kvx", "#!/bin/sh\necho \"restart $#\" > '" + sb.path("restart") + "'\n",
                     0755);
  Recorder r;
  r.result = tui::RunPending{tui::Pending::ToolInstall};
  testing::internal::CaptureStdout();
  EXPECT_EQ(m::Main({}, r.hooks()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Mode installateur"), std::string::npos) << out;
  auto calls = bin.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // Without a session id, --resume and its value are left out.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"--dangerously-skip-permissions", "--system-prompt", m::archibaldPrompt()}));
  EXPECT_EQ(calls[0].cwd, config::BaseDir() + "/library");
  EXPECT_EQ(testenv::ReadFile(sb.path("restart")), "restart 0\n");
  EXPECT_EQ(r.attached, "");
}

// ~/.claude links to whoever switched last, a colleague perhaps: what runs
// Claude Code for the developer identified in the launcher runs it in that
// developer's own folder, and keeps it there when a colleague's launch moves
// the link while it runs; the other logins leave it alone.
TEST(PendingActions, ClaudeCodeRunsInTheIdentifiedDevelopersFolder) {
  struct Case {
    tui::Pending action;
    const char* name;
    bool runsClaude;
  };
  for (const Case& c :
       {Case{tui::Pending::ClaudeLogin, "claude login", true}, Case{tui::Pending::ToolInstall, "installer", true},
        Case{tui::Pending::ToolResume, "installer resume", true},
        Case{tui::Pending::CodexLogin, "codex login", false}}) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    testenv::FakeBin bin;
    const std::string seen = sb.path("seen");
    const std::string home = sb.home();
    // Where ~/.claude leads as Claude Code starts; then bob launches, and
    // Claude Code refreshes its login.
    bin.Add("claude", 0, "", {},
            std::string("readlink \"$HOME/.claude\" > '") + seen + "'\n" + "ln -sfn '" + home +
                "/.claude-users/bob' \"$HOME/.claude\"\n" + testenv::kClaudeFolders +
                "echo refreshed > \"$dir/.credentials.json\"");
    bin.Add("codex");
    ::system(("mkdir -p '" + config::BaseDir() + "/library'").c_str());
    testenv::WriteFile(config::BaseDir() + "/kvx", "#!/bin/sh\nexit 0\n", 0755);
    ::system(
        ("mkdir -p '" + home + "/.claude-users/bob' && ln -s '" + home + "/.claude-users/bob' '" + home + "/.claude'")
            .c_str());
    Recorder r;
    // The third field names the developer identified in the launcher; only the resume case carries
    // a session id.
    r.result = tui::RunPending{c.action, c.action == tui::Pending::ToolResume ? "0123456789abcdef" : "", "ana"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(m::Main({}, r.hooks()), 0);
    testing::internal::GetCapturedStdout();
    if (c.runsClaude) {
      // Claude Code must start with the link on the developer's folder, and its refresh must land
      // there, not in the colleague's.
      EXPECT_EQ(testenv::ReadFile(seen), home + "/.claude-users/ana\n");
      EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/ana/.credentials.json"), "refreshed\n");
      EXPECT_FALSE(testenv::Exists(home + "/.claude-users/bob/.credentials.json"));
    } else {
      // A codex login leaves the link where it was.
      EXPECT_EQ(platform::fsx::ReadLink(home + "/.claude").value_or(""), home + "/.claude-users/bob");
    }
  }
}

TEST(PendingActions, InstallerPromptHasItsFixedLines) {
  // Checks the prompt's first line and a set of lines that must appear somewhere in it.
  std::string p = m::archibaldPrompt();
  EXPECT_TRUE(p.starts_with("Tu es Archibald, le bibliothécaire fou de Korvel Code. 📚🔮✨\n"));
  for (const char* line :
       {"Ton style :", "🔮 PHASE 1 — IDENTIFICATION DU SORTILÈGE", "📜 PHASE 2 — L'INVOCATION",
        "- Grimoire (Skill) → /opt/claude-code/library/skills/{nom}/SKILL.md",
        "- Portail (MCP) → config dans ~/.agent.json + dépendances npm/pip",
        "- Artefact (Plugin) → claude plugin install", "⚗️ PHASE 3 — INSCRIPTION AU GRAND REGISTRE",
        "🧪 PHASE 4 — TEST DE L'ENCHANTEMENT", "🎉 PHASE 5 — CÉLÉBRATION",
        "Le symlink ~/.claude/skills → /opt/claude-code/library/skills/ existe déjà.", "Tu es fou mais compétent."})
    EXPECT_NE(p.find(line), std::string::npos) << line;
}

// gh's active login is whoever switched last: the installer, an agent like
// the others, acts on GitHub as the developer identified in the launcher,
// with a token that goes to it alone, not into the debug log.
TEST(PendingActions, TheInstallerActsOnGitHubAsItsDeveloper) {
  testenv::Sandbox sb;
  testenv::FakeBin bin;
  // GH_TOKEN starts unset, so any value claude sees comes from Main.
  testenv::ScopedEnv token("GH_TOKEN", std::nullopt);
  // The log is emptied first, so anything found in it comes from this run.
  testenv::WriteFile(config::DebugLogPath(), "");
  testenv::WriteFile(config::AccountsPath(), R"({"accounts":[
    {"name":"bob","github_user":"bob-gh"},{"name":"ana","github_user":"ana-gh"}],"api_backup":{"key":""}})");
  // gh knows both GitHub logins with the colleague's active, so the token must be picked for the
  // identified developer, not for the active login.
  testenv::AddMultiLoginGh(bin, {"bob-gh", "ana-gh"}, "bob-gh");
  // The fake claude records the GH_TOKEN it receives.
  bin.Add("claude", 0, "", {"GH_TOKEN"});
  ::system(("mkdir -p '" + config::BaseDir() + "/library'").c_str());
  testenv::WriteFile(config::BaseDir() + "/kvx", "#!/bin/sh\nexit 0\n", 0755);
  Recorder r;
  r.result = tui::RunPending{tui::Pending::ToolInstall, "", "ana"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(m::Main({}, r.hooks()), 0);
  testing::internal::GetCapturedStdout();
  auto calls = bin.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].env.at("GH_TOKEN"), "gho_ana-gh");
  // The token must reach claude only through its environment, never in its arguments.
  for (const auto& arg : calls[0].args) EXPECT_EQ(arg.find("gho_"), std::string::npos);
  const std::string log = testenv::ReadFile(config::DebugLogPath());
  EXPECT_NE(log.find("kvx started"), std::string::npos) << log;
  // The log is written for this run but holds no token.
  EXPECT_EQ(log.find("gho_"), std::string::npos) << log;
}
