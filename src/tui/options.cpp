/*
 * Turns the command line's positional words into start Options: a reserved first word picks a
 * start screen, and any other first word is a project, followed by an optional branch.
 */
#include "tui/options.h"

namespace tui {

Options ParseArgs(const std::vector<std::string>& words) {
  Options o;
  if (words.empty()) return o;
  const std::string& first = words[0];
  if (first == "tuto") {
    o.Tutorial = true;
  } else if (first == "tools") {
    o.Tools = true;
  } else if (first == "resume") {
    o.Resume = true;
  } else {
    o.DirectProject = first;
    if (words.size() > 1) o.DirectBranch = words[1];
  }
  return o;
}

}  // namespace tui
