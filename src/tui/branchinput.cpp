/*
 * Runs the new-branch page: newBranchInput builds the model, update turns keys and pastes into a
 * filtered branch name, and enter starts a command that calls createBranchWithSSH off the event
 * loop. The answer comes back as a branchCreatedMsg tagged with the model's request id; a success
 * is passed on as branchChosenMsg, and a failure is kept in status. While `creating` is set, view
 * draws an animation driven only by the rainbow offset: spinners, a sweeping bar, a rotating
 * message and stars. Otherwise it draws the field, any failure trimmed to `room`, and the key bar.
 */
#include "tui/branchinput.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/branch.h"
#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/term.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "platform/debuglog.h"
#include "tui/helpers.h"
#include "tui/page.h"
#include "tui/textfield.h"

namespace tui {

using platform::dbg;

namespace term = platform::term;
namespace text = platform::text;
namespace fsx = platform::fsx;

// Shown one at a time under the bar: view picks entry o / 25, wrapped over the 8 entries, so each
// message stays for 25 offset steps.
const std::vector<std::string> branchFunMessages = {
    "Germination en cours...", "Plantation de la branche...",   "Arrosage des commits...",
    "Pousse acceleree...",     "Photosynthese du code...",      "Greffe quantique...",
    "Eclosion imminente...",   "Fertilisation des fichiers...",
};

// The step rows pick entry o / 20 + i, so the three rows show consecutive emojis and all three
// advance together every 20 offset steps.
const std::vector<std::string> branchStepEmojis = {"🌿", "🌱", "🌳", "🌲", "🍀", "🎋", "🌴", "🎄"};

namespace {

// Step row i uses set i and shows frame o / 10 of it. The 10-frame set therefore repeats every 100
// offset steps and the 4-frame set every 40.
const std::array<std::vector<std::string_view>, 3> kStepSpinners = {{
    {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"},
    {"◐", "◓", "◑", "◒"},
    {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"},
}};

// One entry per step row. view loops exactly 3 times and indexes both this table and kStepSpinners
// with the loop counter, so all three counts must stay equal.
constexpr std::array<std::string_view, 3> kStepLabels = {"Checkout main + pull", "Creation branche", "Worktree"};
// The filled cells cycle through these four glyphs by position and by o / 8, which gives the
// filled part a shimmer.
constexpr std::array<std::string_view, 4> kBarFill = {"█", "▓", "█", "▒"};
constexpr std::array<std::string_view, 4> kBarSparkle = {"✦", "✧", "⋆", "✶"};
constexpr std::array<std::string_view, 4> kStars = {"✦", "★", "✧", "⋆"};

// Non-negative index into a table of n entries.
size_t wrapIndex(int value, size_t n) {
  const int m = static_cast<int>(n);
  return static_cast<size_t>(((value % m) + m) % m);
}

// Upper case never reaches this test, because the filter in update lowers the text first. Spaces,
// underscores, slashes and dots are dropped.
bool allowedNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// git hands GIT_SSH_COMMAND to a shell: the path must stay one word.

}  // namespace

// The prefix is fixed here from the account name. request is taken once, and every answer must
// carry the same id to be accepted.
branchInputModel newBranchInput(const std::string& userName, const std::string& project) {
  branchInputModel m;
  m.userName = userName;
  m.project = project;
  m.prefix = userName + "/";
  m.request = NewRequest();
  return m;
}

// Only the typed part goes through git::CleanBranchName. The prefix is added as it stands.
std::string branchInputModel::fullName() const { return prefix + git::CleanBranchName(input); }

// ---- creation, off the loop -----------------------------------------------------

branchCreatedMsg createBranchWithSSH(const std::string& projectDir, const std::string& branchName,
                                     const std::string& userName) {
  // The returned message keeps its default request. The command built in update stamps it before
  // the message reaches the loop.
  launch::CreatedBranch created = launch::CreateBranch(projectDir, branchName, userName);
  return branchCreatedMsg{std::move(created.branch), std::move(created.workDir), std::move(created.status)};
}

// ---- update -------------------------------------------------------------------

Cmd branchInputModel::update(const Msg& msg) {
  // An answer is used only when it matches this model's request and a creation is still running;
  // anything else changes nothing.
  if (const auto* m = msg.as<branchCreatedMsg>()) {
    if (m->request != request) return {};
    // Only the answer to this screen's own attempt.
    if (!creating) return {};
    // On success the page does not clear `creating`, so keys stay blocked until the parent reacts
    // to branchChosenMsg.
    if (m->status.has_value()) return term::Emit(branchChosenMsg{m->branch, m->workDir, false});
    // On failure the error is kept for view, `creating` is cleared and the step rows are emptied,
    // so the field can be edited and enter pressed again.
    status = m->status;
    creating = false;
    steps.clear();
    return {};
  }

  // Keys and pastes only, and none at all during a creation. This stops a second enter from
  // starting a parallel attempt.
  const bool isKey = msg.is<term::KeyMsg>() || msg.is<term::PasteMsg>();
  if (!isKey || creating) return {};

  if (const auto* key = msg.as<term::KeyMsg>()) {
    if (key->key == "esc") return term::Emit(branchInputCancelMsg{});
    if (key->key == "enter") {
      // An empty field makes enter do nothing. A name made only of dropped characters can never
      // get this far, because the filter already removed them.
      if (input.empty()) return {};
      // Before the command starts, `creating` is set, the last failure is cleared and one
      // unfinished step per label is added.
      creating = true;
      status = {};
      steps.clear();
      for (auto label : kStepLabels) steps.push_back(branchStep{std::string(label), false});
      // Everything the command needs is captured by value, so the closure never touches the model
      // while it runs off the loop.
      return [dir = config::ProjectDir(project), name = fullName(), user = userName, request = request]() -> Msg {
        auto created = createBranchWithSSH(dir, name, user);
        created.request = request;
        return created;
      };
    }
  }
  // Unlike a project name, a paste is not cleaned of its markers first.
  typeInField(input, msg, [](std::string_view typed) {
    // Typed text is lowered, then every disallowed character is removed. For example, "Fix
    // Header!" becomes "fixheader".
    std::string kept;
    for (char c : text::AsciiLower(typed)) {
      if (allowedNameChar(c)) kept.push_back(c);
    }
    return kept;
  });
  return {};
}

// ---- view ---------------------------------------------------------------------

std::string branchCreationProgressBar(int offset, int barWidth) {
  // pos moves one cell every 3 offset steps and wraps over barWidth + 1 places. For example,
  // offset 30 with width 40 gives pos 10: cells 0 to 9 are filled, cell 10 is the sparkle and 11
  // to 39 are dim. At pos 40 every cell is filled and no sparkle shows. The double modulo keeps a
  // negative offset in range.
  if (barWidth <= 0) barWidth = 40;
  const int pos = ((offset / 3) % (barWidth + 1) + (barWidth + 1)) % (barWidth + 1);
  const auto colors = theme::Rainbow(barWidth, offset);
  std::string s = "  ";
  for (int i = 0; i < barWidth; ++i) {
    const style::Style c = style::Style().Foreground(colors[static_cast<size_t>(i)]);
    if (i < pos) {
      s += c.Render(kBarFill[wrapIndex(offset / 8 + i, kBarFill.size())]);
    } else if (i == pos) {
      s += c.Render(kBarSparkle[wrapIndex(offset / 10, kBarSparkle.size())]);
    } else {
      s += theme::Dim.Render("░");
    }
  }
  return s;
}

std::string branchInputModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // With no known width, 60 columns are assumed. This makes the progress bar 52 cells wide.
  const int w = width > 0 ? width : 60;
  std::string s;
  s += "\n " + theme::RainbowString("🌱  N O U V E L L E   B R A N C H E  🌱", o) + "\n";
  s += fmt::format("  {} {}\n\n", theme::Dim.Render("Projet:"), theme::Bold.Render(text::SafeText(project)));

  // During a creation the page returns early without the field, the failure or the key bar.
  if (creating) {
    s += fmt::format("  {} {}\n\n", theme::RainbowString("→", o),
                     theme::RainbowString(text::SafeText(fullName()), o + 30));
    for (int i = 0; i < 3; ++i) {
      const auto& set = kStepSpinners[static_cast<size_t>(i % 3)];
      std::string_view frame = set[wrapIndex(o / 10, set.size())];
      s += fmt::format("  {}  {}  {}\n", theme::RainbowString(frame, o + 50 * i),
                       theme::RainbowString(kStepLabels[static_cast<size_t>(i)], o + 30 * i),
                       branchStepEmojis[wrapIndex(o / 20 + i, branchStepEmojis.size())]);
    }
    s += "\n" + branchCreationProgressBar(o, w - 8) + "\n";
    s += "\n  " + theme::RainbowString("  " + branchFunMessages[wrapIndex(o / 25, branchFunMessages.size())], o + 90) +
         "\n";
    s += "  ";
    // Column i gets a star only when 13 i + o is a multiple of 7. At o = 0 that is columns 0, 7,
    // 14, 21 and 28, and each step of o shifts the pattern.
    for (int i = 0; i < 30; ++i) {
      if (((13 * i + o) % 7 + 7) % 7 != 0) {
        s += " ";
        continue;
      }
      // Colour i of a 30-colour rainbow started at o + 12 i.
      const auto shifted = theme::Rainbow(30, o + 12 * i);
      s += style::Style()
               .Foreground(shifted[static_cast<size_t>(i)])
               .Render(kStars[wrapIndex(o / 15 + i, kStars.size())]);
    }
    s += "\n";
    return s;
  }

  s += fmt::format("  {} {}\n", "✦", theme::Dim.Render("Prefixe auto : " + text::SafeText(prefix)));
  s += fmt::format("  {} {}\n\n", theme::RainbowString("✧", o),
                   theme::Placeholder.Render("Ex: fix-header, feature-city-pages"));
  // The field is what typing edits: a terminal too short for the page
  // shows it first, its text line in the middle of what it shows.
  s += focusInside(style::Style()
                       .Border(style::RoundedBorder())
                       .BorderForeground(theme::Rainbow(4, o).front())
                       .Padding(0, 1)
                       .MarginLeft(1)
                       .Render("  " + text::SafeText(prefix) + input + "▊")) +
       "\n";
  const std::string keys = "\n" + keyBar({"Enter", "Creer", "Esc", "Annuler"}, width) + "\n";
  // This block is drawn only when the last attempt failed. Every reason line is prefixed with
  // term::kKeepLine.
  if (!status.has_value()) {
    // git's whole answer, line by line under its mark; on a short terminal
    // its first lines and a count of the others, kept with the keys.
    const auto failure = [&](int lines) {
      std::string kept;
      for (const auto& line : textLines(failureLines("", status.error().message, width, lines)))
        kept += std::string(term::kKeepLine) + line;
      return "\n" + kept;
    };
    std::string shown = failure(kReasonLines);
    // A rows value of 0 means the room is unknown, so nothing is trimmed. Otherwise the reason is
    // redrawn with as many fewer lines as the page overflows, but never fewer than 2. For example,
    // 8 counted lines with 3 rows too many asks for 4.
    if (room.rows > 0) {
      const int over = lineCount(s + shown + keys) - room.rows;
      // The line above the mark is not the reason's.
      if (over > 0) shown = failure(std::max(lineCount(shown) - 1 - over, 2));
    }
    s += shown;
  }
  return s + keys;
}

}  // namespace tui
