#pragma once
// The mascot strip: one line in which Archibald says a quote that fits the
// screen. Each screen context has its own quotes; the number that picks the
// quote of a context is kept by the model that draws the strip, so the quote
// stays the same between redraws until the router draws it again.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// Context ("sessions", "projects", "branches", "tools", "conversation",
// "onboarding") to its quotes, fixed. "[name]" stands for the user's name.
extern const std::map<std::string, std::vector<std::string>, std::less<>> mascotQuotes;

// Context to the number that picks its quote (modulo the number of quotes).
using mascotPicks = std::map<std::string, int, std::less<>>;

// A new number for a context's quote: from 0 to 99.
int newMascotPick();
// The number of a context shown for the first time: one of its quotes.
int firstMascotPick(std::string_view context);

// "  🧙 " + the context's quote number `pick`, "[name]" replaced by the
// capitalised user name, cut to the screen (at least 24 characters), the name
// in rainbow colour where it is still whole.
std::string renderMascotCompactWidth(std::string_view context, int pick, std::string_view userName, int rainbowOffset,
                                     int width);

// Greedy word wrap counted in characters (code points); a maximum of 0 or
// less counts as 40; a word longer than the maximum stands alone. A text
// without words comes back unchanged.
std::string wordWrap(std::string_view text, int maximum);

// A uniform random integer in [0, n), from the process's plain generator
// (quotes, star fields). n must be positive.
int randIntn(int n);

}  // namespace tui
