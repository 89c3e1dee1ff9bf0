#pragma once
// The visual vocabulary shared by every screen and the session loop: account
// colours and emojis, grade icons and labels (on tables the caller holds),
// named styles, rainbow colouring driven by the animation offset (degrees of
// hue, advanced by the tick), and small text builders. Every builder returns
// text that already carries its styling. Where texts are truncated, centred
// or padded here, lengths are counted in code points, not display cells.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/style/style.h"
#include "theme/grades.h"

namespace theme {

// ---- Tables -------------------------------------------------------------------

extern const std::map<std::string, std::string> UserColors;
extern const std::map<std::string, std::string> UserEmojis;
extern const std::array<std::string_view, 8> SessionColors;

// The colour of names missing from UserColors (the "system" entry).
inline constexpr std::string_view kSystemColor = "#aa00ff";
// The emoji of names missing from every table.
inline constexpr std::string_view kDefaultEmoji = "🦤";
inline constexpr std::string_view kHeaderTitle = "🦤  KORVEL CODE";

// ---- Named styles ----------------------------------------------------------------

extern const style::Style Dim;
extern const style::Style Bold;
extern const style::Style Active;
extern const style::Style Warning;
extern const style::Style Error;
extern const style::Style Success;
extern const style::Style StarFull;
extern const style::Style StarEmpty;
extern const style::Style Placeholder;
extern const style::Style PreviewURL;
extern const style::Style MetaText;
// Background set per call by Badge.
extern const style::Style badgeText;
extern const style::Style subtleBadgeText;

// ---- Lookups -------------------------------------------------------------------

std::string UserColor(std::string_view name);
// The grade lookups work on the tables the caller holds: theme/grades.h.

// One of SessionColors, each with equal chance.
std::string RandomColor();

// ---- Rainbow -------------------------------------------------------------------

// `steps` colours spread over the hue circle, the first at hue `offset`.
std::vector<std::string> Rainbow(int steps, int offset);
// Rainbow(steps, offset)[i] alone; steps must be positive.
std::string RainbowColor(int steps, int offset, int i);
// s in the single colour of hue `offset`.
std::string RainbowString(std::string_view s, int offset);
// s with one bold colour per visible character; spaces and tabs stay plain.
std::string RainbowLine(std::string_view s, int offset);

// ---- Builders -------------------------------------------------------------------

// Leading newline, centred title, optional grade line, separator, final newline.
std::string RenderHeaderWithGrade(int offset, int width, std::string_view gradeLine);
std::string RenderSeparator(int width, int offset);
std::string MagicRule(int width, int offset);
int ContentWidth(int width);
std::string CenterBlock(std::string_view block, int width);
std::string Shortcut(std::string_view letter);
// Pairs of (key, label); an odd last item is ignored.
std::string ShortcutBar(const std::vector<std::string>& items);
std::string ScreenTitle(std::string_view icon, std::string_view label, int offset);
std::string SectionTitle(std::string_view icon, std::string_view label, int offset);
// Two cells either way, so selected and plain rows stay aligned.
std::string CursorMark(bool selected, int offset);
std::string Badge(std::string_view label, std::string_view bg);
std::string SoftBadge(std::string_view label);
// The non-blank parts joined by " · " in the meta colour.
std::string Meta(const std::vector<std::string>& parts);
template <class... Parts>
std::string Meta(const Parts&... parts) {
  return Meta(std::vector<std::string>{std::string(parts)...});
}
// s cut to at most max code points, the last one replaced by "…" when cut.
std::string Truncate(std::string_view s, int max);

}  // namespace theme
