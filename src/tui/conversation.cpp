/*
 * Builds and drives the conversation picker. newConversation reads the configuration into a
 * conversationModel, init returns a command that lists tmux sessions once, and update marks each
 * listed conversation active when a states message carries the model's own request id. Keys move a
 * cursor where 0 is the new-conversation card and k is the k-th conversation; Enter or N emit
 * conversationChosenMsg and Esc emits goBackMsg. view joins head, a scrolled span of two-line
 * conversation rows and foot. resize and every key that does not emit call refit, so the
 * listWindow keeps the cursor's row in view within the room.
 */
#include "tui/conversation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "launch/plan.h"
#include "platform/clock.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "preview/preview.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

constexpr std::string_view kCardLabel = "Nouvelle conversation parallele";
constexpr std::string_view kCardDescCode = "Cree un nouveau fil tmux pour cette branche";
constexpr std::string_view kCardDescAutomator = "Cree un nouveau fil tmux pour ce workspace";
constexpr std::string_view kEmptyCode = "Aucune conversation encore pour cette branche et cet utilisateur.";
constexpr std::string_view kEmptyAutomator = "Aucune conversation encore pour ce workspace et cet utilisateur.";
constexpr std::string_view kIdleBorder = "#333333";
constexpr std::string_view kActiveGreen = "#33cc66";
constexpr std::array<std::string_view, 5> kSparkles = {"✦", "✧", "⋆", "✶", "★"};

// Remainder in [0, n) even for a negative a, since C++ % keeps the sign of a: positiveMod(-7, 5)
// gives ((-2) + 5) % 5 = 3. n must not be zero.
int positiveMod(int a, int n) { return ((a % n) + n) % n; }

// The tmux session a record belongs to: its stored name when it has one, else the name
// launch::SessionName derives from its project, branch, parsed cli and id, always with Kind::Code.
// update compares this against the running names by exact match.
std::string sessionNameOf(const config::Conversation& c) {
  if (!c.tmux_session.empty()) return c.tmux_session;
  return launch::SessionName(launch::Kind::Code, c.project, c.branch, agent::ParseCLI(c.cli), c.id);
}

}  // namespace

conversationModel newConversation(const std::string& project, const std::string& branch, ConfigPtr cfg,
                                  const config::Account& user, agent::CLI cli, bool automator) {
  conversationModel m;
  m.project = project;
  m.branch = branch;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.cli = cli;
  m.automator = automator;
  // A null configuration is replaced by a default-constructed one, so head and the lookups below
  // can dereference cfg.
  if (!m.cfg) m.cfg = std::make_shared<config::Config>();
  const config::Config& c = *m.cfg;

  // Preview address and base skills are looked up only outside automator mode; there both stay
  // empty, and head then draws neither line.
  if (!automator) {
    // Only the address half of the returned pair is kept; an empty address hides the link line in
    // head.
    m.previewURL = preview::AddressOf(c.Previews, project, branch).first;
    m.baseSkills = c.BaseSkillsForProject(project);
  }

  // Each record starts inactive until the tmux states arrive; the configuration's order is the
  // list order and the cursor's numbering.
  for (auto& conv : c.ConversationsForBranch(project, branch, user.name))
    m.conversations.push_back({std::move(conv), false});
  // A fresh request id ties this model to its own states reply; update ignores any reply carrying
  // another id.
  m.request = NewRequest();
  return m;
}

Cmd conversationModel::init() const {
  // With nothing listed there is no state to fetch, so no command is returned.
  if (conversations.empty()) return {};
  // One listing answers for every row: the same exact-name test as asking
  // tmux about each session, without one process per conversation.
  return [request = request]() -> Msg {
    conversationStatesMsg out;
    out.request = request;
    // Only names are kept; update looks each conversation's session name up in this set.
    for (const auto& s : tmux::ListSessions()) out.running.insert(s.Name);
    return out;
  };
}

Cmd conversationModel::update(const Msg& msg) {
  if (const auto* states = msg.as<conversationStatesMsg>()) {
    // A reply whose request differs from the model's changes nothing.
    if (states->request != request) return {};
    // Every row is re-marked from the same set, so a row absent from it turns inactive.
    for (auto& item : conversations) item.active = states->running.contains(sessionNameOf(item.conv));
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  // Any other message is ignored without a refit.
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // A new conversation carries the screen's branch and cli and no conversation id.
  auto fresh = [this] { return term::Emit(conversationChosenMsg{.resume = false, .branch = branch, .cli = cli}); };
  if (k == "1" || k == "n" || k == "N") return fresh();
  if (k == "enter") {
    // Enter on the card (cursor 0), or on a cursor past the list, starts a new conversation
    // instead of indexing out of range; cursor 3 selects conversations[2].
    if (cursor <= 0 || cursor > static_cast<int>(conversations.size())) return fresh();
    const auto& c = conversations[static_cast<size_t>(cursor - 1)].conv;
    // A record without its agent's name resumes with the one chosen.
    std::optional<agent::CLI> stored;
    if (!c.cli.empty()) stored = agent::ParseCLI(c.cli);
    // Resuming carries the record's own id and branch, not the screen's.
    return term::Emit(conversationChosenMsg{.resume = true, .conversationID = c.id, .branch = c.branch, .cli = stored});
  }
  // The cursor stays within 0 to conversations.size(): up stops on the card, down on the last
  // conversation; with 2 conversations it ranges 0 to 2.
  if (k == "up" || k == "k") {
    if (cursor > 0) --cursor;
  } else if (k == "down" || k == "j") {
    if (cursor < static_cast<int>(conversations.size())) ++cursor;
  } else if (k == "esc") {
    return term::Emit(goBackMsg{});
  }
  // Reached by movement keys and any unhandled key alike, so the window scrolls to follow the
  // cursor.
  refit();
  return {};
}

void conversationModel::resize(const pageRoom& r) {
  // The room is stored before refit, since refit measures head and foot against it.
  room = r;
  refit();
}

void conversationModel::refit() {
  const bool small = compact();
  // The window is fitted with the same compact choice, head and foot that view draws, so the
  // scroll position it settles on matches what view shows; 2 is the line count of each row
  // renderConversationLine draws.
  window.follow(listCursor(), static_cast<int>(conversations.size()),
                listLines(room, head(0, room.width, small), foot(0, room.width, small)), 2);
}

// Measured against the full head and foot: compact is chosen when fewer than 3 list lines remain
// under them. An unknown room (rows 0 or less) or an empty list never goes compact.
bool conversationModel::compact() const {
  // Not even room for a conversation (two lines) and a count.
  return room.rows > 0 && !conversations.empty() &&
         listLines(room, head(0, room.width, false), foot(0, room.width, false)) < 3;
}

std::string conversationModel::head(int rainbowOffset, int width, bool compact) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::ScreenTitle("💬", "Conversations", o) + "\n";
  // Project and branch are cleaned and cut to 28 and 34 columns; the badge shows the agent chosen
  // for the screen, not any record's.
  s += fmt::format("  {} {} · {} · {}\n", theme::RainbowString("→", o),
                   theme::Bold.Render(theme::Truncate(text::SafeText(project), 28)),
                   theme::Meta(theme::Truncate(text::SafeText(branch), 34)),
                   theme::SoftBadge(text::SafeText(std::string(agent::Name(cli)))));
  if (!previewURL.empty())
    s += fmt::format("  🔗 {}\n", theme::PreviewURL.Render(
                                     theme::Truncate(text::SafeText(previewURL), theme::ContentWidth(width) - 6)));
  if (!baseSkills.empty())
    s += fmt::format("  {} {}\n", theme::SoftBadge(fmt::format("{} skills", baseSkills.size())),
                     theme::Dim.Render("injectés au lancement"));

  // The list, the base skills and the preview come from these files.
  const std::string_view historySkipped = cfg ? std::string_view(cfg->Sessions.unreadable) : std::string_view();
  const std::string_view previewsSkipped =
      cfg && !automator ? std::string_view(cfg->Previews.unreadable) : std::string_view();
  s += skippedFileLines({historySkipped, previewsSkipped}, width);
  // Compact mode draws the card as one marked line instead of the bordered box, saving its borders
  // and blank line.
  if (compact) {
    const std::string label(kCardLabel);
    s += fmt::format("  {}✨ {}\n", theme::CursorMark(cursor == 0, o),
                     cursor == 0 ? theme::RainbowString(label, o) : theme::Dim.Render(label));
  } else {
    s += "\n" +
         conversationOptionBox(kCardLabel, automator ? kCardDescAutomator : kCardDescCode, "✨", cursor == 0, o, width);
  }
  if (!conversations.empty()) {
    s += (compact ? " " : "\n ") + theme::SectionTitle("📜", "Fils existants", o + 30) + "\n";
  } else if (historySkipped.empty()) {
    s += "\n  " + theme::Dim.Render(automator ? kEmptyAutomator : kEmptyCode) + "\n";
  }
  return s;
}

std::string conversationModel::foot(int rainbowOffset, int width, bool compact) const {
  // The compact foot drops the rule and blank lines; both forms show the same keys.
  if (compact) return keyBar({"Enter", "Choisir", "N", "Nouvelle", "Esc", "Retour"}, width) + "\n";
  std::string s = "\n" + theme::MagicRule(width, rainbowOffset + 90) + "\n";
  return s + "\n" + keyBar({"Enter", "Choisir", "N", "Nouvelle", "Esc", "Retour"}, width) + "\n";
}

std::string conversationModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const bool small = compact();
  std::string s = head(o, width, small);
  const std::string bottom = foot(o, width, small);
  // head and foot are drawn first so the list gets exactly the lines they leave, using the same
  // list cursor and two-line rows as refit.
  const auto span = window.shown(listCursor(), static_cast<int>(conversations.size()), listLines(room, s, bottom), 2);
  s += span.aboveLine();
  // Rows are numbered from 1 so idx matches the cursor; each row shifts the rainbow by 20 so
  // neighbours differ in colour.
  for (int i = span.first; i < span.last; ++i)
    s += renderConversationLine(conversations[static_cast<size_t>(i)], i + 1, cursor, o + 20 * i, width);
  return s + span.belowLine() + bottom;
}

std::string conversationOptionBox(std::string_view label, std::string_view description, std::string_view emoji,
                                  bool selected, int rainbowOffset, int width) {
  const int o = rainbowOffset;
  // The card is the content width less 8, kept within 38 to 66 columns; the description is cut 8
  // columns shorter for border, padding and its indent.
  int bw = std::clamp(theme::ContentWidth(width) - 8, 38, 66);
  std::string desc = theme::Truncate(description, bw - 8);
  auto box = style::Style().Border(style::RoundedBorder()).Padding(0, 1).Width(bw);
  if (!selected) {
    std::string content = fmt::format(" {} {}\n   {}", emoji, theme::Dim.Render(label), theme::Dim.Render(desc));
    return indentLines(box.BorderForeground(kIdleBorder).Render(content), "  ") + "\n";
  }
  // The sparkle changes every 15 offset steps and cycles through five marks; positiveMod keeps a
  // negative offset in range: offset -20 gives -20 / 15 = -1 and index 4.
  std::string_view sparkle = kSparkles[static_cast<size_t>(positiveMod(o / 15, 5))];
  std::string content = fmt::format(" {} {}  {}\n   {}", emoji, theme::RainbowString(label, o),
                                    theme::RainbowString(sparkle, o + 30), theme::Dim.Render(desc));
  std::string card = indentLines(box.BorderForeground(theme::Rainbow(4, o).front()).Render(content), "  ");
  // The selected card's two-space indent is replaced by the mark and a blank, so both forms line
  // up; focusInside tags its first inner line to stay on a short terminal.
  return focusInside(theme::RainbowString("›", o) + " " + card.substr(2)) + "\n";
}

std::string renderConversationLine(const conversationItem& item, int idx, int cursor, int offset, int width) {
  const auto& c = item.conv;
  // Records without a title or cli fall back to fixed defaults so the row never shows blanks.
  std::string title = c.title.empty() ? std::string("Conversation") : text::SafeText(c.title);
  std::string cli = c.cli.empty() ? std::string("claude") : text::SafeText(c.cli);
  bool selected = idx == cursor;

  std::string badge;
  // Inactive rows get a soft badge; active ones a green badge when selected, plain success text
  // otherwise.
  if (!item.active) {
    badge = theme::SoftBadge("inactive");
  } else if (selected) {
    badge = theme::Badge("active", kActiveGreen);
  } else {
    badge = theme::Success.Render("active");
  }

  // The title gets the content width less 18 columns, leaving room for the cursor mark and badge
  // on the same line.
  title = theme::Truncate(title, theme::ContentWidth(width) - 18);
  std::string shownTitle = selected ? theme::RainbowString(title, offset + 20) : theme::Dim.Render(title);
  std::string meta =
      theme::Meta(theme::Truncate(text::SafeText(c.branch), 32), cli, shortConversationTime(c.updated_at));
  // Two lines: mark, title and badge, then the meta line five columns in.
  return fmt::format("  {}{}  {}\n     {}\n", theme::CursorMark(selected, offset), shownTitle, badge, meta);
}

std::string shortConversationTime(const std::string& ts) {
  if (ts.empty()) return "jamais";
  platform::TimePoint t;
  // A text that does not parse is shown cleaned as stored rather than dropped.
  if (!platform::ParseRFC3339(ts, t)) return text::SafeText(ts);
  return platform::FormatLocal(t, "%d/%m %H:%M");
}

}  // namespace tui
