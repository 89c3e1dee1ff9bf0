/*
 * Checks the tmux wrapper against a private tmux server that each fixture starts, reading the
 * results back with raw tmux commands through `server.Run`. Session-name building and parsing are
 * checked as pure functions. The TmuxTest tests create sessions, dress them (status bar, scroll
 * mode, titles), and type or paste into panes. `Viewer` attaches a real client from a second
 * server, so the drawn status line and terminal title can be read. `testenv::FakeBin` wrappers
 * record each tmux call before handing it to the real tmux, which lets tests count calls or inject
 * failures. `eventually` polls for anything tmux does in the background.
 */
#include "tmux/tmux.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

namespace text = platform::text;

// Waits for something tmux does in the background (a hook, a pane's program
// reading its input); fails only when it never happens.
bool eventually(const std::function<bool()>& done) {
  // The deadline is 15 seconds of polling every 20 ms, so at most about 750 checks before giving
  // up.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return done();
}

// This is the exact status-left text the scroll-mode hook installs. Tests compare it byte for byte
// against what tmux reports, and its length is pinned further down.
const std::string kScrollBanner =
    "#[fg=#1a1a2e,bg=#ff3366] #[bg=#ff6633] #[bg=#ffcc33] #[bg=#33cc66] #[bg=#3399ff] #[bg=#9933ff] "
    "#[bg=#1a1a2e,fg=#e0e0e0,bold] MODE SCROLL  ↑↓ scroller  #[fg=#ffcc33]Esc retour  D détacher "
    "#[fg=#1a1a2e,bg=#ff3366] #[bg=#ff6633] #[bg=#ffcc33] #[bg=#33cc66] #[bg=#3399ff] #[bg=#9933ff] ";
// This is the tail that SetStatusBar puts on status-right. When an address is given it follows it
// after " | ", and with no address it stands alone.
const std::string kScrollHelp = " Molette scroll | Selection souris | Ctrl+B ";

class TmuxTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and torn down in reverse, so the sandbox exists for the
  // whole life of the server.
  testenv::Sandbox sandbox;
  testenv::PrivateTmux server;

  // A session whose program lives until the server is killed.
  void start(const std::string& name, const std::string& command = "sleep 600", std::string dir = "") {
    // A fatal assertion inside this void helper returns only from the helper, not from the test.
    // The tests that call it rely on later checks failing instead.
    auto s = tmux::CreateSession(name, command, dir.empty() ? sandbox.home() : dir);
    ASSERT_TRUE(s) << s.error().message;
  }
  std::string option(const std::string& session, const std::string& name) {
    // The leading "=" makes tmux match the session name exactly instead of by prefix. The trailing
    // ":" targets the session itself, and "-v" prints the value alone.
    return server.Run({"show-options", "-t", "=" + session + ":", "-v", name});
  }
  // A status option as tmux expands it for the drawing (no client: full width).
  std::string shown(const std::string& session, const std::string& name) {
    // "#{E:...}" expands the option's value once more as a format, as the status drawing does.
    // Text meant to be shown literally therefore comes back with "#" doubled.
    return server.Run({"display", "-p", "-t", "=" + session + ":", "#{E:" + name + "}"});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Only the names are kept, in the order ListSessions returns them.
    for (const auto& s : tmux::ListSessions()) out.push_back(s.Name);
    return out;
  }
};

// ---- Names -----------------------------------------------------------------

TEST(SessionName, FollowsProjectBranchAndTool) {
  // Each case gives the expected name. "/" becomes "-". A "-codex" or "-opencode" tool suffix is
  // added only for those exact lowercase tools: "Codex" and the empty tool add nothing.
  struct Case {
    std::string project, branch, cli, want;
  } cases[] = {
      {"shop", "dev1/login-page", "claude", "shop-dev1-login-page"},
      {"shop", "dev1/login-page", "codex", "shop-dev1-login-page-codex"},
      {"shop", "dev1/login-page", "opencode", "shop-dev1-login-page-opencode"},
      {"shop", "dev1/login-page", "Codex", "shop-dev1-login-page"},
      {"shop", "dev1/login-page", "", "shop-dev1-login-page"},
      // tmux stores "." and ":" as "_": the built name is the listed name.
      {"shop", "release/1.2", "claude", "shop-release-1_2"},
      {"my.app", "fix:a", "codex", "my_app-fix_a-codex"},
      {"shop", "a\\b\tc", "claude", "shop-a_b_c"},
      {"shop", "é-#x;", "claude", "shop-é-#x;"},
      // tmux puts a backslash before "$" followed by a letter, "_" or "{".
      {"shop", "$x-${y}-$_-a$", "claude", "shop-_x-_{y}-__-a_"},
  };
  // The branch and tool are streamed on failure so the failing row can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(tmux::SessionName(c.project, c.branch, c.cli), c.want) << c.branch << " " << c.cli;
  }
}

// The expected results show the conversation suffix is "-c" followed by the id's letters and
// digits, lowercased. For example "AB-CD" gives "-cabcd".
TEST(SessionName, ConversationSuffixIsTheIdsRandomPart) {
  EXPECT_EQ(tmux::SessionNameForConversation("shop", "dev1/x", "codex", "20260305-140709-a1b2c3d4"),
            "shop-dev1-x-codex-ca1b2c3d4");
  // Two conversations started in the same second differ only in the random part.
  EXPECT_NE(tmux::SessionNameForConversation("shop", "main", "claude", "20260305-140709-a1b2c3d4"),
            tmux::SessionNameForConversation("shop", "main", "claude", "20260305-140709-a1b2c3d5"));
  // The hyphen in the id is dropped and both letters lowercased, giving "cabcd".
  EXPECT_EQ(tmux::SessionNameForConversation("shop", "main", "claude", "AB-CD"), "shop-main-cabcd");
  // An empty id adds no suffix at all, not a bare "-c".
  EXPECT_EQ(tmux::SessionNameForConversation("shop", "main", "claude", ""), "shop-main");
  // An id with no ASCII letter or digit ("--_é") is treated like an empty one.
  EXPECT_EQ(tmux::SessionNameForConversation("shop", "main", "claude", "--_é"), "shop-main");
}

// Only the first hyphen splits. A project name that itself holds a hyphen would therefore be cut
// inside the project.
TEST(SessionName, ParseSplitsAtTheFirstHyphen) {
  EXPECT_EQ(tmux::ParseSessionName("shop-dev1-login").project, "shop");
  EXPECT_EQ(tmux::ParseSessionName("shop-dev1-login").branch, "dev1-login");
  // With no hyphen the whole name is the project.
  EXPECT_EQ(tmux::ParseSessionName("shop").project, "shop");
  // The branch is then empty.
  EXPECT_EQ(tmux::ParseSessionName("shop").branch, "");
}

// Accepted names use letters, digits, "-" and "_". A dot, colon, space, slash, non-ASCII letter or
// empty name is refused.
TEST(SessionName, ValidNamesAreSafeTokens) {
  EXPECT_TRUE(tmux::ValidTmuxSessionName("web-Ab_9"));
  // A `std::string` loop variable builds each case from the literals, so `Quote`-free streaming
  // shows the bad name.
  for (std::string bad : {"", "a.b", "a:b", "a b", "a/b", "é"}) EXPECT_FALSE(tmux::ValidTmuxSessionName(bad)) << bad;
  // Unlike ValidTmuxSessionName, isSafeSessionToken accepts the empty string.
  EXPECT_TRUE(tmux::isSafeSessionToken(""));
}

// Every character a name can hold, in the places where tmux treats it
// specially ("$" before a letter, "_" or "{"; "#{"; a trailing ";"), and
// characters its UTF-8 locale gives no width: the mapped name is the one
// tmux creates, lists, finds and kills.
TEST_F(TmuxTest, EveryMappedNameRoundTripsThroughTmux) {
  // These branches hold tmux format and style syntax, a printf-style "%d", a trailing ";", each
  // "$" form tmux escapes, and escaped byte sequences for the UTF-8 handling.
  std::vector<std::string> branches = {"release/1.2",
                                       "hash#{session_name}#(true)#S",
                                       "style#[x]",
                                       "%d",
                                       "semi;",
                                       "$HOME",
                                       "${x}",
                                       "$_",
                                       "a$",
                                       "$$",
                                       "é",
                                       "e\xcc\x81",
                                       "\xc2\xa0",
                                       "\xc2\xad",
                                       "\xe2\x80\x8b",
                                       "\xef\xbb\xbf",
                                       "\xee\x80\x80",
                                       "\xf0\x9f\x98\x80",
                                       "\xc2\x85",
                                       "\xe2\x80\xa8",
                                       "\xed\x9f\xbf",
                                       "\xef\xbf\xbe",
                                       "\xf4\x8f\xbf\xbf",
                                       "\xff",
                                       "\xc3",
                                       "\xc0\xaf",
                                       "\xed\xa0\x80"};
  // Each ASCII code from 1 to 127 is placed at the start, the end, and before "x", "_", "{" and
  // "1", the places where "$" is special. For '$' this gives "$x$_${$1$".
  for (int c = 1; c < 128; ++c) {
    // A `std::string` of one character is built so control characters and NUL-free codes can be
    // concatenated.
    std::string ch(1, static_cast<char>(c));
    branches.push_back(ch + "x" + ch + "_" + ch + "{" + ch + "1" + ch);
  }
  std::vector<std::string> created;
  for (const auto& branch : branches) {
    // Every branch goes through the same project and tool, so only the branch mapping differs
    // between names.
    std::string name = tmux::SessionName("shop", branch, "codex");
    // Characters that map alike give one name: each name is tried once.
    if (std::find(created.begin(), created.end(), name) != created.end()) continue;
    // Each unique name is kept once, in first-seen order.
    created.push_back(name);
  }
  // Each name still goes through its own create, find and kill; a few
  // threads overlap those tmux calls, which mostly wait on the server, so
  // the hundred and fifty names do not queue one tmux start after another.
  const size_t workers = 6;
  // Worker w takes indices w, w+6, w+12 and so on. Each index is touched by exactly one thread, so
  // the per-index result vectors need no lock. All threads are joined before eachName returns.
  auto eachName = [&](const std::function<void(size_t)>& step) {
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
      // `w` is captured by value because the loop variable keeps changing while the threads run.
      threads.emplace_back([&, w] {
        // The stride of `workers` makes the threads' index sets disjoint and together cover every
        // name.
        for (size_t i = w; i < created.size(); i += workers) step(i);
      });
    }
    // Joining makes every result written by the workers visible to the checks that follow.
    for (auto& t : threads) t.join();
  };
  // Workers only record errors. The assertions run afterwards on the test's own thread.
  std::vector<std::string> createErrors(created.size());
  // Creation runs through the worker pool with one call per name.
  eachName([&](size_t i) {
    // An empty string in `createErrors` means success, which is what the following assertion
    // relies on.
    if (auto s = tmux::CreateSession(created[i], "sleep 600", sandbox.home()); !s) createErrors[i] = s.error().message;
  });
  // Names are quoted in failures because many hold control or non-printing characters.
  for (size_t i = 0; i < created.size(); ++i) ASSERT_EQ(createErrors[i], "") << platform::Quote(created[i]);
  // Listing runs once after all creations so every name is looked for in the same snapshot.
  auto listed = names();
  // Each created name must appear in the listing exactly as it was built.
  for (const auto& name : created) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << platform::Quote(name);
  }
  // `vector<char>` is used instead of `vector<bool>`, whose packed bits would make threads writing
  // neighbouring indices race on the same word.
  std::vector<char> found(created.size()), killed(created.size());
  eachName([&](size_t i) {
    // `SessionExists` is asked for the exact mapped name.
    found[i] = tmux::SessionExists(created[i]);
    // The kill must find the exact mapped name for the result to be true.
    killed[i] = static_cast<bool>(tmux::KillSession(created[i]));
  });
  // Each name's find and kill results are checked on the test's own thread.
  for (size_t i = 0; i < created.size(); ++i) {
    EXPECT_TRUE(found[i]) << platform::Quote(created[i]);
    EXPECT_TRUE(killed[i]) << platform::Quote(created[i]);
  }
  // An empty list afterwards shows every kill hit its own session and no stray session was made.
  EXPECT_TRUE(names().empty());
}

// ---- Sessions --------------------------------------------------------------

TEST_F(TmuxTest, NoServerMeansNoSessions) {
  // With the private server never started, listing gives an empty result rather than an error.
  EXPECT_TRUE(tmux::ListSessions().empty());
  // With no server, any name reports as missing.
  EXPECT_FALSE(tmux::SessionExists("anything"));
}

// Session names for callers that must tell "nothing runs" from "tmux cannot
// say": no server is an empty list, a server folder tmux refuses is an error.
TEST_F(TmuxTest, SessionNamesTellNoServerFromABrokenTmux) {
  // With no server running, SessionNames succeeds with an empty list.
  auto none = tmux::SessionNames();
  ASSERT_TRUE(none) << none.error().message;
  // "No server" counts as success here, not as an error.
  EXPECT_TRUE(none->empty());
  // One session is started so the list has a known content.
  start("a");
  auto one = tmux::SessionNames();
  ASSERT_TRUE(one) << one.error().message;
  // The result is compared as a whole vector so extra names would fail.
  EXPECT_EQ(*one, std::vector<std::string>{"a"});

  // The folder is made 0700 and then chmod-ed to 0777. mkdir's mode is reduced by the umask, while
  // chmod sets the bits exactly, so the folder is surely open to others.
  testenv::TempDir unsafe;
  // The folder is named "tmux-" followed by the user id, as tmux expects under TMUX_TMPDIR.
  ASSERT_EQ(::mkdir((unsafe / fmt::format("tmux-{}", ::getuid())).c_str(), 0700), 0);
  // After chmod the folder is open to all, which tmux refuses.
  ASSERT_EQ(::chmod((unsafe / fmt::format("tmux-{}", ::getuid())).c_str(), 0777), 0);
  // TMUX_TMPDIR points tmux's socket lookup at that folder.
  testenv::ScopedEnv env("TMUX_TMPDIR", unsafe.path());
  auto broken = tmux::SessionNames();
  // tmux's refusal must surface as an error, not as an empty list.
  ASSERT_FALSE(broken);
  // The error text keeps tmux's own words.
  EXPECT_THAT(broken.error().message, ::testing::HasSubstr("unsafe permissions"));
}

// Window counts and creation time are read per session.
TEST_F(TmuxTest, ListsSessionsWithWindowsAndCreationTime) {
  start("alpha");
  start("beta");
  // "-d" adds the second window without switching to it, so beta has two windows.
  server.Run({"new-window", "-d", "-t", "=beta:"});
  auto list = tmux::ListSessions();
  // Exactly the two sessions are listed.
  ASSERT_EQ(list.size(), 2u);
  // The expected results list the sessions in name order, alpha first.
  EXPECT_EQ(list[0].Name, "alpha");
  // A new session has one window.
  EXPECT_EQ(list[0].Windows, 1);
  // beta is second in the list.
  EXPECT_EQ(list[1].Name, "beta");
  // The extra window shows in beta's count.
  EXPECT_EQ(list[1].Windows, 2);
  // tmux's own date text, e.g. "Sat Dec 12 18:56:46 2026".
  auto created = text::Fields(list[0].Created);
  // Whitespace fields of tmux's date text must number exactly five.
  ASSERT_EQ(created.size(), 5u) << list[0].Created;
  // The fourth field is the time, with exactly two colons.
  EXPECT_EQ(std::count(created[3].begin(), created[3].end(), ':'), 2);
}

// Without "=", tmux can resolve "shop-main" to "shop-main-codex" by prefix. Every call below must
// miss the longer session instead.
TEST_F(TmuxTest, TargetsMatchSessionsExactly) {
  // Only the longer name exists on the server.
  start("shop-main-codex");
  // A marker value is set on the longer session so any stray write would show.
  server.Run({"set-option", "-t", "=shop-main-codex:", "status-left", "untouched"});

  // The prefix must not count as a match.
  EXPECT_FALSE(tmux::SessionExists("shop-main"));
  // The kill must find nothing to kill.
  EXPECT_FALSE(tmux::KillSession("shop-main"));
  // A command-like text is used so any misdirected typing would be obvious. It must not reach the
  // longer session.
  EXPECT_FALSE(tmux::SendKeys("shop-main", "rm -rf x"));
  // The setters return nothing. Their effect, or its absence, is checked on the longer session
  // afterwards.
  tmux::SetStatusBar("shop-main", "other", "");
  // A misdirected rename would show as a changed window name below.
  tmux::SetWindowTitle("shop-main", "other title");
  // A misdirected scroll setup would show as hooks below.
  tmux::EnableScrolling("shop-main");

  // The longer session is still there.
  EXPECT_TRUE(tmux::SessionExists("shop-main-codex"));
  // The status text set by hand is unchanged.
  EXPECT_EQ(option("shop-main-codex", "status-left"), "untouched");
  // The window name was not replaced.
  EXPECT_NE(server.Run({"display", "-p", "-t", "=shop-main-codex:", "#{window_name}"}), "other title");
  // No hooks were installed on the longer session by EnableScrolling.
  EXPECT_EQ(server.Run({"show-hooks", "-t", "=shop-main-codex:"}), "");
}

// The test's own locale is forced to POSIX, so a UTF-8 locale in the pane can only come from
// CreateSession.
TEST_F(TmuxTest, CreateSessionRunsInTheFolderWithUtf8Locale) {
  // The environment changes are scoped to this test.
  testenv::ScopedEnv locale;
  // LANG is set to POSIX first.
  locale.Set("LANG", "POSIX");
  // LC_ALL is also POSIX, since it would override LANG.
  locale.Set("LC_ALL", "POSIX");
  // The folder's name carries tmux format syntax; it must stay a plain name.
  std::string dir = sandbox.path("work#(touch " + sandbox.path("ran") + ")#{session_name}#[x]##%d");
  // The folder must exist before the session starts in it.
  ASSERT_TRUE(platform::fsx::MkdirAll(dir, 0755));
  // This is where the pane reports its working folder and locale.
  std::string out = sandbox.path("env.txt");
  // The output is written to a ".tmp" file and moved into place, so the poll never reads a
  // half-written file.
  start("s", "{ pwd; echo \"$LANG $LC_ALL\"; } > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'; sleep 600",
        dir);
  // The pane's program runs in the background, so the test polls for the output file.
  ASSERT_TRUE(eventually([&] { return testenv::Exists(out); }));
  // The working folder must be the literal path, and both locale variables C.UTF-8.
  EXPECT_EQ(testenv::ReadFile(out), dir + "\nC.UTF-8 C.UTF-8\n");
  // No "ran" file means the "#(...)" in the folder name was never run.
  EXPECT_FALSE(testenv::Exists(sandbox.path("ran")));
}

// The first session starts the server with a POSIX environment, so a later session cannot rely on
// the server's environment for its locale.
TEST_F(TmuxTest, SessionOfAServerStartedElsewhereStillGetsTheUtf8Locale) {
  {
    // Someone else's server, started without a UTF-8 locale.
    testenv::ScopedEnv locale;
    // LANG is POSIX for the server's start.
    locale.Set("LANG", "POSIX");
    // LC_ALL is POSIX too, so no variable gives a UTF-8 locale.
    locale.Set("LC_ALL", "POSIX");
    // Starting at -1 means the assertion fails unless Run really set the exit code.
    int code = -1;
    // The server is started with raw tmux, not through the wrapper, so only its locale matters.
    server.Run({"new-session", "-d", "-s", "first", "sleep 600"}, &code);
    // An exit code of 0 means the first session really started.
    ASSERT_EQ(code, 0);
  }
  // This is where the second session's pane reports its locale.
  std::string out = sandbox.path("env.txt");
  // The same atomic write-then-move is used so the poll sees whole content.
  start("s", "echo \"$LANG $LC_ALL\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'; sleep 600");
  // Polling waits for the pane's program to write.
  ASSERT_TRUE(eventually([&] { return testenv::Exists(out); }));
  // Both variables must be C.UTF-8 even though the server was started under POSIX.
  EXPECT_EQ(testenv::ReadFile(out), "C.UTF-8 C.UTF-8\n");
}

// The session loop is started with its words as they are: nothing a shell or
// tmux would read in them (quotes, expansions, formats, a trailing ";", an
// empty word, a word like an option) may change them or run anything.
TEST_F(TmuxTest, CreateSessionDirectHandsEveryWordUnchanged) {
  // This is where the helper program writes what it received.
  const std::string out = sandbox.path("args");
  // The canary file exists only if some word was run as a command.
  const std::string canary = sandbox.path("ran");
  // The helper program prints its arguments.
  const std::string program = sandbox.path("bin/print-args");
  // The helper prints its working folder and then each argument ended by a NUL byte. NUL is the
  // one byte an argument cannot contain, so empty words and words with newlines stay distinct.
  testenv::WriteFile(program,
                     "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + out +
                         ".tmp' && mv '" + out + ".tmp' '" + out + "'\nexec sleep 600\n",
                     0755);
  // The words cover quotes, shell expansions, tmux formats, "~", every ";" form tmux reads as a
  // separator, an empty word, option-like words, a newline and non-ASCII text.
  const std::vector<std::string> words = {"plain",
                                          "two words",
                                          "it's \"quoted\"",
                                          "$HOME $(touch " + canary + ") `touch " + canary + "`",
                                          "#{session_name} #(touch " + canary + ") ##[x] %d",
                                          "~",
                                          "a;",
                                          ";",
                                          "\\;",
                                          "",
                                          "-d",
                                          "--",
                                          "two\nlines",
                                          "L'accueil é ü 🦤"};
  // The program path is argv[0] and the words follow unchanged.
  std::vector<std::string> argv = {program};
  // The words follow the program, in order.
  argv.insert(argv.end(), words.begin(), words.end());
  // A folder name with a space checks that the folder is handed as one word too.
  const std::string dir = sandbox.path("work dir");
  // The folder must exist before the session starts in it.
  ASSERT_TRUE(platform::fsx::MkdirAll(dir, 0755));
  // CreateSessionDirect takes the program and its words as a list, not as one command string.
  auto s = tmux::CreateSessionDirect("direct", argv, dir);
  // Creation must succeed before the output is awaited.
  ASSERT_TRUE(s) << s.error().message;
  // The helper runs in the background, so the test polls for its output.
  ASSERT_TRUE(eventually([&] { return testenv::Exists(out); }));
  // The expected output starts with the working folder and a newline.
  std::string want = dir + "\n";
  // Each word is expected back byte for byte, followed by its NUL.
  for (const auto& w : words) want += w + std::string(1, '\0');
  // The whole output must match exactly.
  EXPECT_EQ(testenv::ReadFile(out), want);
  // No word was run as a command.
  EXPECT_FALSE(testenv::Exists(canary));
}

// Making a second session of the same name fails, and tmux's stderr is passed through.
TEST_F(TmuxTest, CreateSessionReportsTmuxOutput) {
  // The first session takes the name.
  start("dup");
  auto again = tmux::CreateSession("dup", "sleep 600", sandbox.home());
  // The second create must fail.
  ASSERT_FALSE(again);
  // The message starts with the subcommand and tmux's own words.
  EXPECT_TRUE(text::StartsWith(again.error().message, "tmux new-session: duplicate session: dup"))
      << again.error().message;
  // The message ends with the exit status.
  EXPECT_TRUE(text::EndsWith(again.error().message, ": exit status 1")) << again.error().message;
}

// tmux refuses a command of about 16 KB; one within the budget goes through,
// and a refused one is told in French, with its size.
TEST_F(TmuxTest, ACommandTmuxRefusesAsTooLongIsToldInFrench) {
  // A shell comment is used for padding, so the padded command still runs "sleep 600".
  const std::string head = "sleep 600 # ";
  // `base` is the byte count of the command with no padding.
  const size_t base = tmux::CreateSessionBytes("s", head, sandbox.home());
  // Padding by kCommandBudget minus base lands exactly on the budget, as the next check confirms.
  // A command of exactly kCommandBudget bytes is accepted.
  auto within = tmux::CreateSession("s", head + std::string(tmux::kCommandBudget - base, 'x'), sandbox.home());
  // A command at the budget must go through.
  ASSERT_TRUE(within) << within.error().message;
  // Each padding byte adds one to the count, so the total equals the budget.
  EXPECT_EQ(tmux::CreateSessionBytes("s", head + std::string(tmux::kCommandBudget - base, 'x'), sandbox.home()),
            tmux::kCommandBudget);

  // A 20000-byte command is well over the limit.
  const std::string tooLong = head + std::string(20000, 'x');
  // The over-long command is sent under a fresh name.
  auto refused = tmux::CreateSession("t", tooLong, sandbox.home());
  // It must be refused.
  ASSERT_FALSE(refused);
  // The refusal is a French message.
  EXPECT_EQ(refused.error().message,
            fmt::format("tmux new-session : commande trop longue pour tmux ({} octets), session non créée",
                        tmux::CreateSessionBytes("t", tooLong, sandbox.home())));
  // No session is left behind by a refused command.
  EXPECT_FALSE(tmux::SessionExists("t"));

  // The same with the program and its words, counted as they are handed.
  std::vector<std::string> words = {"sleep", "600"};
  // The padding word costs its length plus one byte, as the next check shows. Subtracting one more
  // lands the total exactly on the budget.
  words.push_back(std::string(tmux::kCommandBudget - tmux::CreateSessionBytes("w", words, sandbox.home()) - 1, 'x'));
  // The padded word list counts to exactly the budget.
  EXPECT_EQ(tmux::CreateSessionBytes("w", words, sandbox.home()), tmux::kCommandBudget);
  // A word list at the budget must go through.
  auto wordsWithin = tmux::CreateSessionDirect("w", words, sandbox.home());
  // The session is created.
  ASSERT_TRUE(wordsWithin) << wordsWithin.error().message;
  // The last word is replaced with 20000 bytes to go over.
  words.back() = std::string(20000, 'x');
  // The over-long list is sent under a fresh name.
  auto wordsRefused = tmux::CreateSessionDirect("u", words, sandbox.home());
  // It must be refused.
  ASSERT_FALSE(wordsRefused);
  // It gets the same French message.
  EXPECT_EQ(wordsRefused.error().message,
            fmt::format("tmux new-session : commande trop longue pour tmux ({} octets), session non créée",
                        tmux::CreateSessionBytes("u", words, sandbox.home())));
  // The refused session does not exist.
  EXPECT_FALSE(tmux::SessionExists("u"));
}

// ---- Dressing --------------------------------------------------------------

TEST_F(TmuxTest, StatusBarAsTmuxReportsIt) {
  // A plain session is started for the status bar.
  start("s");
  // The left text holds "#1", which tmux would read as format syntax if it were not escaped.
  tmux::SetStatusBar("s", " 🧙 Apprenti | shop | Login #1 | dev1/login ", "https://x.example");
  // The status line is switched on.
  EXPECT_EQ(option("s", "status"), "on");
  // Both side lengths are 80.
  EXPECT_EQ(option("s", "status-left-length"), "80");
  // The right side gets the same limit.
  EXPECT_EQ(option("s", "status-right-length"), "80");
  // Expanded, the texts arrive escaped for the drawing ("##" draws "#"), so
  // "#1" is shown instead of being read as a format.
  EXPECT_EQ(shown("s", "status-left"), " 🧙 Apprenti | shop | Login ##1 | dev1/login ");
  // A non-empty address is followed by " | " and the help text.
  EXPECT_EQ(shown("s", "status-right"), "https://x.example | " + kScrollHelp);
  // The status line has fixed colours.
  EXPECT_EQ(option("s", "status-style"), "bg=#1a1a2e,fg=#e0e0e0");

  // An empty address leaves the help text with no separator.
  tmux::SetStatusBar("s", "left", "");
  // Only the help text is on the right.
  EXPECT_EQ(shown("s", "status-right"), kScrollHelp);

  // SaveStatusBar keeps the raw texts in user options for the scroll-mode hook. It stores them
  // unescaped: "#" stays single and ";" stays.
  tmux::SaveStatusBar("s", "raw #{left};", "raw right");
  // The saved left text is raw.
  EXPECT_EQ(option("s", "@zor-status-left"), "raw #{left};");
  // The saved right text is raw too.
  EXPECT_EQ(option("s", "@zor-status-right"), "raw right");
}

// Every option EnableScrolling sets is read back from tmux.
TEST_F(TmuxTest, ScrollModeSettingsAsTmuxReportsThem) {
  // A plain session is started for scroll mode.
  start("s");
  // Scroll mode is set up on it.
  tmux::EnableScrolling("s");
  // The scroll-back history is 50000 lines.
  EXPECT_EQ(option("s", "history-limit"), "50000");
  // The mouse is on.
  EXPECT_EQ(option("s", "mouse"), "on");
  // Clipboard setting is on.
  EXPECT_EQ(option("s", "set-clipboard"), "on");
  // Copy mode uses vi keys.
  EXPECT_EQ(option("s", "mode-keys"), "vi");
  // Copy mode has its own colours.
  EXPECT_EQ(option("s", "mode-style"), "bg=#e6a817,fg=#1a1a2e,bold");
  // With no prefix key, C-b is bound directly in the root table.
  EXPECT_EQ(option("s", "prefix"), "None");
  // C-b enters copy mode.
  EXPECT_TRUE(text::Contains(server.Run({"list-keys", "-T", "root", "C-b"}), "copy-mode"));
  // Escape leaves copy mode.
  EXPECT_TRUE(text::Contains(server.Run({"list-keys", "-T", "copy-mode-vi", "Escape"}), "send-keys -X cancel"));
  // Both the root and copy-mode-vi tables are checked.
  for (const char* table : {"root", "copy-mode-vi"}) {
    // The full key list of the table is read once.
    std::string keys = server.Run({"list-keys", "-T", table});
    for (const char* key : {"MouseDrag1Pane", "MouseDragEnd1Pane", "DoubleClick1Pane", "TripleClick1Pane"}) {
      // The spaces on both sides keep "MouseDrag1Pane" from matching inside "MouseDragEnd1Pane".
      // None of these mouse keys may stay bound.
      EXPECT_FALSE(text::Contains(keys, std::string(" ") + key + " ")) << table << " " << key;
    }
  }
  // The hook runs on every mode change of a pane.
  std::string hook = server.Run({"show-hooks", "-t", "=s:", "pane-mode-changed"});
  // The hook installs the scroll banner.
  EXPECT_TRUE(text::Contains(hook, "MODE SCROLL")) << hook;
  // The hook restores from the saved left text.
  EXPECT_TRUE(text::Contains(hook, "@zor-status-left")) << hook;
}

// terminal-features is a server-wide option, reset here to one entry so the addition can be seen.
TEST_F(TmuxTest, ClipboardFeatureIsAddedOnlyWhenMissing) {
  start("s");
  // The server option is set to a single entry.
  server.Run({"set", "-s", "terminal-features", "screen*:title"});
  // The first call appends the clipboard feature.
  tmux::EnableScrolling("s");
  // The value is read back server-wide.
  std::string once = server.Run({"show", "-s", "-gqv", "terminal-features"});
  // The clipboard entry is present after one call.
  EXPECT_TRUE(text::Contains(once, "xterm*:clipboard:ccolour:cstyle:focus:title")) << once;
  // A second call must find the entry already there.
  tmux::EnableScrolling("s");
  // The value is unchanged, so the entry was not appended twice.
  EXPECT_EQ(server.Run({"show", "-s", "-gqv", "terminal-features"}), once);
}

// The hook swaps the status texts when copy mode is entered and left.
TEST_F(TmuxTest, ScrollModeHookSwitchesTheStatusTexts) {
  // A plain session is started.
  start("s");
  // The hook is installed.
  tmux::EnableScrolling("s");
  // The shown texts are set.
  tmux::SetStatusBar("s", "my left", "my right");
  // The raw texts the hook restores from are saved.
  tmux::SaveStatusBar("s", "my left", "my right");

  // Entering copy mode fires the hook in the background, so the tests poll.
  server.Run({"copy-mode", "-t", "=s:"});
  // status-left becomes the banner exactly.
  ASSERT_TRUE(eventually([&] { return option("s", "status-left") == kScrollBanner; })) << option("s", "status-left");
  // The size is counted in bytes. The arrows and "é" take more than one byte each.
  EXPECT_EQ(kScrollBanner.size(), 287u);
  // The right side is cleared while the banner shows.
  EXPECT_EQ(option("s", "status-right"), "");

  // Cancel leaves copy mode and fires the hook again.
  server.Run({"send-keys", "-t", "=s:", "-X", "cancel"});
  // After leaving, status-left refers to the saved user option.
  ASSERT_TRUE(eventually([&] { return text::Contains(option("s", "status-left"), "@zor-status-left"); }));
  // status-right also refers to its saved option.
  EXPECT_TRUE(text::Contains(option("s", "status-right"), "@zor-status-right"));
  // Expanded, the references give back exactly the saved texts.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:", "#{E:status-left}|#{E:status-right}"}), "my left|my right");
}

// A second tmux server whose only pane shows a client of the first: its
// screen is what a developer sees of the session, status line included.
class Viewer {
 public:
  // The viewer server runs on its own socket with "-f /dev/null", so no config file applies. Its
  // one pane, six rows high and of the given width, runs a client of the session. "env -u TMUX"
  // clears the variable that makes a tmux client refuse to start inside tmux.
  explicit Viewer(const testenv::PrivateTmux& server, const std::string& session, int width = 160) : server_(server) {
    server_.Run({"-L", kSocket, "-f", "/dev/null", "new-session", "-d", "-s", "v", "-x", std::to_string(width), "-y",
                 "6", "env -u TMUX tmux attach-session -t =" + session});
  }
  // Keys pressed by the developer in front of the client, as tmux key names.
  void press(const std::string& key) const { server_.Run({"-L", kSocket, "send-keys", "-t", "=v:", key}); }
  // Killing the viewer server ends the inner client, so each Viewer's client goes away with it.
  ~Viewer() { server_.Run({"-L", kSocket, "kill-server"}); }
  // The outer terminal title seen by the viewer.
  std::string terminalTitle() const {
    // The pane title is what the inner client set as its terminal title.
    return server_.Run({"-L", kSocket, "display", "-p", "-t", "=v:", "#{pane_title}"});
  }
  // The last screen line drawn by the inner client.
  std::string statusLine() const {
    // The viewer pane's visible screen, captured as text.
    auto lines = text::Split(server_.Run({"-L", kSocket, "capture-pane", "-p", "-t", "=v:"}), "\n");
    // The status line is drawn on the client's last row. An empty capture gives "".
    return lines.empty() ? "" : lines.back();
  }

 private:
  // A fixed socket name keeps the viewer server apart from the private server under test.
  static constexpr const char* kSocket = "kvx-viewer";
  // The reference means a Viewer must not outlive the fixture's server.
  const testenv::PrivateTmux& server_;
};

// The status text must be drawn as written, never run as a command.
TEST_F(TmuxTest, OutsideTextsShowLiterallyInTheStatusLine) {
  // The "ran" file exists only if "#(...)" ran.
  std::string marker = sandbox.path("ran");
  // The text mixes a "#(...)" command, a format, "##", a style, "#H" and "%d". Each must be drawn
  // literally.
  std::string left = "L #(touch " + marker + ") #{session_name} ## #[fg=red]x #H %d";
  // A plain session is started.
  start("s");
  // A right length of 0 draws nothing on the right, leaving room for the whole left text.
  server.Run({"set", "-t", "=s:", "status-right-length", "0"});
  // Scroll mode is set up so the hook round trip can be tested.
  tmux::EnableScrolling("s");
  // The left text is set.
  tmux::SetStatusBar("s", left, "");
  // The raw text is saved for the hook to restore.
  tmux::SaveStatusBar("s", left, "");
  // A real client draws the status line.
  Viewer viewer(server, "s");

  // The literal text must appear in the drawn line.
  ASSERT_TRUE(eventually([&] { return text::Contains(viewer.statusLine(), left); })) << viewer.statusLine();

  // Copy mode is entered.
  server.Run({"copy-mode", "-t", "=s:"});
  // The banner replaces the left text.
  ASSERT_TRUE(eventually([&] { return text::Contains(viewer.statusLine(), "MODE SCROLL"); })) << viewer.statusLine();
  // Copy mode is left again.
  server.Run({"send-keys", "-t", "=s:", "-X", "cancel"});
  // Restored from the saved raw text, still shown as written.
  ASSERT_TRUE(eventually([&] {
    // The current drawn line is read.
    std::string line = viewer.statusLine();
    // The literal text is back and the banner is gone.
    return text::Contains(line, left) && !text::Contains(line, "MODE SCROLL");
  })) << viewer.statusLine();
  // The marker was never created, so "#(...)" never ran, neither on the first drawing nor after
  // the restore.
  EXPECT_FALSE(testenv::Exists(marker));
}

// The tutorial's "Ctrl+B puis D": sessions have no prefix, Ctrl+B enters
// scroll mode, and there d or D detaches whichever copy-mode keys are in use.
TEST_F(TmuxTest, CtrlBThenDDetachesTheClient) {
  // A plain session is started.
  start("s");
  // Scroll mode is set up.
  tmux::EnableScrolling("s");
  // Connected clients of the private server, one per line.
  auto clients = [&] { return server.Run({"list-clients", "-F", "#{client_name}"}); };
  // "1" while the pane is in copy mode.
  auto inMode = [&] { return server.Run({"display", "-p", "-t", "=s:", "#{pane_in_mode}"}); };
  struct Case {
    std::string modeKeys, key;
  } cases[] = {{"vi", "d"}, {"vi", "D"}, {"emacs", "d"}, {"emacs", "D"}};
  // Each case gets its own viewer.
  for (const auto& c : cases) {
    // The copy-mode key table is switched per case.
    server.Run({"set", "-t", "=s:", "mode-keys", c.modeKeys});
    // A fresh viewer each time, since the previous one's client detached. Its destructor ends its
    // server at the end of the iteration.
    Viewer viewer(server, "s");
    // The client must be attached before any key is pressed.
    ASSERT_TRUE(eventually([&] { return !clients().empty(); })) << c.modeKeys << " " << c.key;
    // C-b enters copy mode.
    viewer.press("C-b");
    // The pane must be in copy mode before the second key.
    ASSERT_TRUE(eventually([&] { return inMode() == "1"; })) << c.modeKeys << " " << c.key;
    // The second key detaches.
    viewer.press(c.key);
    // No client remains.
    EXPECT_TRUE(eventually([&] { return clients().empty(); })) << c.modeKeys << " " << c.key;
    // Back in the session, the agent shows, not the frozen scroll view.
    EXPECT_EQ(inMode(), "0") << c.modeKeys << " " << c.key;
    // The session itself survives the detach.
    EXPECT_TRUE(tmux::SessionExists("s"));
  }
}

// At 80 columns the left text used to cover the start of the right one, the
// preview address; it now gives way, before and after a scroll-mode round trip.
TEST_F(TmuxTest, NarrowStatusLineKeepsThePreviewAddressWhole) {
  // The left text is long enough to be cut at 80 columns.
  const std::string left = " 🧙 Apprenti | shop | Conversation 1 | dev1/login-page ";
  // The preview address must stay whole.
  const std::string url = "https://shop-dev1-login.preview.example.com";
  // A plain session is started.
  start("s");
  struct Case {
    int width;
    bool leftWhole;
  } cases[] = {{80, false}, {200, true}};
  // Each width is tried in turn.
  for (const auto& c : cases) {
    // DressSession is applied again on each pass, over the previous dressing.
    tmux::DressSession("s", "shop", left, url);
    // A viewer of the case's width draws the line.
    Viewer viewer(server, "s", c.width);
    auto readable = [&](const std::string& line) {
      // Readable means the left text's start shows and the address shows whole, followed by " | ".
      return text::StartsWith(line, " 🧙 Apprenti | shop") && text::Contains(line, url + " | ");
    };
    // The line is checked once the client has drawn it.
    ASSERT_TRUE(eventually([&] { return readable(viewer.statusLine()); })) << c.width << " " << viewer.statusLine();
    // The whole left text shows only at 200 columns.
    EXPECT_EQ(text::Contains(viewer.statusLine(), left), c.leftWhole) << viewer.statusLine();

    // Copy mode is entered.
    server.Run({"copy-mode", "-t", "=s:"});
    // The banner is drawn.
    ASSERT_TRUE(eventually([&] { return text::Contains(viewer.statusLine(), "MODE SCROLL"); })) << viewer.statusLine();
    // D detaches from scroll mode: the banner says so, whole at 80 columns.
    EXPECT_TRUE(eventually([&] { return text::Contains(viewer.statusLine(), "Esc retour  D détacher"); }))
        << c.width << " " << viewer.statusLine();
    // Copy mode is left.
    server.Run({"send-keys", "-t", "=s:", "-X", "cancel"});
    // Restored from the saved texts: the right one is the address alone.
    ASSERT_TRUE(eventually([&] {
      // The current drawn line is read.
      std::string line = viewer.statusLine();
      // The restored right side is the address without the help text. Only its presence is checked
      // here.
      return text::StartsWith(line, " 🧙 Apprenti | shop") && text::Contains(line, url) &&
             !text::Contains(line, "MODE SCROLL");
    })) << c.width
        << " " << viewer.statusLine();
  }
}

// The window title must be shown literally, never run.
TEST_F(TmuxTest, OutsideTitlesShowLiterallyInTheTerminalTitle) {
  // The "ran" file exists only if "#(...)" ran.
  std::string marker = sandbox.path("ran");
  // The title holds "#(...)", "#S", "##", a style, "%d" and a trailing ";".
  std::string title = "T #(touch " + marker + ") #S ## #[x] %d;";
  // A plain session is started.
  start("s");
  // The title is set.
  tmux::SetWindowTitle("s", title);
  // A real client shows the terminal title.
  Viewer viewer(server, "s");
  // The outer terminal receives exactly the raw title.
  ASSERT_TRUE(eventually([&] { return viewer.terminalTitle() == title; })) << viewer.terminalTitle();
  // The window name is the raw title too.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:0", "#{window_name}"}), title);
  // "#(...)" never ran.
  EXPECT_FALSE(testenv::Exists(marker));
}

// Outer spaces and the BEL byte are removed, while the inner format text stays literal.
TEST_F(TmuxTest, WindowTitleIsSetLiterally) {
  // A plain session is started.
  start("s");
  // The title has spaces around it and a BEL byte.
  tmux::SetWindowTitle("s", "  shop-#{session_name} · Codex\x07 ");
  // The window name is "shop-#{session_name} · Codex" with no outer spaces and no BEL.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:0", "#{window_name}"}), "shop-#{session_name} · Codex");
  // automatic-rename is off, so tmux does not overwrite the name.
  EXPECT_EQ(server.Run({"show-window-options", "-t", "=s:0", "-v", "automatic-rename"}), "off");
  // allow-rename is off, so the pane's program does not overwrite the name.
  EXPECT_EQ(server.Run({"show-window-options", "-t", "=s:0", "-v", "allow-rename"}), "off");
  // Terminal titles are on.
  EXPECT_EQ(option("s", "set-titles"), "on");
  // set-titles-string is expanded as a format, so the "#" is stored doubled.
  EXPECT_EQ(option("s", "set-titles-string"), "shop-##{session_name} · Codex");
}

// A launch dresses its session in one chained run of tmux (plus the read of
// the server-wide clipboard feature); texts ending in ";" must not cut the
// chain, and every setting must land as the separate calls would set it.
TEST_F(TmuxTest, DressingASessionIsOneChainedRun) {
  // A plain session is started.
  start("s");
  // The real PATH is kept before the fake tmux goes first on PATH.
  const std::string realPath = platform::proc::Getenv("PATH");
  testenv::FakeBin bin;
  // The fake records each call, then runs the real tmux with the real PATH, so it does not find
  // itself again.
  bin.Add("tmux", 0, "", {}, "PATH='" + realPath + "' exec tmux \"$@\"");
  // Every text ends in ";", which tmux reads as a command separator inside a chained run.
  tmux::DressSession("s", "shop · Codex;", "left #1;", "https://x.example;", "ana;");

  // The recorded tmux calls.
  auto calls = bin.Calls("tmux");
  // Two calls in total: the terminal-features read and the single chained run.
  ASSERT_EQ(calls.size(), 2u);
  // The first call reads the clipboard feature server-wide.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"show", "-s", "-gqv", "terminal-features"}));
  // The window name keeps its ";".
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:0", "#{window_name}"}), "shop · Codex;");
  // set-titles-string keeps the ";".
  EXPECT_EQ(option("s", "set-titles-string"), "shop · Codex;");
  // The scroll-mode settings landed.
  EXPECT_EQ(option("s", "history-limit"), "50000");
  // The status-left shows the "#" doubled and the ";" kept.
  EXPECT_EQ(shown("s", "status-left"), "left ##1;");
  // The address keeps its ";" and is followed by the help text.
  EXPECT_EQ(shown("s", "status-right"), "https://x.example; | " + kScrollHelp);
  // The raw left text is saved.
  EXPECT_EQ(option("s", "@zor-status-left"), "left #1;");
  // The raw address is saved.
  EXPECT_EQ(option("s", "@zor-status-right"), "https://x.example;");
  // The scroll-mode hook is installed.
  EXPECT_TRUE(text::Contains(server.Run({"show-hooks", "-t", "=s:", "pane-mode-changed"}), "MODE SCROLL"));
  // The active pane's marks are read.
  auto pane = tmux::ActivePane("s");
  // The pane is found.
  ASSERT_TRUE(pane.has_value());
  // The owner text is stored on the pane with its ";".
  EXPECT_EQ(pane->owner, "ana;");
}

// A title that trims to nothing leaves both the window name and the title string as they were.
TEST_F(TmuxTest, EmptyTitleChangesNothing) {
  // A plain session is started.
  start("s");
  // The window name before the call.
  std::string before = server.Run({"display", "-p", "-t", "=s:0", "#{window_name}"});
  // The title string before the call.
  std::string titles = option("s", "set-titles-string");
  // Spaces, a tab and an escape trim to an empty title.
  tmux::SetWindowTitle("s", " \t\x1b ");
  // The window name is unchanged.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:0", "#{window_name}"}), before);
  // The title string is unchanged.
  EXPECT_EQ(option("s", "set-titles-string"), titles);
}

// TMUX and TMUX_PANE are set as a pane of session "s" would see them, so the call acts from inside
// tmux.
TEST_F(TmuxTest, CurrentWindowTitleInsideTmuxRenamesThatWindow) {
  // The session whose pane the call acts from.
  start("s");
  // A second session must stay untouched.
  start("other");
  // The environment changes are scoped to this test.
  testenv::ScopedEnv env;
  // TMUX holds the socket path, server pid and a window index, as a pane sees it.
  env.Set("TMUX", server.Run({"display", "-p", "-t", "=s:", "#{socket_path},#{pid},0"}));
  // TMUX_PANE names the pane.
  env.Set("TMUX_PANE", server.Run({"display", "-p", "-t", "=s:", "#{pane_id}"}));
  // Standard output is captured to check nothing is written to it.
  testing::internal::CaptureStdout();
  // The current window is renamed from inside tmux.
  tmux::SetCurrentWindowTitle("wt · session");
  // Inside tmux the title goes through tmux, with no escape sequence on standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The window of "s" is renamed.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:", "#{window_name}"}), "wt · session");
  // The title string follows.
  EXPECT_EQ(option("s", "set-titles-string"), "wt · session");
  // The other session is unchanged.
  EXPECT_NE(server.Run({"display", "-p", "-t", "=other:", "#{window_name}"}), "wt · session");
}

// The session loop marks its agent and titles its window around every run in
// one tmux call, and both land as the separate calls would set them.
TEST_F(TmuxTest, MarkingTheAgentWithATitleIsOneCall) {
  // The session whose pane is marked.
  start("s");
  // A second session must stay unmarked.
  start("other");
  // The environment changes are scoped to this test.
  testenv::ScopedEnv env;
  // TMUX makes the call act from inside tmux.
  env.Set("TMUX", server.Run({"display", "-p", "-t", "=s:", "#{socket_path},#{pid},0"}));
  // TMUX_PANE names the pane of "s".
  env.Set("TMUX_PANE", server.Run({"display", "-p", "-t", "=s:", "#{pane_id}"}));
  // The real PATH is kept before the fake goes first.
  const std::string realPath = platform::proc::Getenv("PATH");
  testenv::FakeBin bin;
  // The fake records the call, then forwards to the real tmux.
  bin.Add("tmux", 0, "", {}, "PATH='" + realPath + "' exec tmux \"$@\"");
  // Reads the pane's agent mark through a format.
  auto agent = [&](const std::string& session) {
    return server.Run({"display", "-p", "-t", "=" + session + ":", "#{@kvx-agent}"});
  };

  // The agent name keeps its ";". The title holds a format that must stay literal.
  tmux::MarkPaneAgent("claude;", "wt · #{pane_id} · Claude");
  // Marking and titling take one tmux call.
  EXPECT_EQ(bin.Calls("tmux").size(), 1u);
  // The agent mark is on "s" with its ";".
  EXPECT_EQ(agent("s"), "claude;");
  // The other session has no mark.
  EXPECT_EQ(agent("other"), "");
  // The window name keeps "#{pane_id}" literally.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:", "#{window_name}"}), "wt · #{pane_id} · Claude");
  // The title string doubles the "#".
  EXPECT_EQ(option("s", "set-titles-string"), "wt · ##{pane_id} · Claude");

  // The call count so far.
  const size_t asked = bin.Calls("tmux").size();
  // An empty agent clears the mark.
  tmux::MarkPaneAgent("", "wt · menu");
  // Clearing also takes one call.
  EXPECT_EQ(bin.Calls("tmux").size(), asked + 1);
  // The mark is cleared.
  EXPECT_EQ(agent("s"), "");
  // The window is renamed.
  EXPECT_EQ(server.Run({"display", "-p", "-t", "=s:", "#{window_name}"}), "wt · menu");

  // Each run is counted in the pane, and the count outlives the mark.
  auto pane = tmux::ActivePane("s");
  // The pane is found.
  ASSERT_TRUE(pane.has_value());
  // The run is "1" after one named mark and one clearing, so only marks with an agent count a run.
  EXPECT_EQ(pane->run, "1");
  // A new run with an agent name.
  tmux::MarkPaneAgent("claude", "wt · Claude");
  // The pane is read again.
  pane = tmux::ActivePane("s");
  // The pane is found.
  ASSERT_TRUE(pane.has_value());
  // The agent mark shows.
  EXPECT_EQ(pane->agent, "claude");
  // The second named mark makes it "2".
  EXPECT_EQ(pane->run, "2");
  // A pane never marked has an empty run.
  EXPECT_EQ(tmux::ActivePane("other")->run, "");
}

// Each marked run keeps where the pane's screen stood then, so whether that
// run has drawn anything since shows; the pane names its terminal.
TEST_F(TmuxTest, AMarkedRunShowsWhetherItHasDrawnSince) {
  // cat keeps the terminal echoing, so typed keys change the screen.
  start("s", "cat");
  // The environment changes are scoped to this test.
  testenv::ScopedEnv env;
  // TMUX_PANE names the pane that MarkPaneAgent marks.
  env.Set("TMUX_PANE", server.Run({"display", "-p", "-t", "=s:", "#{pane_id}"}));
  // The pane before any mark.
  auto pane = tmux::ActivePane("s");
  // The pane is found.
  ASSERT_TRUE(pane.has_value());
  // Before any mark, no screen position is kept.
  EXPECT_EQ(pane->runScreen, "");
  // The loop runs twice, to show a later mark keeps its own screen position.
  for (int run = 1; run <= 2; ++run) {
    // The one-argument call marks the agent without a title.
    tmux::MarkPaneAgent("claude");
    // The pane is read after marking.
    pane = tmux::ActivePane("s");
    // The pane is found.
    ASSERT_TRUE(pane.has_value());
    // Marking keeps a screen position.
    ASSERT_FALSE(pane->runScreen.empty());
    // At the moment of marking, the screen equals the kept one.
    EXPECT_EQ(pane->screen, pane->runScreen) << run;
    // The terminal echoes what is typed to cat.
    server.Run({"send-keys", "-t", "=s:", "-l", "x"});
    // The screen moves on while the kept position stays. That difference is how a drawn run shows.
    EXPECT_TRUE(eventually([&] {
      // The pane is read anew on each poll.
      auto now = tmux::ActivePane("s");
      return now && now->screen != pane->runScreen && now->runScreen == pane->runScreen;
    })) << run;
    // The mark is cleared before the next run.
    tmux::MarkPaneAgent("");
  }
  // cat reads lines: its terminal is in line mode.
  auto modes = platform::fsx::TerminalModes(pane->tty);
  // Reading the modes must succeed.
  ASSERT_TRUE(modes) << pane->tty << ": " << modes.error().message;
  // ICANON set means the terminal is in canonical, line-by-line input mode.
  EXPECT_NE(modes->c_lflag & ICANON, 0u);
}

// Replacing a server's only session ends that server, and a client that
// meets it on its way out creates nothing: the creation tries again then,
// and gives up with tmux's words when the server keeps going away.
TEST_F(TmuxTest, CreationMeetingAServerOnItsWayOutTriesAgain) {
  // The real PATH is kept before the fake goes first.
  const std::string realPath = platform::proc::Getenv("PATH");
  const struct {
    int failures;
    bool created;
  } cases[] = {{1, true}, {3, true}, {10, false}};
  // Each case gets its own fake and counter file.
  for (const auto& c : cases) {
    // A fresh fake per case.
    testenv::FakeBin bin;
    // This file's byte count is the number of failures so far.
    const std::string count = sandbox.path("failed-" + std::to_string(c.failures));
    // When the second word is new-session and fewer than the case's number of failures have
    // happened, the fake adds one byte and fails with tmux's message. Otherwise it runs the real
    // tmux.
    bin.AddScript("tmux", "if [ \"$2\" = new-session ] && [ \"$(wc -c < '" + count + "' 2>/dev/null || echo 0)\" -lt " +
                              std::to_string(c.failures) + " ]; then printf x >> '" + count +
                              "'; echo 'server exited unexpectedly' >&2; exit 1; fi\n"
                              "PATH='" +
                              realPath + "' exec tmux \"$@\"\n");
    // A distinct name per case.
    const std::string name = "s" + std::to_string(c.failures);
    // The session is created with its words.
    auto id = tmux::CreateSessionDirect(name, {"sleep", "600"}, sandbox.home());
    // Creation succeeds only in the cases that allow it.
    EXPECT_EQ(id.has_value(), c.created) << c.failures;
    // Filled in by Run with the exit code.
    int code = 0;
    // has-session exits 0 only if the session exists.
    server.Run({"has-session", "-t", "=" + name}, &code);
    // The server agrees with what creation reported.
    EXPECT_EQ(code == 0, c.created) << c.failures;
    // On failure, the error is checked.
    if (!id) {
      // Giving up keeps tmux's own words.
      EXPECT_THAT(id.error().message, ::testing::HasSubstr("server exited unexpectedly"));
    }
  }
}

// The created session gives its id.
TEST_F(TmuxTest, CreatedSessionGivesItsId) {
  // The session is created.
  auto id = tmux::CreateSession("s", "sleep 600", sandbox.home());
  // Creation must succeed.
  ASSERT_TRUE(id) << id.error().message;
  // The returned id equals tmux's session_id.
  EXPECT_EQ(*id, server.Run({"display", "-p", "-t", "=s:", "#{session_id}"}));
  // tmux session ids start with "$".
  EXPECT_TRUE(id->starts_with("$")) << *id;
}

// Outside tmux the title goes to the terminal as an escape sequence.
TEST_F(TmuxTest, CurrentWindowTitleOutsideTmuxWritesTheTerminalTitle) {
  // The title's spaces are trimmed, and the text is framed as ESC "]0;" ... BEL, the escape
  // sequence that sets a terminal's title.
  EXPECT_EQ(testenv::StdoutOnTerminal([] { tmux::SetCurrentWindowTitle(" wt · menu "); }), "\x1b]0;wt · menu\x07");
}

// ---- Typing ----------------------------------------------------------------

TEST_F(TmuxTest, SendKeysTypesTextLiterallyThenEnter) {
  // This is where cat writes what it reads.
  std::string out = sandbox.path("typed.txt");
  // cat writes all typed input to the file.
  start("s", "cat > '" + out + "'");
  // Words that tmux would read as a flag or key names ("-R", "Enter", "C-c") must be typed as
  // text, as must a ";" and a format.
  for (std::string keys : {"-R", "Enter", "C-c", "a;", "#{session_name} é"}) {
    // Each text is typed and followed by Enter.
    auto s = tmux::SendKeys("s", keys);
    // Each send must succeed.
    ASSERT_TRUE(s) << keys << ": " << s.error().message;
  }
  // Each text arrives as written, followed by a newline for its Enter.
  const std::string want = "-R\nEnter\nC-c\na;\n#{session_name} é\n";
  // cat writes in the background, so the test polls.
  EXPECT_TRUE(eventually([&] { return testenv::ReadFile(out) == want; })) << testenv::ReadFile(out);
}

TEST_F(TmuxTest, TypedTextNeverCarriesControlCharacters) {
  // This is where cat writes what it reads.
  std::string out = sandbox.path("typed.txt");
  // cat writes all typed input to the file.
  start("s", "cat > '" + out + "'");
  // A project folder named with a line break, an escape, a tab, a C1 control.
  ASSERT_TRUE(tmux::SendKeys("s", "/rename shop\nrm -rf ~\r\x1b[2J\tx\xc2\x9by"));
  // Each control character becomes a single space. "\r\x1b" gives two spaces, and the two-byte C1
  // control gives one. Only the final Enter ends the line.
  const std::string want = "/rename shop rm -rf ~  [2J x y\n";
  // cat writes in the background, so the test polls.
  EXPECT_TRUE(eventually([&] { return testenv::ReadFile(out) == want; })) << testenv::ReadFile(out);
}

// Lines meant for one run of an agent: typed while the pane still shows that
// run, nowhere else, and no buffer is left behind either way.
TEST_F(TmuxTest, SendKeysToRunTypesOnlyIntoThatRun) {
  // This is where cat writes what it reads.
  std::string out = sandbox.path("typed.txt");
  // cat writes all typed input to the file.
  start("s", "cat > '" + out + "'");
  // The real session id of "s".
  const std::string id = server.Run({"display", "-p", "-t", "=s:", "#{session_id}"});
  // Sets the pane's agent and run marks by hand, as MarkPaneAgent would leave them.
  auto mark = [&](const std::string& agent, const std::string& run) {
    // The agent mark on the pane.
    server.Run({"set-option", "-p", "-t", "=s:", "@kvx-agent", agent});
    // The run mark on the pane.
    server.Run({"set-option", "-p", "-t", "=s:", "@kvx-run", run});
  };
  const struct {
    std::string agent, run;  // what the pane shows
    std::string sessionID;   // what the line is meant for
    bool typed;
  } cases[] = {
      {"claude", "1", id, true},      {"claude", "2", id, false},  // a later run
      {"", "1", id, false},                                        // the menu after the run
      {"codex", "1", id, false},                                   // another agent
      {"claude", "1", "$999", false},                              // a session of the same name made since
  };
  // Collects the lines that should have arrived.
  std::string want;
  // The cases are applied in turn on the same pane.
  for (const auto& c : cases) {
    // The pane is marked as the case says.
    mark(c.agent, c.run);
    // Each line is distinct and ends in ";", so a misrouted or cut line would show.
    const std::string line = "/color " + c.agent + c.run + c.sessionID + ";";
    // Every line is meant for run "1" of the same agent in session `id`.
    auto typed = tmux::SendKeysToRun("s", {.sessionID = c.sessionID, .agent = "claude", .run = "1"}, line);
    // A mismatch is a plain false, not an error.
    ASSERT_TRUE(typed) << typed.error().message;
    // The result says whether the line was typed.
    EXPECT_EQ(*typed, c.typed) << line;
    // Only typed lines are expected.
    if (c.typed) want += line + "\n";
  }
  // END is typed last. cat writes in order, so seeing END means every earlier send has been
  // handled.
  ASSERT_TRUE(tmux::SendKeys("s", "END"));
  // Exactly the typed lines arrived, then END.
  EXPECT_TRUE(eventually([&] { return testenv::ReadFile(out) == want + "END\n"; })) << testenv::ReadFile(out);
  // No paste buffer is left behind.
  EXPECT_EQ(server.Run({"list-buffers"}), "");

  // Words that could change the check or the command are refused, nothing typed.
  for (const tmux::PaneState& bad : {tmux::PaneState{.sessionID = id, .agent = "claude}", .run = "1"},
                                     tmux::PaneState{.sessionID = id + ",x", .agent = "claude", .run = "1"},
                                     tmux::PaneState{.sessionID = id, .agent = "claude", .run = ""}}) {
    // Each bad state is refused.
    EXPECT_FALSE(tmux::SendKeysToRun("s", bad, "x")) << bad.agent << bad.sessionID;
  }
  // A missing session may give an error or false, but never a typed line.
  auto gone = tmux::SendKeysToRun("gone", {.sessionID = id, .agent = "claude", .run = "1"}, "x");
  // Either an error or false is accepted.
  EXPECT_FALSE(gone && *gone);
  // No buffer is left after the refusals either.
  EXPECT_EQ(server.Run({"list-buffers"}), "");
}

TEST_F(TmuxTest, PasteTextArrivesAndLeavesNoBuffer) {
  // This is where cat writes what it reads.
  std::string out = sandbox.path("pasted.txt");
  // cat writes all pasted input to the file.
  start("web-1", "cat > '" + out + "'");
  // Unlike SendKeys, a paste keeps its newlines, and the leading "-" and the ";" arrive as
  // written.
  ASSERT_TRUE(tmux::PasteText("web-1", "first line\n-second;\n"));
  // cat writes in the background, so the test polls.
  EXPECT_TRUE(eventually([&] { return testenv::ReadFile(out) == "first line\n-second;\n"; })) << testenv::ReadFile(out);
  // The paste deletes its buffer.
  EXPECT_EQ(server.Run({"list-buffers"}), "");
}

TEST_F(TmuxTest, ConcurrentPastesInOneClockTickUseTheirOwnBuffers) {
  // This is where cat writes what it reads.
  std::string out = sandbox.path("pasted.txt");
  // cat writes all pasted input to the file.
  start("web-1", "cat > '" + out + "'");
  // The clock is frozen at one instant, so all eight pastes happen in the same tick.
  const auto tick = platform::Now();
  // The frozen clock is installed.
  platform::SetClockForTest([tick] { return tick; });
  // One thread per paste.
  std::vector<std::thread> threads;
  // Counts successful pastes across threads.
  std::atomic<int> ok{0};
  // Each thread pastes one letter and a newline.
  for (char c : std::string("abcdefgh")) {
    threads.emplace_back([&, c] { ok += tmux::PasteText("web-1", std::string(1, c) + "\n") ? 1 : 0; });
  }
  // All pastes finish before the clock is restored.
  for (auto& t : threads) t.join();
  // An empty function puts the real clock back.
  platform::SetClockForTest({});
  // All eight pastes succeed.
  EXPECT_EQ(ok, 8);
  EXPECT_TRUE(eventually([&] {
    std::string got = testenv::ReadFile(out);
    // Thread order is not fixed, so the bytes are sorted. The eight newlines sort before the
    // letters.
    std::sort(got.begin(), got.end());
    // Each letter arrives exactly once, so no paste used another's buffer.
    return got == std::string(8, '\n') + "abcdefgh";
  })) << testenv::ReadFile(out);
}

// A paste into a missing session fails at paste-buffer, but its buffer is still removed.
TEST_F(TmuxTest, FailedPasteStillDeletesTheBuffer) {
  // A server exists so loading the buffer can succeed.
  start("other");
  // Pasting into a name with no session.
  auto s = tmux::PasteText("missing", "text");
  // The paste fails.
  ASSERT_FALSE(s);
  // The failure is reported at paste-buffer.
  EXPECT_TRUE(text::StartsWith(s.error().message, "tmux paste-buffer: ")) << s.error().message;
  // No buffer remains.
  EXPECT_EQ(server.Run({"list-buffers"}), "");
}

TEST_F(TmuxTest, PasteWithoutServerFailsAtLoading) {
  // load-buffer starts no server, so there is nothing to load into.
  auto s = tmux::PasteText("web-1", "text");
  // The paste fails.
  ASSERT_FALSE(s);
  // The failure comes at the load step.
  EXPECT_TRUE(text::StartsWith(s.error().message, "tmux load-buffer: ")) << s.error().message;
}

// Invalid names are refused before any tmux command runs.
TEST(PasteText, InvalidNameRunsNoTmuxCommand) {
  // A fake tmux records any call.
  testenv::FakeBin bin;
  // The fake is installed with no behaviour.
  bin.Add("tmux");
  // A dot, a colon, a space or an empty name is invalid.
  for (std::string name : {"a.b", "a:b", "a b", ""}) {
    // The paste is tried with each invalid name.
    auto s = tmux::PasteText(name, "x");
    // Each is refused.
    ASSERT_FALSE(s);
    // The message quotes the name.
    EXPECT_EQ(s.error().message, "invalid tmux session name " + platform::Quote(name));
  }
  // The fake tmux was never called.
  EXPECT_TRUE(bin.Calls("tmux").empty());
}

// ---- Web-terminal target file ------------------------------------------------

class WebTerminalTest : public ::testing::Test {
 protected:
  // The home folder of the tests.
  testenv::Sandbox sandbox;
  // The environment changes are scoped to each test.
  testenv::ScopedEnv env;
  // The web-terminal flag is on, with id "term-1".
  void SetUp() override {
    // "1" turns the web-terminal flag on.
    env.Set("ZOR_WEB_TERMINAL", "1");
    // The terminal id names the target file.
    env.Set("ZOR_WEB_TERMINAL_ID", "term-1");
    // No configured folder, so the default under home is used.
    env.Set("ZOR_WEB_TERMINAL_TARGET_DIR", std::nullopt);
    // TMPDIR inside the sandbox keeps the fallback folder contained.
    env.Set("TMPDIR", sandbox.path("tmp"));
    // The fallback parent must exist.
    ASSERT_TRUE(platform::fsx::MkdirAll(sandbox.path("tmp"), 0755));
  }
  // Returns the permission bits, or 0 for a missing path.
  static unsigned mode(const std::string& path) {
    struct stat st {};
    // lstat reports a link's own mode, not its target's.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // The default target folder under the sandbox home.
  std::string homeTargets() const { return sandbox.home() + "/.config/claude-code/web-terminal-targets"; }
};

// Only "1" turns the flag on. Unset, "", "true" and "01" all skip saving and succeed even with a
// bad id and name.
TEST_F(WebTerminalTest, OutsideAWebTerminalNothingIsWritten) {
  for (std::optional<std::string> flag : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("true"), std::optional<std::string>("01")}) {
    // The flag is set for the case.
    env.Set("ZOR_WEB_TERMINAL", flag);
    // The id is invalid, to prove it is never checked when off.
    env.Set("ZOR_WEB_TERMINAL_ID", "bad id");
    // With the flag off, saving succeeds without checking anything.
    EXPECT_TRUE(tmux::SaveWebTerminalTarget("bad name"));
  }
  // No folder was made under home.
  EXPECT_FALSE(testenv::Exists(sandbox.home() + "/.config"));
}

// Ids and names are checked before any folder is made.
TEST_F(WebTerminalTest, InvalidIdsAndNamesAreRefusedBeforeAnyFolderExists) {
  // 65 characters, empty, a dot and a slash are refused. 64 characters are accepted below, so the
  // limit is 64.
  for (std::string id : {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b")}) {
    // Each bad id is tried.
    env.Set("ZOR_WEB_TERMINAL_ID", id);
    // Saving with a bad id.
    auto s = tmux::SaveWebTerminalTarget("shop-main");
    // It is refused.
    ASSERT_FALSE(s);
    // The message quotes the id.
    EXPECT_EQ(s.error().message, "invalid web terminal id " + platform::Quote(id));
  }
  // A good id again.
  env.Set("ZOR_WEB_TERMINAL_ID", "term-1");
  // A colon makes the session name invalid.
  auto s = tmux::SaveWebTerminalTarget("shop:main");
  // It is refused.
  ASSERT_FALSE(s);
  // The message quotes the name.
  EXPECT_EQ(s.error().message, "invalid tmux session name \"shop:main\"");
  // No folder was made.
  EXPECT_FALSE(testenv::Exists(homeTargets()));

  // An id of exactly 64 characters.
  env.Set("ZOR_WEB_TERMINAL_ID", std::string(64, 'a'));
  // Saving succeeds at the limit.
  EXPECT_TRUE(tmux::SaveWebTerminalTarget("shop-main"));
}

// A later save replaces the earlier one. The file holds one name and a newline, is 0600, its
// folder is 0700, and no temporary file remains.
TEST_F(WebTerminalTest, WritesUnderHomeAndKeepsOnlyTheLastSession) {
  // The first save.
  ASSERT_TRUE(tmux::SaveWebTerminalTarget("shop-main"));
  // The second save replaces it.
  ASSERT_TRUE(tmux::SaveWebTerminalTarget("shop-dev1-x-c1234abcd"));
  // The file is named after the terminal id.
  std::string file = homeTargets() + "/term-1";
  // Only the last name is in the file.
  EXPECT_EQ(testenv::ReadFile(file), "shop-dev1-x-c1234abcd\n");
  // Only the owner can read and write it.
  EXPECT_EQ(mode(file), 0600u);
  // Only the owner can use the folder.
  EXPECT_EQ(mode(homeTargets()), 0700u);
  // The folder's entries are listed.
  auto entries = platform::fsx::ReadDir(homeTargets());
  // Listing must succeed.
  ASSERT_TRUE(entries);
  // One entry means no temporary file was left.
  EXPECT_EQ(entries->size(), 1u);
}

// A configured folder is used alone.
TEST_F(WebTerminalTest, ConfiguredFolderIsUsedAndNothingElse) {
  // The folder is configured.
  env.Set("ZOR_WEB_TERMINAL_TARGET_DIR", sandbox.path("targets"));
  // Saving succeeds.
  ASSERT_TRUE(tmux::SaveWebTerminalTarget("shop-main"));
  // The file is in the configured folder.
  EXPECT_EQ(testenv::ReadFile(sandbox.path("targets/term-1")), "shop-main\n");
  // Nothing was made under home.
  EXPECT_FALSE(testenv::Exists(sandbox.home() + "/.config"));
  // Nothing was made under TMPDIR.
  EXPECT_FALSE(testenv::Exists(sandbox.path("tmp/claude-code")));
}

// With HOME empty, the file goes into a folder under TMPDIR. Both folder levels are made 0700.
TEST_F(WebTerminalTest, WithoutHomeTheTemporaryFolderIsUsedPrivately) {
  // HOME is set to the empty string.
  env.Set("HOME", "");
  // Saving succeeds.
  ASSERT_TRUE(tmux::SaveWebTerminalTarget("shop-main"));
  // The fallback target folder.
  std::string dir = sandbox.path("tmp/claude-code/web-terminal-targets");
  // The file is there.
  EXPECT_EQ(testenv::ReadFile(dir + "/term-1"), "shop-main\n");
  // The target folder is 0700.
  EXPECT_EQ(mode(dir), 0700u);
  // Its parent is 0700 too.
  EXPECT_EQ(mode(sandbox.path("tmp/claude-code")), 0700u);
}

// A link in place of either folder level makes the save fail, and nothing is written where the
// link points.
TEST_F(WebTerminalTest, TemporaryFolderPlantedAsALinkIsRefused) {
  // HOME is empty so the temporary folder is used.
  env.Set("HOME", "");
  // The folder that links point to.
  std::string elsewhere = sandbox.path("elsewhere");
  // The target folder exists under the link's destination.
  ASSERT_TRUE(platform::fsx::MkdirAll(elsewhere + "/web-terminal-targets", 0777));
  // The parent level is a link.
  ASSERT_EQ(::symlink(elsewhere.c_str(), sandbox.path("tmp/claude-code").c_str()), 0);
  // Saving is refused.
  EXPECT_FALSE(tmux::SaveWebTerminalTarget("shop-main"));

  // The link is removed.
  ASSERT_EQ(::unlink(sandbox.path("tmp/claude-code").c_str()), 0);
  // A real parent is made in its place.
  ASSERT_TRUE(platform::fsx::MkdirAll(sandbox.path("tmp/claude-code"), 0700));
  // This time the inner target folder is the link.
  ASSERT_EQ(::symlink((elsewhere + "/web-terminal-targets").c_str(),
                      sandbox.path("tmp/claude-code/web-terminal-targets").c_str()),
            0);
  // Saving is refused again.
  EXPECT_FALSE(tmux::SaveWebTerminalTarget("shop-main"));
  // Nothing was written through either link.
  EXPECT_FALSE(testenv::Exists(elsewhere + "/web-terminal-targets/term-1"));
}

// The private folders are checked and closed to others on the folder that
// was opened: a link swapped in for one after its check (here by a thread
// swapping it with a link to one of our files, as fast as it can) never
// gets that file's mode changed.
TEST_F(WebTerminalTest, AFolderSwappedForALinkAfterItsCheckIsNeverChanged) {
  // HOME is empty so the temporary folder is used.
  env.Set("HOME", "");
  // The real folder that gets swapped.
  const std::string folder = sandbox.path("tmp/claude-code");
  // The path that swaps with it.
  const std::string swap = sandbox.path("tmp/swap");
  // The file whose mode must not change.
  const std::string victim = sandbox.path("victim.txt");
  // Its mode starts at 0644.
  testenv::WriteFile(victim, "keep my mode\n", 0644);
  // The real folders exist before the swapping starts.
  ASSERT_TRUE(platform::fsx::MkdirAll(folder + "/web-terminal-targets", 0700));
  // `swap` starts as a link to the victim file.
  ASSERT_EQ(::symlink(victim.c_str(), swap.c_str()), 0);
  // An open descriptor keeps a handle on the real folder wherever its name currently points.
  const int real = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder was opened.
  ASSERT_GE(real, 0);

  // Tells the swapper thread to stop.
  std::atomic<bool> stop{false};
  // The swapper thread runs until stopped.
  std::thread swapper([&] {
    while (!stop) {
      (void)::fchmod(real, 0777);  // open to others again: the check must close it
      (void)::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
  });
  // The loop stops after two seconds, 20000 saves, or the moment the victim's mode changes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Counts successful saves.
  int saved = 0;
  // The loop bounds above.
  for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < until && mode(victim) == 0644; ++i)
    saved += tmux::SaveWebTerminalTarget("shop-main").has_value() ? 1 : 0;
  // The swapper is stopped.
  stop = true;
  // The swapper is joined before the descriptor is closed.
  swapper.join();
  ::close(real);
  // The victim's mode never changed.
  EXPECT_EQ(mode(victim), 0644u);
  // At least one save succeeded despite the swaps.
  EXPECT_GT(saved, 0);  // the swaps left it room to work
}

TEST_F(WebTerminalTest, PlantedTemporaryFileLinkIsNotFollowed) {
  // The file a link points to.
  std::string victim = sandbox.path("victim.txt");
  // Its content must survive.
  testenv::WriteFile(victim, "keep me\n");
  // The target folder exists in advance.
  ASSERT_TRUE(platform::fsx::MkdirAll(homeTargets(), 0700));
  // The temporary name here is the final name plus ".tmp." and the process id. A link is placed at
  // that name.
  std::string tmp = homeTargets() + "/term-1.tmp." + std::to_string(::getpid());
  // The link is planted at the temporary name.
  ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0);
  // Saving still succeeds.
  ASSERT_TRUE(tmux::SaveWebTerminalTarget("shop-main"));
  // The link's target was not written.
  EXPECT_EQ(testenv::ReadFile(victim), "keep me\n");
  // The real file has the name.
  EXPECT_EQ(testenv::ReadFile(homeTargets() + "/term-1"), "shop-main\n");
  // The link at the temporary name is gone.
  EXPECT_FALSE(testenv::Exists(tmp));
}

// Only a non-empty folder and a valid id are joined with "/". Anything else gives no path.
TEST(WebTerminalTargetPath, JoinsOnlyValidIds) {
  // A valid id is joined.
  EXPECT_EQ(tmux::WebTerminalTargetPath("/srv/t", "abc_-9"), std::optional<std::string>("/srv/t/abc_-9"));
  // An empty folder gives no path.
  EXPECT_EQ(tmux::WebTerminalTargetPath("", "abc"), std::nullopt);
  // ".." is not a valid id.
  EXPECT_EQ(tmux::WebTerminalTargetPath("/srv/t", ".."), std::nullopt);
  // 65 characters is over the limit.
  EXPECT_EQ(tmux::WebTerminalTargetPath("/srv/t", std::string(65, 'x')), std::nullopt);
}

}  // namespace
