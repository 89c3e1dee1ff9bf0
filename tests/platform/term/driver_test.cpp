/*
 * Checks the headless testing::Driver, which runs a term::Model without a terminal. It sends the
 * first window size and keys, runs the commands Update returns and records messages. Ticks wait on
 * a virtual clock that only Advance moves, so timing is deterministic. With run_commands false,
 * commands queue until RunPending runs them one step at a time. Scripted records what it sees in
 * seen, and tests set its Init and Update reactions, so most assertions compare that log. Without
 * a handler, Exec yields an error result instead of a child.
 */
#include "platform/term/testing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <functional>

namespace term = platform::term;
using std::chrono::milliseconds;

namespace {

struct noteMsg {
  std::string text;
};
struct tickMsg {
  // Carries the virtual time the tick fired at, so tests can check the clock.
  platform::TimePoint at;
};

// A model whose reactions the test sets; it notes every message it gets.
class Scripted : public term::Model {
 public:
  std::function<term::Cmd()> init = [] { return term::Cmd(); };
  std::function<term::Cmd(const term::Msg&)> react = [](const term::Msg&) { return term::Cmd(); };
  // Log of every message Update got, in order; tests compare it whole.
  std::vector<std::string> seen;

  term::Cmd Init() override { return init(); }
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* n = msg.as<noteMsg>()) seen.push_back(n->text);
    if (auto* k = msg.as<term::KeyMsg>()) seen.push_back("key " + k->key);
    if (auto* w = msg.as<term::WindowSizeMsg>()) seen.push_back(fmt::format("size {}x{}", w->width, w->height));
    if (msg.is<tickMsg>()) seen.push_back("tick");
    return react(msg);
  }
  // The bold escapes make View and RawView differ, as ViewComesWithoutEscapes checks.
  std::string View() override { return "\x1b[1mseen\x1b[22m " + std::to_string(seen.size()); }
};

// Emit turns a ready message into a command.
term::Cmd note(std::string text) { return term::Emit(noteMsg{std::move(text)}); }

bool isKey(const term::Msg& m, std::string_view key) {
  auto* k = m.as<term::KeyMsg>();
  return k && k->key == key;
}

using Seen = std::vector<std::string>;

}  // namespace

TEST(Driver, InitCommandsReportAfterTheFirstWindowSize) {
  Scripted m;
  m.init = [] { return term::Batch(note("loaded"), [] { return noteMsg{"from a worker"}; }); };
  term::testing::Driver d(m, {.width = 120, .height = 40});
  d.Start();
  // The size message comes first. Batch results then follow in the order given here: the emitted
  // note, then the function's message.
  EXPECT_EQ(m.seen, (Seen{"size 120x40", "loaded", "from a worker"}));
}

TEST(Driver, HandlesOneMessageAtATimeInArrivalOrder) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (isKey(msg, "x")) return term::Batch(note("a"), note("b"));
    if (auto* n = msg.as<noteMsg>(); n && n->text == "a") return note("c");
    return {};
  };
  // Width 0 means no size message is sent, as the seen logs below show, starting with the first
  // key.
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("x");
  // "a"'s command "c" lands after "b", because each message is handled fully before the next
  // queued one.
  EXPECT_EQ(m.seen, (Seen{"key x", "a", "b", "c"}));
}

TEST(Driver, SequenceWaitsForEachStepIncludingTicks) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "go")) return {};
    return term::Sequence(note("first"),
                          term::Tick(milliseconds(500), [](platform::TimePoint t) { return tickMsg{t}; }),
                          note("after the tick"));
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("go");
  EXPECT_EQ(m.seen, (Seen{"key go", "first"}));
  EXPECT_EQ(d.PendingTicks(), 1u);
  // 499 ms is one short of the 500 ms tick, so nothing new arrives, and "after the tick" waits
  // with it.
  d.Advance(milliseconds(499));
  EXPECT_EQ(m.seen.size(), 2u);
  d.Advance(milliseconds(1));
  EXPECT_EQ(m.seen, (Seen{"key go", "first", "tick", "after the tick"}));
}

TEST(Driver, ABatchInsideASequenceFinishesBeforeTheNextStep) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "go")) return {};
    auto slow = term::Tick(milliseconds(300), [](platform::TimePoint) { return noteMsg{"slow"}; });
    return term::Sequence(term::Batch(std::move(slow), note("fast")), note("last"));
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("go");
  // "fast" arrives at once, but "last" waits until the slow tick in the same Batch ends at 300 ms.
  EXPECT_EQ(m.seen, (Seen{"key go", "fast"}));
  d.Advance(milliseconds(300));
  EXPECT_EQ(m.seen, (Seen{"key go", "fast", "slow", "last"}));
}

// The application's steady beat: every tick returns the next one.
TEST(Driver, ARenewedTickBeatsAtItsIntervalWithTheVirtualTime) {
  Scripted m;
  std::vector<platform::TimePoint> times;
  auto tick = [] { return term::Tick(milliseconds(100), [](platform::TimePoint t) { return tickMsg{t}; }); };
  m.init = tick;
  m.react = [&](const term::Msg& msg) -> term::Cmd {
    if (auto* t = msg.as<tickMsg>()) {
      times.push_back(t->at);
      return tick();
    }
    return {};
  };
  term::testing::Driver d(m, {.width = 0});
  // Read before Start, so tick times can be checked against it.
  auto start = d.Now();
  d.Start();
  // Each tick renews the next: 1050 ms gives ticks at 100 through 1000 (10), with the one due at
  // 1100 still pending.
  d.Advance(milliseconds(1050));
  ASSERT_EQ(times.size(), 10u);
  EXPECT_EQ(times.front(), start + milliseconds(100));
  EXPECT_EQ(times.back(), start + milliseconds(1000));
  EXPECT_EQ(d.PendingTicks(), 1u);
}

TEST(Driver, QuitFromUpdateEndsAtOnceWithoutRunningTheRest) {
  Scripted m;
  bool ran = false;
  m.init = [] { return term::Tick(milliseconds(100), [](platform::TimePoint t) { return tickMsg{t}; }); };
  m.react = [&](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "q")) return {};
    // Quit stops even "never", which is listed before it, and the worker never runs.
    return term::Batch(note("never"), term::Quit(), [&ran] {
      ran = true;
      return noteMsg{"never either"};
    });
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("q");
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(ran);
  d.Key("x");
  // After quitting, keys and the Init tick due at 100 ms are ignored.
  d.Advance(milliseconds(1000));
  EXPECT_EQ(m.seen, (Seen{"key q"}));
}

TEST(Driver, QuitInsideASequenceTakesEffectWhenReached) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "q")) return {};
    return term::Sequence(note("before"), term::Quit(), note("after"));
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("q");
  EXPECT_TRUE(d.Quit());
  // The Sequence runs up to Quit; "after" is never reached.
  EXPECT_EQ(m.seen, (Seen{"key q", "before"}));
}

TEST(Driver, AQuitMessageFromACommandEndsTheProgram) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (isKey(msg, "q")) return [] { return term::QuitMsg{}; };
    return {};
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("q");
  EXPECT_TRUE(d.Quit());
  // A QuitMsg from a function ends the program like Quit() and is never passed to Update.
  EXPECT_EQ(d.Count<term::QuitMsg>(), 0u) << "a quit never reaches Update";
}

TEST(Driver, HeldCommandsRunWhenTheTestSaysSo) {
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "load")) return {};
    return term::Sequence([] { return noteMsg{"loaded"}; }, [] { return noteMsg{"indexed"}; });
  };
  term::testing::Driver d(m, {.width = 0, .run_commands = false});
  d.Start();
  d.Key("load");
  // A whole Sequence counts as one pending command; each RunPending runs only its next step.
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_EQ(m.seen, (Seen{"key load"}));
  d.RunPending();
  EXPECT_EQ(m.seen, (Seen{"key load", "loaded"}));
  d.RunPending();
  EXPECT_EQ(m.seen, (Seen{"key load", "loaded", "indexed"}));
  EXPECT_EQ(d.PendingCommands(), 0u);
}

TEST(Driver, ExecGoesToTheHandlerAndReportsItsResult) {
  struct execDoneMsg {
    bool ok;
    std::string detail;
  };
  Scripted m;
  m.react = [](const term::Msg& msg) -> term::Cmd {
    if (!isKey(msg, "e")) return {};
    return term::Exec({.argv = {"claude", "/login"}}, [](const platform::Result<platform::proc::Outcome>& r) {
      return execDoneMsg{r && r->Success(), r ? r->out : r.error().message};
    });
  };
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Key("e");
  // With no handler set, Exec reports failure with the driver's own message.
  ASSERT_NE(d.Last<execDoneMsg>(), nullptr);
  EXPECT_FALSE(d.Last<execDoneMsg>()->ok);
  EXPECT_EQ(d.Last<execDoneMsg>()->detail, "exec: not run by the headless driver");

  d.SetExecHandler(
      [](const platform::proc::Command&) { return platform::proc::Outcome{.exit_code = 0, .out = "fake"}; });
  d.Key("e");
  EXPECT_TRUE(d.Last<execDoneMsg>()->ok);
  // Calls are recorded with or without a handler, so the first call counts too.
  ASSERT_EQ(d.ExecCalls().size(), 2u);
  EXPECT_EQ(d.ExecCalls()[1].argv, (std::vector<std::string>{"claude", "/login"}));
  // interactive is true although the Command literal never set it.
  EXPECT_TRUE(d.ExecCalls()[1].interactive) << "an exec child always gets the terminal";
}

TEST(Driver, ViewComesWithoutEscapes) {
  Scripted m;
  term::testing::Driver d(m, {.width = 0});
  d.Start();
  d.Type("hé ");
  // Type sends one key per character, the two-byte "é" and the final space included.
  EXPECT_EQ(m.seen, (Seen{"key h", "key é", "key  "}));
  EXPECT_EQ(d.View(), "seen 3");
  EXPECT_EQ(d.RawView(), "\x1b[1mseen\x1b[22m 3");
}

// A function yielding a message is a command; one yielding a command is a mistake.
static_assert(std::is_constructible_v<term::Cmd, decltype([] { return noteMsg{"x"}; })>);
// A lambda returning a command must not convert to Cmd, so that mistake fails to compile.
static_assert(!std::is_constructible_v<term::Cmd, decltype([] { return term::Quit(); })>);

TEST(Msg, RecognisesItsOwnTypeOnly) {
  term::Msg m = noteMsg{"x"};
  ASSERT_NE(m.as<noteMsg>(), nullptr);
  EXPECT_EQ(m.as<noteMsg>()->text, "x");
  EXPECT_EQ(m.as<tickMsg>(), nullptr);
  EXPECT_EQ(m.as<term::KeyMsg>(), nullptr);
  EXPECT_TRUE(term::Msg().empty());
  term::Msg copy = m;
  // Equal addresses show a copied Msg points at the same stored value.
  EXPECT_EQ(copy.as<noteMsg>(), m.as<noteMsg>()) << "copies share the value";
}

TEST(Bell, RingsOnStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(fds[1], STDERR_FILENO);
  Scripted m;
  m.init = [] { return term::Bell(); };
  term::testing::Driver d(m);
  d.Start();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buf[8] = {};
  // Both write ends are closed before this read, so it gets exactly what was written.
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[0], '\a');
}
