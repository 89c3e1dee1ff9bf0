#pragma once
// The account's progress as the screens draw it: read from the progress file
// when a page opens or a recount answers, never while drawing. The recount
// itself (activity log, every project's history, merged pull requests) runs
// off the loop.
#include <string>
#include <vector>

#include "gamification/gamification.h"
#include "tui/screen.h"

namespace tui {

struct progressFigures {
  gamification::GradeInfo grade;
  gamification::UserStats record;
  // "emoji name" of every medal won, in the order won.
  std::vector<std::string> medals;
};

progressFigures readProgress(const std::string& userName);

// The figures as the progress file held them at identification, read off
// the loop for the identification that asked.
struct progressReadMsg {
  std::string user;
  progressFigures figures;
  RequestID request = 0;
};

// The recount's answer: the figures after it, for the account it was asked for.
struct progressRecountedMsg {
  std::string user;
  progressFigures figures;
};

// Recounts the account's statistics off the loop and answers with
// progressRecountedMsg. A failing recount leaves the figures as they were.
Cmd recountProgress(const std::string& userName);

}  // namespace tui
