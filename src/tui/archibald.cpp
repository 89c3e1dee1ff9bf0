/*
 * Lists an account's archived agent sessions and draws them as a scrolling list with a framed
 * detail panel for the one under the cursor. init builds the command that points the agent's
 * folder at the account and then reads the sessions. update takes only the answer carrying this
 * screen's request id, resets the cursor and window, and afterwards turns keys into cursor moves
 * or resume and exit messages. refit and view both size the list from the rows that head and foot
 * leave in the handed room, at two lines per conversation. The cutting, size, age and id helpers
 * are declared in the header.
 */
#include "tui/archibald.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "agent/claudedir.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/tools.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

// The longest start of s of at most n bytes that ends on a whole character.
std::string_view wholeChars(std::string_view s, size_t n) {
  // When s already fits in n bytes, nothing is cut.
  if (s.size() <= n) return s;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string formatAt(platform::TimePoint t, std::optional<int> offset, const char* layout) {
  // Shifting by the stored offset and formatting as UTC gives the wall clock of the offset the
  // time was recorded with, not this machine's.
  if (offset) return platform::FormatUTC(t + std::chrono::seconds(*offset), layout);
  return platform::FormatLocal(t, layout);
}

std::string archiveRow(const library::ArchibaldSession& session, platform::TimePoint now, int index, bool selected,
                       int o) {
  std::string title = truncate(text::SafeText(session.FirstMsg), 56);
  // A first message that is empty after cleaning falls back to naming the session by its short id.
  if (title.empty()) title = "(message illisible — session " + text::SafeText(shortID(session.ID)) + ")";
  // The hue moves 15 degrees per row index, so neighbouring rows start on different colours.
  title = selected ? theme::RainbowString(title, o + 15 * index) : theme::Dim.Render(title);
  std::string s = fmt::format("{}📜 {}\n", selectionMark(selected, o), title);
  // Every row has this second line, with its age and size, which is why the list window counts two
  // lines per conversation.
  s += fmt::format("     {}\n", theme::Dim.Render(fmt::format(
                                    "{} · {}", formatRelative(session.StartedAt, now, session.StartedOffset),
                                    formatSize(session.SizeBytes))));
  return s;
}

}  // namespace

std::string truncate(std::string_view s, int max) {
  const std::string flat = text::Trim(text::ReplaceAll(s, "\n", " "));
  // A negative max counts as 0, which gives empty text.
  if (max < 0) max = 0;
  const auto limit = static_cast<size_t>(max);
  if (flat.size() <= limit) return flat;
  // With no room for text plus the ellipsis, the text is simply cut on whole characters.
  if (limit <= 3) return std::string(wholeChars(flat, limit));
  // Up to limit - 1 bytes are kept before the ellipsis, so "bonjour" with max 5 gives "bonj…".
  return std::string(wholeChars(flat, limit - 1)) + "…";
}

std::string formatSize(int64_t bytes) {
  // The units step by 1024: 2048 gives "2 KB" and 1572864 gives "1.5 MB".
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.0f} KB", static_cast<double>(bytes) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576);
}

std::string formatRelative(platform::TimePoint t, platform::TimePoint now, std::optional<int> offset) {
  // The zero time point stands for a start time that is not known.
  if (t == platform::TimePoint{}) return "date inconnue";
  const auto d = now - t;
  using namespace std::chrono;
  // A time after now gives a negative difference, so it also reads as just now.
  if (d < seconds(60)) return "à l'instant";
  if (d < hours(1)) return fmt::format("il y a {} min", duration_cast<minutes>(d).count());
  if (d < hours(24)) return fmt::format("il y a {}h", duration_cast<hours>(d).count());
  // Days are counted by whole division, so 47 hours gives "il y a 1 j".
  if (d < hours(24 * 7)) return fmt::format("il y a {} j", duration_cast<hours>(d).count() / 24);
  return formatAt(t, offset, "%-d %b %Y");
}

// An id shorter than 8 bytes comes back whole.
std::string shortID(std::string_view id) { return std::string(id.substr(0, 8)); }

namespace {

// The detail panel in parts: the session, its date, its first message.
panelParts archivePanelParts(const library::ArchibaldSession& session, int rainbowOffset, int width) {
  const std::string first =
      "🔮 " + theme::RainbowString("Session " + text::SafeText(shortID(session.ID)), rainbowOffset);
  // The message piece starts with a blank line even when there is no first message to show.
  std::string message = "\n\n";
  if (!session.FirstMsg.empty()) message += "💬 " + truncate(text::SafeText(session.FirstMsg), 200) + "\n";
  // The border takes the first of four rainbow colours at the given offset, so it changes with the
  // animation.
  const std::string border = theme::Rainbow(4, rainbowOffset)[0];
  // The box is 8 columns narrower than the page, kept between 30 and 64 columns: a width of 50
  // gives 42, and a width of 120 gives 64.
  const int inner = std::clamp(width - 8, 30, 64);
  return {
      .pieces = {first,
                 "\n" + theme::Dim.Render(formatAt(session.StartedAt, session.StartedOffset, "%a %-d %b %Y · %H:%M")),
                 std::move(message)},
      .framed =
          [border, inner](const std::string& content) {
            // border and inner are captured by value, so the frame can still be drawn after this
            // function returns.
            return indentBlock(borderedBox(content, style::DoubleBorder(), border, inner), 3);
          },
      .alone = "     " + first};
}

}  // namespace

std::string archibaldDetailPanel(const library::ArchibaldSession& session, int rainbowOffset, int width) {
  // This always frames every piece, whatever the room; foot hands the same parts to panelFoot
  // instead.
  const panelParts parts = archivePanelParts(session, rainbowOffset, width);
  std::string content;
  for (const auto& piece : parts.pieces) content += piece;
  return parts.framed(content);
}

archibaldModel newArchibald(platform::TimePoint now, std::string account) {
  archibaldModel m;
  // The fresh request id makes update drop any load answer meant for an earlier archives screen.
  m.request = NewRequest();
  m.now = now;
  m.account = std::move(account);
  return m;
}

Cmd archibaldModel::init() const {
  // The request and account are copied into the command, so it holds no reference to the model.
  return [request = request, account = account]() -> Msg {
    (void)agent::PointClaudeDir(account);
    auto listed = library::ListArchibaldSessions();
    if (!listed) return archibaldLoadedMsg{std::unexpected(std::move(listed.error())), request};
    // The list travels in a shared pointer, and update moves the vector out of it.
    return archibaldLoadedMsg{std::make_shared<std::vector<library::ArchibaldSession>>(std::move(*listed)), request};
  };
}

Cmd archibaldModel::update(const Msg& msg) {
  if (const auto* tick = msg.as<tickMsg>()) {
    // Only the clock moves here; the next view counts the ages from it.
    now = tick->time;
    return {};
  }
  if (const auto* result = msg.as<archibaldLoadedMsg>()) {
    // A stale answer, one carrying another request id, changes nothing.
    if (result->request != request) return {};
    loaded = true;
    if (result->sessions) {
      sessions = std::move(**result->sessions);
      loadErr.reset();
    } else {
      sessions.clear();
      loadErr = result->sessions.error();
    }
    // A reload starts at the top with the window scrolled back, then fits the window to the new
    // list.
    cursor = 0;
    window = {};
    refit();
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "up" || k == "k" || k == "down" || k == "j") {
    // The cursor is clamped to the list; with no sessions the upper bound is max(0, -1) = 0, so it
    // stays at 0.
    cursor =
        std::clamp(cursor + (k == "up" || k == "k" ? -1 : 1), 0, std::max(0, static_cast<int>(sessions.size()) - 1));
    refit();
  } else if (k == "enter") {
    // Enter on an empty list emits nothing.
    if (cursor >= 0 && cursor < static_cast<int>(sessions.size())) {
      const std::string& id = sessions[static_cast<size_t>(cursor)].ID;
      // Only an id that cannot read as an option reaches the agent CLI.
      if (library::ValidSessionID(id)) return term::Emit(archibaldResumeMsg{id});
    }
  } else if (k == "q" || k == "esc") {
    return term::Emit(archibaldExitMsg{});
  }
  return {};
}

void archibaldModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

void archibaldModel::refit() {
  // foot reads the session under the cursor, so the window is fitted only while there is one.
  if (sessions.empty()) return;
  // head and foot are built at offset 0 only to count the rows they take; the rest of the room
  // goes to the list.
  window.follow(cursor, static_cast<int>(sessions.size()), listLines(room, head(0), foot(0, room.width)), 2);
}

std::string archibaldModel::head(int o) const {
  std::string s = "\n " + theme::RainbowString("📜 ✦ A R C H I V E S   D ' A R C H I B A L D ✦ 📜", o) + "\n";
  return s + "  " + theme::Dim.Render("Reprends une ancienne conversation avec le vieux bibliothécaire fou.") + "\n\n";
}

std::string archibaldModel::foot(int o, int width) const {
  const int count = static_cast<int>(sessions.size());
  // refit and view both return before calling foot when the list is empty, so the clamp always has
  // a valid range.
  const int selected = std::clamp(cursor, 0, count - 1);
  const panelParts panel = archivePanelParts(sessions[static_cast<size_t>(selected)], o, pageWidth(width));
  std::string rest = "\n  " + theme::Dim.Render(fmt::format("📚 {} conversation(s) dans la bibliothèque", count)) + "\n";
  rest += "\n" + keyBar({"Entrée", "Reprendre", "Esc", "Retour"}, width) + "\n";
  // On a short terminal the panel gives way to the list, which keeps four
  // conversations around the cursor.
  constexpr int kListRows = 4;
  const int listMin = window.linesFor(kListRows, cursor, count, [](int) { return 2; });
  return panelFoot(room, head(o), panel, rest, listMin);
}

std::string archibaldModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const std::string back = keyBar({"Esc", "Retour"}, width) + "\n";
  std::string s = head(o);
  // Until the load answers, only the title and the back key are drawn.
  if (!loaded) return s + back;
  if (loadErr) {
    s += errorLines("Impossible de lire les archives : " + text::SafeText(loadErr->message), width) + "\n\n";
    return s + back;
  }
  if (sessions.empty()) {
    s += "  " + theme::RainbowString("✦ ★ ✧ ★ ✦", o) + "\n";
    s += "  " + theme::RainbowString("Aucune conversation passée avec Archibald.", o + 30) + "\n";
    s += "  " + theme::Dim.Render("Reviens ici après avoir installé un premier outil.") + "\n\n";
    return s + back;
  }
  const std::string bottom = foot(o, width);
  // The window is measured again from the head and foot actually drawn at this offset.
  const auto span = window.shown(cursor, static_cast<int>(sessions.size()), listLines(room, s, bottom), 2);
  s += span.aboveLine([o](std::string_view t) { return theme::RainbowString("  " + std::string(t), o + 10); });
  for (int i = span.first; i < span.last; ++i)
    s += archiveRow(sessions[static_cast<size_t>(i)], now, i, i == cursor, o);
  s += span.belowLine([o](std::string_view t) { return theme::RainbowString("  " + std::string(t), o + 50); });
  return s + bottom;
}

}  // namespace tui
