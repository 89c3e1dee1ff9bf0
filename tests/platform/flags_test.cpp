/*
 * Tests the command-line flag set. Each flag is declared with the variable it fills, a default and
 * a help line. Parse fills those variables from the arguments, keeps the words left unparsed for
 * Args(), and reports Ok, Error or Help. Usage text and the duration reader and writer are checked
 * on their own.
 */
#include "platform/flags.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace flags = platform::flags;
using Outcome = flags::FlagSet::Outcome;

namespace {

struct Values {
  bool loop = false, onboard = false;
  std::string user, cli;
  flags::Duration interval{};
};

// Each call builds a new set bound to v, so values from one case never reach the next. The set
// must not outlive v.
flags::FlagSet declare(Values& v) {
  flags::FlagSet fs("kvx");
  fs.Bool("session-loop", &v.loop, false, "Run in session-loop mode (internal)");
  fs.Bool("onboard", &v.onboard, false, "Go directly to onboarding screen");
  fs.String("user", &v.user, "", "User name (session-loop)");
  fs.String("cli", &v.cli, "claude", "Which CLI to launch");
  fs.Duration("scheduled-actions-interval", &v.interval, 30s, "Scheduled actions poll interval");
  return fs;
}

}  // namespace

TEST(Flags, ParsingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Outcome outcome;
    std::vector<std::string> rest;
    bool loop = false, onboard = false;
    std::string user = "", cli = "claude";
    flags::Duration interval = 30s;
  };
  // Fields a case leaves out keep the defaults that declare sets, so each case lists only what
  // differs.
  const std::vector<Case> cases = {
      {"nothing", {}, Outcome::Ok, {}},
      {"one or two hyphens", {"-session-loop", "--user", "dev1"}, Outcome::Ok, {}, true, false, "dev1"},
      {"equals form", {"--user=dev1", "--cli=codex"}, Outcome::Ok, {}, false, false, "dev1", "codex"},
      {"repeated flag keeps the last", {"--user", "a", "--user=b"}, Outcome::Ok, {}, false, false, "b"},
      {"boolean never takes the next word", {"--onboard", "false"}, Outcome::Ok, {"false"}, false, true},
      {"boolean with =false", {"--onboard=false"}, Outcome::Ok, {}},
      {"stops at the first positional word",
       {"--onboard", "shop", "--user", "x"},
       Outcome::Ok,
       {"shop", "--user", "x"},
       false,
       true},
      {"onboard after a project is a branch name", {"shop", "--onboard"}, Outcome::Ok, {"shop", "--onboard"}},
      {"lone hyphen stops and stays", {"-", "--onboard"}, Outcome::Ok, {"-", "--onboard"}},
      {"double hyphen is consumed and stops", {"--", "--onboard"}, Outcome::Ok, {"--onboard"}},
      {"value may start with a hyphen", {"--user", "-x"}, Outcome::Ok, {}, false, false, "-x"},
      {"durations", {"--scheduled-actions-interval", "1m30s"}, Outcome::Ok, {}, false, false, "", "claude", 90s},
      {"unknown flag", {"--nope"}, Outcome::Error, {}},
      {"missing value", {"--user"}, Outcome::Error, {}},
      {"bad duration", {"--scheduled-actions-interval=30"}, Outcome::Error, {}},
      {"bad boolean", {"--onboard=maybe"}, Outcome::Error, {}},
      {"three hyphens", {"---user=x"}, Outcome::Error, {}},
      {"help", {"-h"}, Outcome::Help, {}},
      {"long help", {"--help"}, Outcome::Help, {}},
  };
  for (const auto& c : cases) {
    Values v;
    auto fs = declare(v);
    auto r = fs.Parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.message;
    // After an error or a help request, neither the values nor Args are checked.
    if (c.outcome != Outcome::Ok) continue;
    EXPECT_EQ(fs.Args(), c.rest) << c.name;
    EXPECT_EQ(v.loop, c.loop) << c.name;
    EXPECT_EQ(v.onboard, c.onboard) << c.name;
    EXPECT_EQ(v.user, c.user) << c.name;
    EXPECT_EQ(v.cli, c.cli) << c.name;
    EXPECT_EQ(v.interval, c.interval) << c.name;
  }
}

TEST(Flags, UsageListsEveryFlagWithItsDefault) {
  Values v;
  auto fs = declare(v);
  std::string u = fs.Usage();
  // A flag is listed as a two-space indent, its name and its type. The next line holds a tab, the
  // help text and the default, with a string default in quotes.
  EXPECT_NE(u.find("  --cli string\n    \tWhich CLI to launch (default \"claude\")\n"), std::string::npos) << u;
  EXPECT_NE(u.find("(default 30s)"), std::string::npos);
  // Flags are listed in name order, not in the order declared: cli was declared after user but
  // comes first.
  EXPECT_LT(u.find("--cli"), u.find("--user"));
}

TEST(Flags, Durations) {
  struct Case {
    const char* text;
    flags::Duration want;
    const char* formatted;
  };
  // Once a larger unit is present, the smaller ones are written out, so 2h prints as 2h0m0s. A
  // fraction is kept, so 1500ms prints as 1.5s.
  const Case cases[] = {{"30s", 30s, "30s"},      {"1m30s", 90s, "1m30s"},   {"2h", 2h, "2h0m0s"},
                        {"1.5s", 1500ms, "1.5s"}, {"250ms", 250ms, "250ms"}, {"0", 0s, "0s"},
                        {"-5m", -5min, "-5m0s"}};
  for (const auto& c : cases) {
    auto d = flags::ParseDuration(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(*d, c.want) << c.text;
    EXPECT_EQ(flags::FormatDuration(*d), c.formatted) << c.text;
  }
  // A number needs a unit unless it is zero, which is why "30" is refused while "0" parses.
  for (const char* bad : {"", "30", "s", "1x", "1.s.", "--1s"})
    EXPECT_FALSE(flags::ParseDuration(bad).has_value()) << bad;
}
