#include "tui/onboarding.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>

#include "agent/claudedir.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "platform/width.h"
#include "theme/theme.h"
#include "machine/onboarding.h"
#include "tui/helpers.h"

namespace tui {

namespace fsx = platform::fsx;
namespace text = platform::text;
namespace term = platform::term;
using namespace std::chrono_literals;

namespace {

using config::kGitHubHost;
using machine::CheckStatus;
using machine::kCodexSignInHost;
using machine::kGitHubCLIHostChoice;

struct rowDef {
  std::string_view label;
  std::string_view icon;
  // The label once checked; empty when it stays the same.
  std::string_view checkedLabel;
};
// The rows in the fixed order of the checks.
constexpr std::array<rowDef, 7> kRows = {{
    {"Clé SSH GitHub", "🔑", ""},
    {"GitHub CLI (gh)", "🐙", ""},
    {"Claude Code", "🤖", ""},
    {"Codex CLI", "🟢", ""},
    {"OpenCode", "🔷", ""},
    {"Vercel CLI", "▲", "Vercel"},
    {"Hostinger MCP", "🌐", ""},
}};

onboardItem row(const rowDef& def, machine::CheckResult result) {
  const bool checked = result.status != CheckStatus::Checking;
  const std::string_view label = checked && !def.checkedLabel.empty() ? def.checkedLabel : def.label;
  return onboardItem{std::string(label), std::string(def.icon), result.status, std::move(result.detail)};
}

std::string cursorMark(bool selected, int rainbowOffset) {
  if (!selected) return "   ";
  return std::string(platform::term::kFocusLine) + " " + theme::RainbowString("›", rainbowOffset) + " ";
}

std::string statusMark(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok: return theme::Success.Render("✓");
    case CheckStatus::Missing: return theme::Warning.Render("✗");
    case CheckStatus::Checking: break;
  }
  return theme::Dim.Render("·");
}

std::string panel(std::string_view content, std::string_view border) {
  return style::Style().Border(style::RoundedBorder()).BorderForeground(border).Padding(0, 1).Render(content);
}

// Each row: its title, its detail, a blank line.
constexpr int kRowLines = 3;
// The detail's indent under the title.
constexpr std::string_view kDetailIndent = "      ";

// A detail on its one line: wider than `room`, its last words give way and
// an ellipsis says so. What it says first stays whole (a login): a word is
// cut only when it alone is wider than the line.
std::string fitDetail(const std::string& detail, int room) {
  if (room <= 1 || platform::width::Width(detail) <= room) return detail;
  const auto lines = wrapCells(detail, room - 1);
  if (lines.empty()) return detail;
  std::string kept = lines.front();
  // A clause's mark ends nothing.
  for (std::string_view mark : {" —", " :", ","})
    if (kept.ends_with(mark)) kept.resize(kept.size() - mark.size());
  return kept + "…";
}

// A row's instructions in parts that go whole: the heading with the first
// step (the blank line between them kept), then each further line.
std::vector<std::string> instructionParts(int row) {
  const auto lines = text::Split(onboardInstructions(row), "\n");
  std::vector<std::string> parts;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      parts.push_back(lines[0]);
    } else if (lines[i].empty() && i + 1 < lines.size()) {
      parts.push_back("\n\n" + lines[i + 1]);
      ++i;
    } else {
      parts.push_back("\n" + lines[i]);
    }
  }
  return parts;
}

}  // namespace

std::string onboardInstructions(int row) {
  std::vector<std::string> lines;
  switch (row) {
    case 1:
      lines = {"Pour connecter GitHub CLI :", "", "1. Appuie sur Entrée",
               fmt::format("2. Choisis {} → SSH → ta clé gh-*", kGitHubCLIHostChoice),
               "3. Authentifie-toi via navigateur ou token"};
      break;
    case 2:
      // The login page calls back on port 9999 of the server; the tunnel
      // brings that port to the developer's own browser.
      lines = {"Pour connecter Claude Code :",
               "",
               "1. Ouvre un SECOND terminal",
               fmt::format("2. Lance : ssh -L 9999:localhost:9999 -p 2222 dev@{}", config::Domain()),
               "3. Reviens ici et appuie sur Entrée",
               "4. L'auth s'ouvre dans ton navigateur"};
      break;
    case 3:
      lines = {"Pour connecter Codex :",
               "",
               "1. Appuie sur Entrée",
               fmt::format("2. Codex affiche un code + une URL {}", kCodexSignInHost),
               "3. Ouvre l'URL dans ton browser, colle le code, autorise",
               "Le login est partagé entre les 4 devs du VPS."};
      break;
    case 4:
      lines = {"Pour connecter OpenCode avec Codex OAuth :",
               "",
               "1. Appuie sur Entrée",
               "2. Le provider opencode-openai-codex-auth s'installe",
               "3. Lance l'auth OpenCode et connecte ton compte ChatGPT/Codex",
               "OpenCode partagera les MCP et les skills Korvel sur demande."};
      break;
    case 5:
      lines = {"Pour connecter Vercel :", "", "1. Appuie sur Entrée",
               "2. Suis les instructions (login via navigateur ou email)"};
      break;
    default: return {};
  }
  return text::Join(lines, "\n");
}

std::string sharedClaudeDirNote(int width, int lines) {
  constexpr std::string_view kNote =
      "⚠ Le dossier de Claude Code, ~/.claude, est partagé par toute l'équipe : mets-le de côté "
      "(mv ~/.claude ~/.claude.partage) pour que chacun ait le sien, ~/.claude-users/<nom>, puis "
      "reconnecte-toi ici.";
  return fitNotes({noteLines(kNote, width, theme::Warning)}, lines) + "\n";
}

// ---- model ----------------------------------------------------------------------

onboardingModel newOnboarding(const config::Account& user) {
  onboardingModel m;
  m.user = user;
  for (const auto& def : kRows) m.items.push_back(row(def, {}));
  m.request = NewRequest();
  return m;
}

Cmd onboardingModel::init() const {
  return [account = user, request = request]() -> Msg {
    onboardCheckDoneMsg done;
    done.request = request;
    // The Claude Code rows read ~/.claude: it must be this developer's, not
    // the folder of whoever launched last.
    done.sharedClaudeDir = agent::PointClaudeDir(account.name) == agent::ClaudeDirPoint::Shared;
    // With a folder of their own, only its files tell this developer's login.
    const auto own = agent::ClaudeConfigDir(account.name, [](const platform::Error& e) {
      platform::dbg("onboarding: Claude Code global file not brought up to date: {}", e.message);
    });
    const std::array<machine::CheckResult, kRows.size()> results = {
        machine::CheckGitHubKey(account),
        // gh keeps the whole team's logins: a colleague's is not this developer's.
        account.github_user.empty() ? machine::CheckGHCLI() : machine::CheckGHCLIOf(account.github_user),
        own ? machine::CheckClaudeAuthOf(*own) : machine::CheckClaudeAuth(), machine::CheckCodexAuth(),
        machine::CheckOpenCodeAuth(), machine::CheckVercelAuth(), machine::CheckHostingerMCP()};
    for (size_t i = 0; i < kRows.size(); ++i) done.items.push_back(row(kRows[i], results[i]));
    return done;
  };
}

Cmd onboardingModel::generateGitHubKey() const {
  return [account = user, request = request]() -> Msg {
    machine::KeyResult key = machine::GenerateGitHubKey(account);
    return githubKeyGenMsg{std::move(key.pubKey), std::move(key.status), request};
  };
}

void onboardingModel::updateGithubKey(const githubKeyGenMsg& msg) {
  if (msg.request != request) return;
  if (!msg.status) {
    if (!items.empty()) items[0].detail = "Erreur: " + msg.status.error().message;
    return;
  }
  pubKey = msg.pubKey;
  phase = Phase::GitHubShow;
}

void onboardingModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void onboardingModel::refit() {
  window.follow(cursor, static_cast<int>(items.size()), listLines(room, listHead(room.width), listFoot(room.width)),
                kRowLines);
}

Cmd onboardingModel::update(const Msg& msg) {
  if (const auto* key = msg.as<term::KeyMsg>()) {
    if (phase == Phase::List) {
      Cmd cmd = updateList(key->key);
      refit();
      return cmd;
    }
    if (phase == Phase::GitHubShow) return updateGitHubShow(key->key);
    return {};
  }
  if (const auto* done = msg.as<onboardCheckDoneMsg>()) {
    if (done->request != request) return {};
    items = done->items;
    sharedClaudeDir = done->sharedClaudeDir;
    phase = Phase::List;
    refit();
  }
  return {};
}

Cmd onboardingModel::updateList(const std::string& key) {
  const int last = static_cast<int>(items.size()) - 1;
  if (key == "up" || key == "k") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (key == "down" || key == "j") {
    if (cursor < last) ++cursor;
    return {};
  }
  if (key == "enter" || key == "r" || key == "R") {
    // The status does not matter: on a row that is already fine the login
    // runs again, which is how a developer reconfigures it.
    switch (cursor) {
      case 0: return generateGitHubKey();
      case 1: return term::Emit(onboardRunGHLoginMsg{});
      case 2: return term::Emit(onboardRunClaudeLoginMsg{});
      case 3: return term::Emit(onboardRunCodexLoginMsg{});
      case 4: return term::Emit(onboardRunOpenCodeLoginMsg{});
      case 5: return term::Emit(onboardRunVercelLoginMsg{});
      default: return {};
    }
  }
  if (key == "q" || key == "esc") return term::Emit(onboardingExitMsg{});
  return {};
}

Cmd onboardingModel::updateGitHubShow(const std::string& key) {
  if (key != " " && key != "enter" && key != "esc") return {};
  // The previous rows stay on screen until the new result arrives.
  phase = Phase::List;
  return init();
}

// ---- views ----------------------------------------------------------------------

std::string onboardingModel::view(int rainbowOffset, int width) const {
  if (phase == Phase::Checking) return "\n  ⣾ Vérification des connexions...\n";
  if (phase == Phase::GitHubShow) return viewGitHubKey(rainbowOffset, width);
  return viewList(rainbowOffset, width);
}

std::string onboardingModel::listHead(int width) const {
  // The logins checked and made here are the account's: the title says whose.
  std::string head = fmt::format("\n ⚙️  Onboarding · connexions de {}\n\n", text::SafeText(user.name));
  // On a short terminal the title stays, and the note keeps its first line
  // within half the room.
  head.insert(1, term::kKeepLine);
  if (sharedClaudeDir) head += sharedClaudeDirNote(width, room.rows > 0 ? std::max(room.rows / 2, 2) : 0);
  return head;
}

std::string onboardingModel::listFoot(int width) const {
  const bool anyMissing =
      std::ranges::any_of(items, [](const onboardItem& item) { return item.status == CheckStatus::Missing; });
  const std::string hint = anyMissing
                               ? "  " + theme::Dim.Render("Entrée pour configurer, R pour reconfigurer.") + "\n\n"
                               : "  " + theme::Success.Render("✨ Tout est configuré !") + "\n\n";
  const std::string keys = keyBar({"Enter", "Configurer", "R", "Reconfigurer", "Esc", "Retour"}, width) + "\n";
  std::optional<panelParts> instructions;
  if (cursor >= 1 && cursor <= 5 && cursor < static_cast<int>(items.size()) &&
      items[static_cast<size_t>(cursor)].status == CheckStatus::Missing)
    instructions = panelParts{.pieces = instructionParts(cursor), .framed = [](const std::string& content) {
                                return indentBlock(panel(content, "#555555"), 2) + "\n\n";
                              }};
  const auto drawn = [&](int lines) { return instructions ? fitPanel(*instructions, lines) : std::string(); };
  const std::string whole = hint + drawn(std::numeric_limits<int>::max()) + keys;
  if (room.rows <= 0) return whole;
  // On a short terminal the list keeps the cursor's row and its "de plus"
  // lines: the hint, which the key bar repeats, gives way first, then the
  // instructions' last lines.
  const int left = room.rows - lineCount(listHead(room.width)) -
                   window.linesFor(1, cursor, static_cast<int>(items.size()), [](int) { return kRowLines; });
  if (lineCount(whole) <= left) return whole;
  return drawn(left - lineCount(keys)) + keys;
}

std::string onboardingModel::viewList(int rainbowOffset, int width) const {
  std::string s = listHead(width);
  const std::string foot = listFoot(width);
  const int count = static_cast<int>(items.size());
  const auto span = window.shown(cursor, count, listLines(room, s, foot), kRowLines);
  s += span.aboveLine();
  for (int i = span.first; i < span.last; ++i) {
    const auto& item = items[static_cast<size_t>(i)];
    const bool selected = i == cursor;
    std::string title = fmt::format("{} {}", item.icon, item.label);
    s += fmt::format("{}{}  {}\n", cursorMark(selected, rainbowOffset), statusMark(item.status),
                     selected ? theme::Bold.Render(title) : title);
    // Details quote the tools' own output.
    const std::string detail = fitDetail(text::SafeText(item.detail), width - static_cast<int>(kDetailIndent.size()));
    s += fmt::format("{}{}\n\n", kDetailIndent, theme::Dim.Render(detail));
  }
  s += span.belowLine();
  return s + foot;
}

std::string onboardingModel::viewGitHubKey(int /*rainbowOffset*/, int width) const {
  std::string s = "\n 🔑 Clé SSH GitHub\n\n";
  s += "  " + theme::Bold.Render("1.") + " Ouvre cette URL dans ton navigateur :\n\n";
  s += indentBlock(panel(fmt::format("https://{}/settings/keys", kGitHubHost), "#00e5ff"), 4) + "\n\n";
  s += "  " + theme::Bold.Render("2.") + " Clique \"New SSH Key\" et colle cette clé :\n\n";
  // Neither indented nor framed, and wrapped by the terminal itself: the
  // mouse then copies the whole key at any width, without a break in it.
  s += std::string(platform::term::kWrapLine) + theme::Bold.Render(text::SafeText(pubKey)) + "\n\n";
  s += "  " + theme::Dim.Render("Sélectionne le texte avec la souris + Cmd+C pour copier") + "\n\n";
  s += keyBar({"Entrée", "Continuer"}, width) + "\n";
  return s;
}

}  // namespace tui
