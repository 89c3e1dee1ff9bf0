/*
 * Shows the level-up or new-medal screen. newCelebration makes a star field once, at the widest
 * layout, and update advances `phase` on forwarded ticks while twinkling those stars. view reveals
 * each block once `phase` reaches it: speech, levels with the XP bar, medals, then the key hint. A
 * key pressed before the end jumps straight to the full reveal; the next key emits
 * celebrationDoneMsg for the parent to close the page.
 */
#include "tui/celebration.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/mascot.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

// Sparser and livelier than the welcome's field.
constexpr double kStarDensity = 0.04;
constexpr double kStarVisible = 0.5;
constexpr double kTwinkle = 0.1;
// The field is made with 30 rows, but view draws only rows 0 to 5: three above the title and three
// at the bottom.
constexpr int kStarRows = 30;
// The widest layout: a wider terminal draws the page as wide as this.
constexpr int kMaxLayout = 80;
constexpr int kDrawnStarRows = 6;

// Phase reached when the tick count before a tick is the key.
constexpr std::array<std::pair<int, int>, 4> kTimeline = {{{5, 1}, {13, 2}, {21, 3}, {27, 4}}};
// Past the last step of the timeline, so no later tick moves the phase.
constexpr int kAllShownTicks = 30;

}  // namespace

std::string celebrationSpeech(int64_t level) {
  // The level is clamped into the table. A level of 0 or below shows entry 0, and 250 shows entry
  // 199. Only the asterisk characters are removed; the words they surround stay in the text.
  size_t index = static_cast<size_t>(std::clamp<int64_t>(level - 1, 0, archibaldCelebrationQuotes.size() - 1));
  return text::ReplaceAll(archibaldCelebrationQuotes[index], "*", "");
}

celebrationModel newCelebration(const std::string& userName, const gamification::PendingCelebration& data,
                                const gamification::GradeInfo& grade, randomSource rand) {
  celebrationModel m;
  m.userName = userName;
  m.data = data;
  m.grade = grade;
  // An empty source falls back to processRandom(), so the star field and the twinkling always have
  // a generator.
  m.rand = rand ? std::move(rand) : processRandom();
  m.stars = generateStars(kMaxLayout, kStarRows, kStarDensity, kStarVisible, m.rand);
  return m;
}

Cmd celebrationModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    // The count before the increment is compared with the timeline keys. The 6th tick reaches
    // phase 1, the 14th phase 2, the 22nd phase 3 and the 28th phase 4. Using max means a match
    // can never lower a phase already reached by a key press.
    const int before = tickCount++;
    for (auto [at, reached] : kTimeline)
      if (before == at) phase = std::max(phase, reached);
    if (rand) twinkleStars(stars, kTwinkle, rand);
    return {};
  }
  if (msg.is<term::KeyMsg>()) {
    // The first key shows everything. Setting tickCount to 30 puts it past every timeline key, so
    // later ticks only twinkle the stars.
    if (phase < 4) {
      phase = 4;
      tickCount = kAllShownTicks;
      return {};
    }
    return term::Emit(celebrationDoneMsg{});
  }
  return {};
}

std::string celebrationModel::view(int rainbowOffset, int width) const {
  // When the width is unknown, 70 columns are used. A wider terminal is capped at 80, the width
  // the star field was made with.
  const int w = width <= 0 ? 70 : std::min(width, kMaxLayout);

  const auto starLine = [&](int row, int offset) { return theme::RainbowLine(starRow(stars, row, w), offset) + "\n"; };
  const auto centred = [&](std::string_view s) { return centerText(s, w) + "\n"; };

  std::string out;
  for (int row = 0; row < 3; ++row) out += starLine(row, rainbowOffset);

  // The medal title is used only when medals arrived without a level change. Any level change
  // keeps the level-up title, even if medals came too.
  const bool medalsOnly = !data.NewMedals.empty() && data.OldLevel == data.NewLevel;
  const std::string title = medalsOnly ? "N O U V E L L E   M E D A I L L E !" : "L E V E L   U P !";
  out += "\n" + centred(theme::RainbowString("✨ " + title + " ✨", rainbowOffset));

  if (phase >= 1) {
    out += "\n" + centred(theme::RainbowString("🧙♂️ ✨ 🎉 ✨ 🧙♂️", rainbowOffset)) + "\n";
    // The speech wraps to the page width minus 6, but never narrower than 30 columns.
    std::string wrapped = wordWrap("🧙 " + celebrationSpeech(data.NewLevel), std::max(w - 6, 30));
    for (const auto& line : text::Split(wrapped, "\n"))
      out += "   " + theme::RainbowString(line, rainbowOffset + 80) + "\n";
  }

  if (phase >= 2) {
    std::string newGrade =
        theme::RainbowString(fmt::format("{}  {}", data.GradeIcon, data.GradeName), rainbowOffset + 40);
    // The old grade name is looked up with the old level minus one. The new grade comes from the
    // pending data's own icon and name.
    out += "\n" + centred(fmt::format("Lv.{} {}  →  Lv.{} {}", data.OldLevel,
                                      gamification::GradeName(data.OldLevel - 1), data.NewLevel, newGrade));
    out += "\n" + centred(xpBar(grade, w - 10, rainbowOffset));
  }

  // When the medal list is empty, phase 3 adds nothing to the page.
  if (phase >= 3 && !data.NewMedals.empty()) {
    out += "\n";
    for (const auto& id : data.NewMedals) {
      auto medal = gamification::MedalInfo(id);
      // An id without definition comes from the progress file as it is.
      out += centred(
          fmt::format("{} Nouvelle medaille : {}", medal.emoji, theme::Bold.Render(text::SafeText(medal.name))));
    }
  }

  if (phase >= 4)
    out += "\n" + std::string(platform::term::kKeepLine) +
           centred(theme::RainbowString("▸ appuie sur une touche pour continuer ◂", rainbowOffset + 60));

  out += "\n";
  // The bottom rows use offsets shifted by 40 per row (120, 160, 200), so their colours differ
  // from the top rows.
  for (int row = 3; row < kDrawnStarRows; ++row) out += starLine(row, rainbowOffset + 40 * row);
  return out;
}

}  // namespace tui
