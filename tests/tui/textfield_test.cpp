// The one typing of the text fields: what a key, a paste and "backspace" do
// to a field, whatever its filter keeps.
#include "tui/textfield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/msg.h"

namespace {

using platform::term::KeyMsg;
using platform::term::Msg;
using platform::term::PasteMsg;

TEST(TextField, KeysPastesAndBackspace) {
  struct Case {
    std::string before;
    Msg msg;
    std::string want;
  };
  const auto upper = [](std::string_view typed) { return "<" + std::string(typed) + ">"; };
  for (const auto& c : std::vector<Case>{
           {"ab", Msg{KeyMsg{"c"}}, "ab<c>"},
           {"ab", Msg{KeyMsg{"é"}}, "ab<é>"},
           {"ab", Msg{PasteMsg{"x y"}}, "ab<x y>"},
           // Named keys type nothing, their names never reach the filter.
           {"ab", Msg{KeyMsg{"left"}}, "ab"},
           {"ab", Msg{KeyMsg{"ctrl+a"}}, "ab"},
           {"ab", Msg{KeyMsg{"tab"}}, "ab"},
           {"ab", Msg{PasteMsg{""}}, "ab"},
           {"aé", Msg{KeyMsg{"backspace"}}, "a"},
           {"a🎉", Msg{KeyMsg{"backspace"}}, "a"},
           {"", Msg{KeyMsg{"backspace"}}, ""},
           // A broken sequence goes one byte at a time.
           {"a\x80\x80\x80\x80", Msg{KeyMsg{"backspace"}}, "a\x80\x80\x80"},
       }) {
    std::string field = c.before;
    tui::typeInField(field, c.msg, upper);
    EXPECT_EQ(field, c.want) << c.before;
  }
}

TEST(TextField, EachFieldKeepsItsCharacters) {
  struct Case {
    tui::keepTyped keep;
    std::string typed, want;
  };
  for (const auto& c : std::vector<Case>{
           {tui::printableASCII, "a", "a"},
           {tui::printableASCII, "é", ""},
           {tui::printableASCII, "a\tb~", "ab~"},
           {tui::keepAddress, "[200~git@github.com:o/r.git[201~", "git@github.com:o/r.git"},
           {tui::keepAddress, " https://x/é ", "https://x/"},
           {tui::keepProjectName, "My Repo_2.js", "myrepo2js"},
           {tui::keepProjectName, "\x1b[200~Demo\x1b[201~", "demo"},
           {tui::keepDescription, " ", " "},
           {tui::keepDescription, " Un outil\x1b[2J génial ", "Un outil[2J génial"},
       })
    EXPECT_EQ(c.keep(c.typed), c.want) << c.typed;
}

}  // namespace
