/*
 * Each command returns a lambda that captures its arguments, runs one provisioning call when the
 * loop executes it, and answers with one message stamped with the caller's request so a stale
 * answer can be told apart. Collaborator failures from a creation become French warning lines: a
 * fixed cause per refusal kind, or gh's own cleaned summary. The drawing helpers turn the
 * animation offset into the pieces of the progress pages (phase list, rainbow bar) and draw the
 * input box, error block and choice list. They take the colours from the theme.
 */
#include "tui/provisioning.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "platform/width.h"
#include "provision/provision.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/provisioning_animation.h"

namespace tui {

namespace text = platform::text;

namespace {

// No error reads as success; an error becomes the unexpected side of the Status.
[[nodiscard]] platform::Status statusOf(const std::optional<platform::Error>& err) {
  if (err) return std::unexpected(*err);
  return {};
}

// The name and the CLAUDE.md flag pass through unchanged; only the error is reshaped into a
// status.
cloneDoneMsg toMsg(const provision::CloneResult& done, RequestID request) {
  return cloneDoneMsg{done.name, done.hasClaudeMD, statusOf(done.err), request};
}

}  // namespace

// ---- commands ---------------------------------------------------------------------

Cmd cloneWithTemplateCheckCmd(const std::string& address, const std::string& name, RequestID request) {
  // The variant holds either a found template or a clone result. A template answers
  // templateDetectedMsg so the screen can ask before cloning; any other result is read as a
  // CloneResult.
  return [address, name, request]() -> Msg {
    auto r = provision::doCloneWithTemplateCheck(address, name);
    if (const auto* tmpl = std::get_if<provision::TemplateFound>(&r)) {
      return templateDetectedMsg{tmpl->ownerRepo, request};
    }
    return toMsg(std::get<provision::CloneResult>(r), request);
  };
}

Cmd cloneRawCmd(const std::string& address, const std::string& name, RequestID request) {
  return [address, name, request]() -> Msg { return toMsg(provision::doCloneRaw(address, name), request); };
}

Cmd forkCmd(const std::string& address, const std::string& name, RequestID request,
            std::optional<std::string> claudeFrom) {
  // claudeFrom is moved into the capture, so the command owns its copy of the source folder.
  return [address, name, request, claudeFrom = std::move(claudeFrom)]() -> Msg {
    auto done = provision::doForkRepo(address, name);
    // The copy is tried only after a fork without error, into the folder of the name the fork
    // reports. The answer carries the fork's outcome alone.
    if (!done.err && claudeFrom) provision::copyClaudeMDIfMissing(*claudeFrom, config::ProjectDir(done.name));
    return toMsg(done, request);
  };
}

Cmd createRepoCmd(const std::string& name, const std::string& description, bool isPrivate, bool fromTemplate,
                  const std::string& templateOwnerRepo, const std::vector<std::string>& collaborators,
                  RequestID request) {
  // [=] copies every argument, the collaborators vector included, so the command does not depend
  // on the caller's objects.
  return [=]() -> Msg {
    auto done = provision::doCreateRepo(name, description, isPrivate, fromTemplate, templateOwnerRepo, collaborators);
    createDoneMsg out{done.name, done.hasClaudeMD, statusOf(done.err), request};
    // A collaborator that could not be added does not fail the creation: it only adds a notice
    // beside the status.
    for (const auto& failure : done.collaboratorFailures)
      out.collaboratorNotices.push_back(collaboratorNotice(failure));
    return out;
  };
}

Cmd writeClaudeMDCmd(const std::string& project, std::optional<std::string> sourceProject, RequestID request) {
  return [project, sourceProject = std::move(sourceProject), request]() -> Msg {
    // Run at once so that each check can return its failure early into one Status.
    auto written = [&]() -> platform::Status {
      // A name that is no project folder of ours is never written to.
      if (auto valid = provision::checkProjectName(project); !valid) return valid;
      const std::string target = config::ProjectDir(project);
      // Without a source the new file is the template for this project's name.
      if (!sourceProject) return provision::writeClaudeMD(target, provision::claudeMDTemplate(project));
      // The source name is checked the same way before its folder is read.
      if (auto valid = provision::checkProjectName(*sourceProject); !valid) return valid;
      return provision::copyClaudeMD(config::ProjectDir(*sourceProject), target);
    }();
    claudeMDWrittenMsg out{project, request};
    // On success err stays empty; on failure the cause is kept after a French prefix.
    if (!written) out.err = platform::Error{"CLAUDE.md non écrit: " + written.error().message};
    return out;
  };
}

Cmd prepareForkCmd(const std::string& projectDir, const std::string& project, RequestID request) {
  return [projectDir, project, request]() -> Msg {
    // Both lookups run off the loop. The source is a Result, so a folder without a fork source
    // still answers, carrying why. The name starts from "<project>-fork", for example "api-fork"
    // for "api", and nextAvailableProjectName picks the free one.
    return forkPreparedMsg{provision::projectForkSourceRepo(projectDir),
                           provision::nextAvailableProjectName(project + "-fork"), request};
  };
}

// ---- collaborators not added ------------------------------------------------------

namespace {

// gh prints the response body, then its own summary "gh: Not Found (HTTP
// 404)": the summary says it in one line when there is one.
std::string ghCause(std::string_view output) {
  // Without a "gh: " line, the whole output is the cause.
  std::string said(output);
  // When several lines start with "gh: " after trimming, the last one wins.
  for (const auto& line : text::Split(output, "\n")) {
    if (text::Trim(line).starts_with("gh: ")) said = text::Trim(line);
  }
  // Credentials are hidden first, the text is then cleaned, and Fields and Join fold every run of
  // whitespace into one blank, so the cause stays on one line.
  std::string cause = text::Join(text::Fields(text::SafeText(provision::redactCredentials(said))), " ");
  // Output that cleans down to nothing still gets a cause.
  if (cause.empty()) return "raison inconnue";
  return theme::Truncate(cause, 160);
}

}  // namespace

std::string collaboratorNotice(const provision::CollaboratorFailure& failure) {
  using enum provision::GrantRefusal;
  std::string cause;
  // Only the `other` refusal reads gh's output; every named refusal has a fixed French cause.
  switch (failure.why) {
    case invalidLogin: cause = "login GitHub invalide"; break;
    case unknownRepository: cause = "nom du dépôt GitHub introuvable"; break;
    case notFound: cause = "compte GitHub introuvable"; break;
    case forbidden: cause = "pas les droits d'administration sur le dépôt"; break;
    case unauthenticated: cause = "connexion GitHub absente ou expirée (gh auth login)"; break;
    case network: cause = "GitHub injoignable (réseau)"; break;
    case other: cause = ghCause(failure.output); break;
  }
  // The login is outside text: cleaned, then cut to 40 before it joins the cause.
  return fmt::format("⚠ Collaborateur {} non ajouté : {}", theme::Truncate(text::SafeText(failure.login), 40), cause);
}

std::string noticeLines(const std::vector<std::string>& notices, int width, int lines) {
  // Kept on a short terminal, like an error: it is news the developer must see.
  std::vector<std::vector<std::string>> notes;
  // Each notice is wrapped on its own so that fitNotes can drop whole notices and count them.
  for (const auto& notice : notices) notes.push_back(noteLines(notice, width, theme::Warning));
  return fitNotes(notes, lines);
}

// ---- drawing ----------------------------------------------------------------------

std::string cloneProgressBar(int offset, int width) {
  // One cell per column; progressBarCells turns a width of 0 or less into 50.
  const auto cells = progressBarCells(offset, width);
  // One rainbow colour per cell, so colour i belongs to cell i.
  const auto colours = theme::Rainbow(static_cast<int>(cells.size()), offset);
  std::string s = "  ";
  for (size_t i = 0; i < cells.size(); ++i) {
    // The unfilled cells are dim; waves and the sparkle take their rainbow colour.
    if (cells[i].kind == barCell::Empty) {
      s += theme::Dim.Render(cells[i].glyph);
    } else {
      s += style::Style().Foreground(colours[i]).Render(cells[i].glyph);
    }
  }
  return s;
}

std::string phaseLines(const std::vector<phaseRow>& phases, int offset, std::string_view spinner) {
  // The phase runs from 0 to 3. At 3 every row with an index under 3 is drawn done.
  const int current = progressPhase(offset);
  std::string s;
  for (size_t i = 0; i < phases.size(); ++i) {
    const int index = static_cast<int>(i);
    const auto& p = phases[i];
    // Done rows get a tick and a rainbow label whose hue moves 25 per row.
    if (index < current) {
      s += fmt::format("  {} {} {}\n", theme::Success.Render("✓"), theme::RainbowString(p.label, offset + 25 * index),
                       p.icon);
    } else if (index == current) {
      // The current row shows the spinner in the rainbow and a bold label.
      s += fmt::format("  {} {} {}\n", theme::RainbowString(spinner, offset), theme::Bold.Render(p.label), p.icon);
    } else {
      // Later rows are dim and drop the icon.
      s += fmt::format("  {} {}\n", theme::Dim.Render("·"), theme::Dim.Render(p.label));
    }
  }
  return s;
}

std::string forkRunningPage(std::string_view sourceRepo, std::string_view forkName, int offset, int width) {
  // Built once: the views point at string literals, so they stay valid for the whole run.
  static const std::vector<phaseRow> kPhases = {
      {"⑂", "Creation du fork GitHub"}, {"📥", "Clonage du fork local"}, {"🔗", "Ajout du remote upstream"}};
  std::string s = "\n " + theme::RainbowString("⑂  F O R K   E N   C O U R S", offset) + "\n\n";
  s += fmt::format("  Source : {}\n", theme::Dim.Render(text::SafeText(sourceRepo)));
  s += fmt::format("  Fork   : {}\n", theme::Bold.Render(text::SafeText(forkName)));
  s += "\n" + phaseLines(kPhases, offset, dotsSpinner(offset));
  // For example, a terminal 80 wide gives min(74, 50) = 50 cells, and one 40 wide gives 34.
  s += "\n" + cloneProgressBar(offset, progressBarWidth(width)) + "\n";
  return s;
}

std::string wizardBox(std::string_view value, std::string_view placeholder, int colour, int offset, int width) {
  // A width of 0 or less is drawn as 60 columns.
  const int w = width > 0 ? width : 60;
  // Indent, border, padding, the two leading blanks and the cursor.
  const int room = std::max(w - 9, 8);
  std::string shown = text::SafeText(value);
  // Display columns, not bytes, decide whether the value fits.
  if (platform::width::Width(shown) > room) {
    // Decoded to code points so that the cut never falls inside a character.
    std::u32string cps = text::Decode(shown);
    std::u32string tail;
    // Walking back from the end keeps the longest tail that fits beside the "…". With room 8 and
    // "abcdefghij", seven characters fit, giving "…defghij".
    int used = 1;  // the "…"
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
      const int cw = platform::width::RuneWidth(*it);
      if (used + cw > room) break;
      used += cw;
      tail.insert(tail.begin(), *it);
    }
    shown = "…" + text::Encode(tail);
  }
  std::string content = "  ";
  // The placeholder shows only when the raw value is empty; otherwise the possibly cut value
  // shows.
  if (value.empty() && !placeholder.empty()) {
    content += theme::Placeholder.Render(text::SafeText(placeholder));
  } else {
    content += shown;
  }
  content += "▊";
  // colour modulo 4 picks one of four rainbow colours at the offset.
  const std::string border = theme::Rainbow(4, offset)[static_cast<size_t>(colour % 4)];
  std::string box =
      style::Style().Border(style::RoundedBorder()).BorderForeground(border).Padding(0, 1).Render(content);
  // focusInside marks the box as the part a short terminal keeps in sight.
  return focusInside(indentBlock(box, 2)) + "\n";
}

std::string errorText(const platform::Error& err, int width) {
  // git's progress rewrites its line with carriage returns: of each line,
  // what a terminal would have left is the text after the last one.
  std::vector<std::string> lines;
  // For example, "Receiving 10%\rReceiving 100%\r" loses its trailing return, then keeps
  // "Receiving 100%".
  for (const auto& line : text::Split(err.message, "\n")) {
    std::string_view l = line;
    while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (auto cr = l.rfind('\r'); cr != std::string_view::npos) l.remove_prefix(cr + 1);
    lines.emplace_back(l);
  }
  // The lines are joined back before cleaning, so the breaks between them stay.
  return errorLines("✗ " + text::SafeText(text::Join(lines, "\n"), true), width);
}

std::string choiceMark(bool selected, int hue) {
  if (!selected) return "   ";
  // kFocusLine marks the selected row as the one a short terminal keeps.
  return std::string(platform::term::kFocusLine) + " " + theme::RainbowString("›", hue) + " ";
}

std::string choiceLines(const std::vector<choiceRow>& rows, int cursor, int offset) {
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int index = static_cast<int>(i);
    const bool selected = index == cursor;
    // Copied into a string because the bold style renders a string.
    const std::string label(rows[i].label);
    // The mark's hue moves 20 per row, so each row's "›" differs in colour.
    s += choiceMark(selected, offset + 20 * index) + std::string(rows[i].icon) + " " +
         (selected ? theme::Bold.Render(label) : label);
    if (!rows[i].hint.empty()) s += "  " + theme::Dim.Render(rows[i].hint);
    s += "\n";
  }
  return s;
}

}  // namespace tui
