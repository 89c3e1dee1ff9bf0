#pragma once
// The branches of one project, grouped for the identified developer: a fixed
// question-and-answer row on the base branch, the developer's own branches
// ("name/..."), the team's, and the ones already merged; the base branch
// itself is a line that cannot be chosen. The list is loaded off the loop
// every time the page opens (init), and again after an archive.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "git/git.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// One selectable row. category: "ask-only", "mine", "others" or "merged";
// the question-and-answer row has an empty branch.
struct branchItem {
  git::BranchInfo branch;
  std::string category;
  bool isMerged = false;
  bool isAskOnly = false;
};

struct branchesModel {
  ConfigPtr cfg;
  config::Account currentUser;
  std::string project;
  std::string projectDir;
  std::vector<git::BranchInfo> merged;
  std::vector<git::BranchInfo> mine;
  std::vector<git::BranchInfo> others;
  std::optional<git::BranchInfo> mainBr;
  // The question-and-answer row, then mine, others and merged: the rows in
  // the order they are drawn.
  std::vector<branchItem> allItems;
  int cursor = 0;
  // Handed by the application; the rows that do not fit it scroll, the
  // title above and the key bar below staying.
  pageRoom room;
  listWindow window;
  // A load is running: every key is ignored, escape included.
  bool loading = false;
  // What the loads and archives of this page carry; an answer to another
  // page's request (another project's list) is dropped.
  RequestID request = 0;
  platform::Status status;
  // What the last archive did, shown under the list: the branches it
  // removed, and the ones it kept with why.
  std::vector<std::string> archived;
  std::vector<std::pair<std::string, std::string>> kept;
  // The fork flow's step ("name", "running", "choice"); empty while the list
  // is shown. While a step is active it is the whole screen and takes every
  // message.
  std::string forkMode;
  // "owner/repo" of the repository to fork; empty when no remote names one.
  std::string forkSourceRepo;
  // The fork's name on GitHub and the new project's folder name.
  std::string forkName;
  // Shown on the name step: no source, a refused name, or the fork's failure.
  platform::Status forkStatus;
  // 0 the base project, 1 the fork.
  int forkChoiceCursor = 0;
  // The source and the proposed name are being read (name step, keys wait).
  bool forkPreparing = false;

  // The branch loader: yields branchesLoadedMsg.
  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

  void rebuildItems();
  // Yields worktreeReadyMsg once the branch's worktree is ready.
  Cmd selectBranch(const std::string& name) const;
  // Yields branchChosenMsg for the question-and-answer session.
  Cmd launchAskOnly() const;
  // Yields archiveDoneMsg.
  Cmd archiveAll() const;

 private:
  Cmd updateFork(const Msg& msg);
  Cmd updateForkName(const Msg& msg);
  Cmd updateForkRunning(const Msg& msg);
  Cmd updateForkChoice(const Msg& msg);
  std::string viewFork(int rainbowOffset, int width) const;
  std::string viewForkName(int rainbowOffset, int width) const;
  std::string viewForkRunning(int rainbowOffset, int width) const;
  std::string viewForkChoice(int rainbowOffset, int width) const;
  Cmd updateKey(const std::string& key);
  Cmd handle(const Msg& msg);
  // The list's parts around its rows, and the lines of row i (a section
  // opens with a blank line and its title).
  std::string listHead(int rainbowOffset, int width) const;
  std::string listFoot(int rainbowOffset, int width) const;
  int rowLines(int index) const;
  void refit();
};

// In its loading state: the caller starts init() at once.
branchesModel newBranches(ConfigPtr cfg, const config::Account& user, const std::string& project,
                          const std::string& projectDir);

// The question-and-answer row (index 0).
std::string renderAskOnlyLine(int index, int cursor, int rainbowOffset);
// One branch row; selected when index equals cursor.
std::string renderBranchLinePsychedelic(const git::BranchInfo& branch, int index, int cursor, int rainbowOffset,
                                        int width);

// The loader's work, run off the loop: fetch (failure ignored), list, sort
// and group for userName.
branchesLoadedMsg loadBranches(const std::string& projectDir, const std::string& userName);
// Archives every branch in turn; a branch with a running agent or with work
// in its worktree is kept and listed with the reason.
archiveDoneMsg archiveBranches(const std::string& projectDir, const std::vector<std::string>& names);

}  // namespace tui
