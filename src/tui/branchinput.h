#pragma once
// The new-branch form: the developer types a short name, always created
// under their own prefix (account name + "/"). On enter the branch is
// created from the freshly pulled base branch and pushed with the GitHub SSH
// key, its worktree is prepared and 15 XP are granted; the animation runs
// until the result comes back.
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct branchStep {
  std::string label;
  bool done = false;
};

struct branchInputModel {
  std::string userName;
  std::string project;
  // userName + "/".
  std::string prefix;
  // The typed part: only a-z, 0-9 and "-".
  std::string input;
  // The creation runs: every key is ignored.
  bool creating = false;
  std::vector<branchStep> steps;
  // The last attempt's failure, shown under the field.
  platform::Status status;
  // What the creation's answer carries; an answer to another page is dropped.
  RequestID request = 0;
  // The rows left to the page: a failure's reason gives way to the field.
  pageRoom room;

  Cmd update(const Msg& msg);
  void resize(const pageRoom& r) { room = r; }
  std::string view(int rainbowOffset, int width) const;

  // prefix + the typed part as git will name it.
  std::string fullName() const;
};

branchInputModel newBranchInput(const std::string& userName, const std::string& project);

extern const std::vector<std::string> branchFunMessages;
extern const std::vector<std::string> branchStepEmojis;

// The whole creation (launch::CreateBranch), run off the loop.
branchCreatedMsg createBranchWithSSH(const std::string& projectDir, const std::string& branchName,
                                     const std::string& userName = "");

// The animated bar of the creation: barWidth cells (40 when 0 or less).
std::string branchCreationProgressBar(int offset, int barWidth);

}  // namespace tui
