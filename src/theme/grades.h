#pragma once
// The grade icon and grade label of each identified account. A value, not a
// process-wide table: the application holds one and hands copies to what
// draws accounts (its pages, the launch's tmux status bar), so what a screen
// shows depends on its model alone.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace theme {

struct GradeTables {
  // Keyed by account name; both start empty and no entry is ever removed.
  std::map<std::string, std::string, std::less<>> userGradeIcons;
  std::map<std::string, std::string, std::less<>> userGradeLabels;

  bool operator==(const GradeTables&) const = default;
};

// The grade icon when present and not empty, else the account emoji, else "🦤".
std::string UserEmoji(const GradeTables& grades, std::string_view name);
// The grade label when present and not empty, else the name itself.
std::string UserGradeLabel(const GradeTables& grades, std::string_view name);
// Each replaces any earlier entry of the name.
void SetUserGradeIcon(GradeTables& grades, std::string_view name, std::string_view icon);
void SetUserGradeLabel(GradeTables& grades, std::string_view name, std::string_view gradeLabel);

}  // namespace theme
