#pragma once
// The mascot strip: one line in which Archibald says a quote that fits the
// screen. Each screen context has its own quotes; the quote shown for a
// context stays the same between redraws until the router draws it again.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// Context ("sessions", "projects", "branches", "tools", "conversation",
// "onboarding") to its quotes, fixed. "[name]" stands for the user's name.
extern const std::map<std::string, std::vector<std::string>, std::less<>> mascotQuotes;

// Context to the number that picks its quote (modulo the number of quotes);
// empty at start, shared by every screen for the whole run. Only the loop
// thread touches it.
std::map<std::string, int, std::less<>>& mascotRandIdx();

// Draws the quote of a context again: a random number from 0 to 99.
void SetMascotRandom(std::string_view context);

// "  🧙 " + the context's quote, "[name]" replaced by the capitalised user
// name, cut to the screen (at least 24 characters), the name in rainbow
// colour where it is still whole.
std::string renderMascotCompactWidth(std::string_view context, std::string_view userName, int rainbowOffset, int width);

// Greedy word wrap counted in characters (code points); a maximum of 0 or
// less counts as 40; a word longer than the maximum stands alone. A text
// without words comes back unchanged.
std::string wordWrap(std::string_view text, int maximum);

// A uniform random integer in [0, n), from the process's plain generator
// (quotes, star fields). n must be positive.
int randIntn(int n);

}  // namespace tui
