#pragma once
// The creation flow of the projects screen: name, description, visibility,
// collaborators, then the creation on GitHub and its clone, run off the loop
// behind an animated page. It starts empty from the list, or from the clone's
// template choice with the template and the name proposed for the clone. The
// projects list holds it while it runs.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "theme/grades.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/projects_flow.h"
#include "tui/screen.h"

namespace tui {

struct createFlow {
  // The creation's pages, in order.
  enum class page { name, description, visibility, share, creating };
  page step = page::name;
  std::string inputName;
  // The name page's refusal, or the creation's failure.
  platform::Status cloneStatus;
  std::string createDesc;
  bool createPrivate = true;
  // 0 private, 1 public.
  int createVisCursor = 0;
  // One flag per shareMembers entry.
  std::vector<bool> createTeam;
  int createTeamCursor = 0;
  bool createFromTmpl = false;
  std::string createTmplOwner;
  std::vector<config::Account> shareMembers;
  // The projects screen's: the creation's answer carries it.
  RequestID request = 0;
  // The projects screen's room; the collaborators that do not fit it scroll.
  pageRoom room;
  listWindow teamWindow;

  // `ended` is set when the flow is over: back to the list, or the new project.
  Cmd update(const Msg& msg, std::optional<flowEnd>& ended);
  // `grades` gives the collaborators their grade icons.
  std::string view(int rainbowOffset, int width, const theme::GradeTables& grades) const;

  Cmd updateCreateName(const Msg& msg, std::optional<flowEnd>& ended);
  Cmd updateCreateDesc(const Msg& msg);
  Cmd updateCreateVisibility(const Msg& msg);
  Cmd updateCreateShare(const Msg& msg);
  Cmd updateCreating(const Msg& msg, std::optional<flowEnd>& ended);
  std::string viewCreateName(int rainbowOffset, int width) const;
  std::string viewCreateDesc(int rainbowOffset, int width) const;
  std::string viewCreateVisibility(int rainbowOffset, int width) const;
  std::string viewCreateShare(int rainbowOffset, int width, const theme::GradeTables& grades) const;
  std::string viewCreating(int rainbowOffset, int width) const;
  Cmd startCreateRepo();
  // Takes the screen's room and keeps the collaborator under the cursor shown.
  void fit(const pageRoom& r);

 private:
  std::string shareHead(int rainbowOffset) const;
  std::string shareFoot(int width) const;
};

// A creation on its name page, everything chosen afresh; `shareMembers` are
// the accounts offered as collaborators, all ticked.
createFlow newCreateFlow(std::vector<config::Account> shareMembers, RequestID request);

}  // namespace tui
