#pragma once
// What the repository flows of the projects screen and the fork flow of the
// branches screen share: the commands that run the provisioning operations
// off the loop and answer with one message carrying the screen's request,
// and the pieces their pages are drawn with (input box, phase list, progress
// bar, error line).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "provision/provision.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// The CLAUDE.md step's write is over: the list can be read again. `err`
// says why no file was written.
struct claudeMDWrittenMsg {
  std::string name;
  RequestID request = 0;
  std::optional<platform::Error> err;
};

// What the branches screen's fork flow opens with: the repository to fork
// ("owner/repo", or why there is none) and a free name for the fork.
struct forkPreparedMsg {
  platform::Result<std::string> sourceRepo;
  std::string name;
  RequestID request = 0;
};

// ---- commands ---------------------------------------------------------------------

// The template check, then the clone: templateDetectedMsg or cloneDoneMsg.
Cmd cloneWithTemplateCheckCmd(const std::string& address, const std::string& name, RequestID request);
// The clone alone: cloneDoneMsg.
Cmd cloneRawCmd(const std::string& address, const std::string& name, RequestID request);
// The fork, its clone and upstream: cloneDoneMsg. With claudeFrom, a
// successful fork also gets that folder's CLAUDE.md when it has none.
Cmd forkCmd(const std::string& address, const std::string& name, RequestID request,
            std::optional<std::string> claudeFrom = std::nullopt);
// The creation: createDoneMsg.
Cmd createRepoCmd(const std::string& name, const std::string& description, bool isPrivate, bool fromTemplate,
                  const std::string& templateOwnerRepo, const std::vector<std::string>& collaborators,
                  RequestID request);
// Writes the new project's CLAUDE.md: a copy of sourceProject's when given,
// else the template. Answers claudeMDWrittenMsg, with the cause of a failure
// (the list then shows the file missing).
Cmd writeClaudeMDCmd(const std::string& project, std::optional<std::string> sourceProject, RequestID request);
// The fork source of the project folder and a free "<project>-fork" name:
// forkPreparedMsg.
Cmd prepareForkCmd(const std::string& projectDir, const std::string& project, RequestID request);

// ---- drawing ----------------------------------------------------------------------

// The animated bar of the clone and fork pages: two blanks and `width` cells
// (50 when width is 0 or less), no line break.
std::string cloneProgressBar(int offset, int width);

struct phaseRow {
  std::string_view icon;
  std::string_view label;
};
// The three phases of a progress page at the animation's phase: done rows
// ticked, the current one with the spinner, the later ones dim.
std::string phaseLines(const std::vector<phaseRow>& phases, int offset, std::string_view spinner);

// The fork's progress page (projects screen and branches screen alike).
std::string forkRunningPage(std::string_view sourceRepo, std::string_view forkName, int offset, int width);

// A text field: a rounded box in colour `colour` of a four-colour rainbow,
// two blanks, the value (or the dim placeholder when empty) and the block
// cursor, indented by two columns, then a line break. A value too long for
// the width shows its end, where the typing happens.
std::string wizardBox(std::string_view value, std::string_view placeholder, int colour, int offset, int width);

// "✗ " and the error's text in the error colour after two blanks; a text of
// several lines keeps its breaks, and each line wraps under the text
// (errorLines). Outside text is cleaned before
// drawing.
std::string errorText(const platform::Error& err, int width);

// "⚠ Collaborateur {login} non ajouté : {cause}": the cause in French when
// gh's answer tells it, else that answer cleaned (its "gh: " summary line
// when it has one, on one line, credentials hidden, at most 160 characters).
std::string collaboratorNotice(const provision::CollaboratorFailure& failure);

// Each notice in the warning colour (noteLines), in at most `lines` lines
// with the count of those left out (fitNotes; 0: no limit), each line
// followed by a line break.
std::string noticeLines(const std::vector<std::string>& notices, int width, int lines = 0);

// "›" at the hue and a blank on the selected row (kept on short terminals),
// three blanks elsewhere.
std::string choiceMark(bool selected, int hue);

struct choiceRow {
  std::string_view icon;
  std::string_view label;
  std::string_view hint;  // may be empty
};
// One line per choice: the mark (hue offset + 20 per row), the icon, the
// label (bold when selected) and, when there is one, two blanks and the dim
// hint.
std::string choiceLines(const std::vector<choiceRow>& rows, int cursor, int offset);

}  // namespace tui
