/*
 * Backs the branches page. init and archiveAll return commands that run loadBranches and
 * archiveBranches off the loop. Their messages come back through update, tagged with the page's
 * request id, so answers meant for another page are dropped. rebuildItems flattens the loaded
 * groups into allItems, the rows the cursor indexes and the view draws; row 0 is always the
 * question-and-answer row. While forkMode is non-empty, a three-step fork flow (name, running,
 * choice) takes every message and the whole screen. update calls refit after each message, so the
 * scroll window keeps the cursor in view using the same head and foot that view draws.
 */
#include "tui/branches.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "launch/archive.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/term.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/page.h"
#include "provision/provision.h"
#include "tui/provisioning.h"
#include "tui/textfield.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

constexpr std::array<std::string_view, 10> kSpinner = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

std::string_view spinnerFrame(int rainbowOffset) {
  // The frame advances once every 10 offset units. The double modulo keeps the index in 0..9 even
  // for negative offsets: -15 gives -1, then -1 % 10 = -1, plus 10 is 9, and 9 % 10 = 9.
  return kSpinner[static_cast<size_t>(((rainbowOffset / 10) % 10 + 10) % 10)];
}

// Every line of the block kept on a short terminal; each ends with a line break.
std::string keepLines(const std::string& block) {
  std::string out;
  // An empty block yields nothing, not a single kept empty line.
  if (block.empty()) return out;
  // Trailing line breaks are trimmed first, so the split leaves no empty kept lines at the end.
  for (const auto& line : text::Split(text::TrimRight(block, "\n"), "\n"))
    out += std::string(term::kKeepLine) + line + "\n";
  return out;
}

std::string indented(const std::string& block, int spaces) {
  std::string out;
  for (const auto& line : text::Split(block, "\n")) out += std::string(static_cast<size_t>(spaces), ' ') + line + "\n";
  return out;
}

}  // namespace

branchesModel newBranches(ConfigPtr cfg, const config::Account& user, const std::string& project,
                          const std::string& projectDir) {
  branchesModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.project = project;
  m.projectDir = projectDir;
  // The model starts loading with a fresh request id, so it waits for its own init, and replies to
  // an earlier branches page carry a different id.
  m.loading = true;
  m.request = NewRequest();
  return m;
}

// ---- work off the loop ----------------------------------------------------------

branchesLoadedMsg loadBranches(const std::string& projectDir, const std::string& userName) {
  // Offline or refused: the list shows what the local repository knows.
  branchesLoadedMsg out;
  auto listed = git::FetchAndListBranches(projectDir);
  // A listing failure returns only the error status, with no groups; handle then clears every
  // group.
  if (!listed) {
    out.status = std::unexpected(listed.error());
    return out;
  }
  std::vector<git::BranchInfo> sorted = std::move(*listed);
  // Sorted once here; each group then keeps the order SortBranches gives for this user.
  git::SortBranches(sorted, userName);
  out.groups = std::make_shared<branchGroups>();
  branchGroups& groups = *out.groups;
  groups.merged = git::MergedBranches(sorted);
  if (const auto* main = git::MainBranch(sorted)) groups.mainBr = *main;
  // The developer's own branches carry the user name and a slash: for user "dev", "dev/login" goes
  // to mine and "fix/login" goes to others.
  const std::string prefix = userName + "/";
  for (auto& b : git::ActiveBranches(sorted)) {
    if (text::StartsWith(b.Name, prefix))
      groups.mine.push_back(std::move(b));
    else
      groups.others.push_back(std::move(b));
  }
  return out;
}

archiveDoneMsg archiveBranches(const std::string& projectDir, const std::vector<std::string>& names) {
  archiveDoneMsg out;
  // Each branch is tried on its own; one refusal does not stop the rest.
  for (const auto& name : names) {
    // A branch with a running agent or uncommitted work is kept, and the
    // screen says why.
    if (auto st = launch::ArchiveBranch(projectDir, name); !st) {
      out.kept.emplace_back(name, st.error().message);
      continue;
    }
    out.archived.push_back(name);
  }
  return out;
}

Cmd branchesModel::init() const {
  // The command captures copies of the folder, user name and request id; the reply is tagged so
  // handle can match it.
  return [dir = projectDir, user = currentUser.name, request = request]() -> Msg {
    auto loaded = loadBranches(dir, user);
    loaded.request = request;
    return loaded;
  };
}

Cmd branchesModel::selectBranch(const std::string& name) const {
  // A base branch needs no worktree: it is emitted at once with the project folder itself and
  // false as its third value.
  if (config::IsBaseBranch(name)) return term::Emit(branchChosenMsg{name, projectDir, false});
  return [dir = projectDir, name, request = request]() -> Msg {
    // A worktree that cannot be made yet is retried by the launch, which
    // stops there with git's reason.
    auto folder = git::EnsureWorktree(dir, name);
    return worktreeReadyMsg{name, folder ? *folder : git::WorktreeDir(dir, name), request};
  };
}

Cmd branchesModel::launchAskOnly() const {
  // When no main branch was found, "main" is used. The third value is true here, where
  // selectBranch passes false.
  return term::Emit(branchChosenMsg{mainBr ? mainBr->Name : std::string("main"), projectDir, true});
}

Cmd branchesModel::archiveAll() const {
  std::vector<std::string> names;
  // Names are copied from merged when the command is made, so later changes to merged do not
  // affect it.
  for (const auto& b : merged) names.push_back(b.Name);
  return [dir = projectDir, names = std::move(names), request = request]() -> Msg {
    auto done = archiveBranches(dir, names);
    done.request = request;
    return done;
  };
}

// ---- update -------------------------------------------------------------------

void branchesModel::rebuildItems() {
  allItems.clear();
  // Made in place: a temporary here trips GCC's maybe-uninitialized at -O3.
  auto& askOnly = allItems.emplace_back();
  // Row 0 is added on every rebuild, even when loading failed, so allItems is never empty
  // afterwards.
  askOnly.category = "ask-only";
  askOnly.isAskOnly = true;
  for (const auto& b : mine) allItems.push_back(branchItem{b, "mine", false, false});
  for (const auto& b : others) allItems.push_back(branchItem{b, "others", false, false});
  // Only the merged rows set isMerged.
  for (const auto& b : merged) allItems.push_back(branchItem{b, "merged", true, false});
}

Cmd branchesModel::update(const Msg& msg) {
  Cmd cmd = handle(msg);
  // refit runs after every message, ignored ones included, so the window follows the cursor and
  // any newly loaded rows.
  refit();
  return cmd;
}

Cmd branchesModel::handle(const Msg& msg) {
  // While the fork flow runs, every message goes to it, branchesLoadedMsg and archiveDoneMsg
  // included.
  if (!forkMode.empty()) return updateFork(msg);

  if (const auto* m = msg.as<branchesLoadedMsg>()) {
    if (m->request != request) return {};
    loading = false;
    status = m->status;
    // groups is a shared_ptr, so its contents can be moved out even through the const message.
    if (m->status.has_value() && m->groups) {
      merged = std::move(m->groups->merged);
      mine = std::move(m->groups->mine);
      others = std::move(m->groups->others);
      mainBr = std::move(m->groups->mainBr);
    } else {
      merged.clear();
      mine.clear();
      others.clear();
      mainBr.reset();
    }
    rebuildItems();
    // Another developer may have removed branches since the last load: the
    // cursor stays on a row.
    cursor = std::clamp(cursor, 0, static_cast<int>(allItems.size()) - 1);
    return {};
  }
  if (const auto* ready = msg.as<worktreeReadyMsg>()) {
    if (ready->request != request) return {};
    return term::Emit(branchChosenMsg{ready->branch, ready->workDir, false});
  }
  if (const auto* done = msg.as<archiveDoneMsg>()) {
    if (done->request != request) return {};
    // The results are kept for the foot. merged is cleared and the list reloads under the same
    // request id, so archived branches disappear and kept ones come back from the load.
    archived = done->archived;
    kept = done->kept;
    merged.clear();
    loading = true;
    return init();
  }

  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr || loading) return {};
  return updateKey(key->key);
}

Cmd branchesModel::updateKey(const std::string& k) {
  const int rows = static_cast<int>(allItems.size());
  if (k == "enter") {
    // Guards against a cursor outside the rows before indexing.
    if (cursor < 0 || cursor >= rows) return {};
    const branchItem& item = allItems[static_cast<size_t>(cursor)];
    if (item.isAskOnly) return launchAskOnly();
    return selectBranch(item.branch.Name);
  }
  if (k == "q" || k == "Q") return launchAskOnly();
  if (k == "n" || k == "N") return term::Emit(goToBranchInputMsg{});
  if (k == "a" || k == "A") return term::Emit(scheduledActionsMsg{project, launch::Kind::Code});
  // X does nothing without merged branches, matching the key bar, which offers it only then.
  if (k == "x" || k == "X") return merged.empty() ? Cmd{} : archiveAll();
  if (k == "f" || k == "F") {
    forkMode = "name";
    forkName.clear();
    forkSourceRepo.clear();
    forkStatus = {};
    // forkPreparing makes the name step accept only esc until forkPreparedMsg arrives.
    forkPreparing = true;
    return prepareForkCmd(projectDir, project, request);
  }
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (k == "j" || k == "down") {
    if (cursor < rows - 1) ++cursor;
    return {};
  }
  if (k == "esc") return term::Emit(goBackMsg{});
  return {};
}

Cmd branchesModel::updateFork(const Msg& msg) {
  if (forkMode == "name") return updateForkName(msg);
  if (forkMode == "running") return updateForkRunning(msg);
  if (forkMode == "choice") return updateForkChoice(msg);
  // An unknown step name returns to the list.
  forkMode.clear();
  return {};
}

Cmd branchesModel::updateForkName(const Msg& msg) {
  if (const auto* prepared = msg.as<forkPreparedMsg>()) {
    // A prepared message for another request, or one that arrives after esc cleared forkPreparing,
    // is dropped.
    if (prepared->request != request || !forkPreparing) return {};
    forkPreparing = false;
    forkName = prepared->name;
    // On success the source is kept and the choice step will start on the fork. On failure the
    // source is emptied and forkStatus shows why; confirming then does nothing, because the source
    // is empty.
    if (prepared->sourceRepo) {
      forkSourceRepo = *prepared->sourceRepo;
      forkStatus = {};
      forkChoiceCursor = 1;
    } else {
      forkSourceRepo.clear();
      forkStatus = std::unexpected(prepared->sourceRepo.error());
    }
    return {};
  }
  const auto leave = [this] {
    forkMode.clear();
    forkStatus = {};
    forkPreparing = false;
    return Cmd{};
  };
  // The source is still being read: only "esc" acts.
  if (forkPreparing) {
    const auto* key = msg.as<term::KeyMsg>();
    return key != nullptr && key->key == "esc" ? leave() : Cmd{};
  }
  return textStepKeys(msg, forkName, keepProjectName, leave, [this]() -> Cmd {
    forkName = cleanPasteArtifacts(forkName);
    // Confirming with an empty name or no source does nothing, and any shown error stays.
    if (forkName.empty() || forkSourceRepo.empty()) return {};
    // The name becomes a folder beside the other projects: the one rule first.
    if (auto ok = provision::checkProjectName(forkName); !ok) {
      forkStatus = std::unexpected(ok.error());
      return {};
    }
    // The step switches to running before the clone command starts; its cloneDoneMsg carries this
    // page's request id.
    forkMode = "running";
    forkStatus = {};
    return forkCmd(provision::githubRepoURL(forkSourceRepo), forkName, request, projectDir);
  });
}

Cmd branchesModel::updateForkRunning(const Msg& msg) {
  const auto* done = msg.as<cloneDoneMsg>();
  // While running, every other message is ignored, keys included, so the clone cannot be left
  // halfway.
  if (done == nullptr || done->request != request) return {};
  if (!done->status) {
    // A failure returns to the name step with the error shown, and the typed name is kept for
    // another try.
    forkStatus = done->status;
    forkMode = "name";
    return {};
  }
  // The base project's CLAUDE.md was copied into the fork by the command.
  forkName = done->name;
  forkChoiceCursor = 1;
  forkMode = "choice";
  return {};
}

Cmd branchesModel::updateForkChoice(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "1") {
    forkChoiceCursor = 0;
  } else if (k == "2") {
    forkChoiceCursor = 1;
  } else if (k == "k" || k == "up") {
    if (forkChoiceCursor > 0) --forkChoiceCursor;
  } else if (k == "j" || k == "down") {
    // With two options, down only moves from 0 to 1.
    if (forkChoiceCursor <= 0) ++forkChoiceCursor;
  } else if (k == "esc" || (k == "enter" && forkChoiceCursor == 0)) {
    forkMode.clear();
    loading = true;
    return init();
  } else if (k == "enter") {
    // The fork's folder is the project folder config gives for forkName.
    return term::Emit(projectChosenMsg{forkName, config::ProjectDir(forkName)});
  }
  return {};
}

// ---- view ---------------------------------------------------------------------

std::string renderAskOnlyLine(int index, int cursor, int rainbowOffset) {
  const bool selected = index == cursor;
  const std::string label = "Poser des questions (lecture seule)";
  return fmt::format("  {}{} {}  {}\n", theme::CursorMark(selected, rainbowOffset), "💭",
                     selected ? theme::RainbowString(label, rainbowOffset + 60) : label,
                     selected ? theme::Badge("lecture seule", "#ffcc33") : theme::SoftBadge("lecture seule"));
}

std::string renderBranchLinePsychedelic(const git::BranchInfo& branch, int index, int cursor, int rainbowOffset,
                                        int width) {
  const bool selected = index == cursor;
  // Room for the name is the content width minus 24, kept between 24 and 62.
  const int room = std::clamp(theme::ContentWidth(width) - 24, 24, 62);
  std::string name = theme::Truncate(text::SafeText(branch.Name), room);
  const bool remoteOnly = branch.IsRemote && !branch.IsLocal;
  std::string_view icon = remoteOnly ? "☁️" : "🌱";
  // The offset shifts by 15 per index, so the selected row's colors depend on its position.
  if (selected) name = theme::RainbowString(name, rainbowOffset + 15 * index);
  std::string badge;
  // Remote-only wins over the ahead count; a local branch with Ahead at 0 gets no badge.
  if (remoteOnly) {
    badge = selected ? theme::Badge("remote", "#40c4ff") : theme::SoftBadge("remote");
  } else if (branch.Ahead > 0) {
    std::string ahead = fmt::format("{} ahead", branch.Ahead);
    badge = selected ? theme::Badge(ahead, "#ffcc33") : theme::SoftBadge(ahead);
  }
  return fmt::format("  {}{} {}  {}\n", theme::CursorMark(selected, rainbowOffset), icon, name, badge);
}

std::string branchesModel::viewFork(int rainbowOffset, int width) const {
  if (forkMode == "name") return viewForkName(rainbowOffset, width);
  if (forkMode == "running") return viewForkRunning(rainbowOffset, width);
  if (forkMode == "choice") return viewForkChoice(rainbowOffset, width);
  return {};
}

std::string branchesModel::viewForkName(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::RainbowString("⑂  F O R K   D U   P R O J E T", o) + "\n\n";
  s += fmt::format("  Projet de base : {}\n", theme::Bold.Render(text::SafeText(project)));
  s += fmt::format("  Repo source    : {}\n\n", theme::Dim.Render(text::SafeText(forkSourceRepo)));
  s += "  Nom du fork et du projet local " + theme::Dim.Render("(modifiable)") + " :\n\n";
  s += wizardBox(forkName, project + "-fork", 2, o, width);
  if (!forkStatus) s += "\n" + errorText(forkStatus.error(), width) + "\n";
  s += "\n" + keyBar({"Enter", "Forker", "Esc", "Annuler"}, width) + "\n";
  return s;
}

std::string branchesModel::viewForkRunning(int rainbowOffset, int width) const {
  return forkRunningPage(forkSourceRepo, forkName, rainbowOffset, width);
}

std::string branchesModel::viewForkChoice(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::RainbowString("⑂  F O R K   C R E E", o) + "\n\n";
  s += fmt::format("  Repo de base : {}\n", theme::Bold.Render(text::SafeText(project)));
  s += fmt::format("  Fork local   : {}\n\n", theme::Bold.Render(text::SafeText(forkName)));
  s += "  Tu veux travailler sur lequel maintenant ?\n\n";
  s += choiceLines(
      {{"◆", "Repo de base", "rester sur le projet original"}, {"⑂", "Fork", "basculer vers le nouveau repo forké"}},
      forkChoiceCursor, o);
  s += "\n" + keyBar({"1/2", "Choisir", "Enter", "Valider", "Esc", "Base"}, width) + "\n";
  return s;
}

void branchesModel::resize(const pageRoom& r) {
  room = r;
  refit();
}

int branchesModel::rowLines(int index) const {
  const int mineAt = 1;
  const int othersAt = mineAt + static_cast<int>(mine.size());
  const int mergedAt = othersAt + static_cast<int>(others.size());
  // Row layout: 0 is the ask-only row, mine starts at 1, others follow mine, and merged follows
  // others. The first row of a non-empty section takes 3 lines (blank, title, row); every other
  // row takes 1. For example, with 2 mine, 0 others and 1 merged, rows 0, 1 and 3 take 3 lines and
  // row 2 takes 1.
  const bool opens = index == 0 || (index == mineAt && !mine.empty()) || (index == othersAt && !others.empty()) ||
                     (index == mergedAt && !merged.empty());
  return opens ? 3 : 1;
}

void branchesModel::refit() {
  // There is nothing to fit while the fork flow, the loader or the error screen is shown, since no
  // list is drawn then.
  if (!forkMode.empty() || loading || !status.has_value()) return;
  // Head and foot are measured at offset 0 to find the lines left for rows.
  window.follow(cursor, static_cast<int>(allItems.size()),
                listLines(room, listHead(0, room.width), listFoot(0, room.width)),
                [this](int i) { return rowLines(i); });
}

std::string branchesModel::listHead(int o, int width) const {
  // A width of 0 or less falls back to 60.
  const int w = width > 0 ? width : 60;
  std::string s;
  s += "\n " + theme::ScreenTitle("🌿", "Branches · " + text::SafeText(project), o) + "\n";
  s += "  " + theme::Meta("Choisis une branche de travail", "Q lance une lecture seule sur main") + "\n";
  s += theme::MagicRule(w, o + 25) + "\n";
  return s;
}

std::string branchesModel::listFoot(int o, int width) const {
  const int w = width > 0 ? width : 60;
  std::string bottom;
  if (mainBr) {
    bottom += "\n" + theme::MagicRule(w, o + 60) + "\n";
    bottom += fmt::format("   {} {}\n", theme::SoftBadge("base"),
                          theme::Dim.Render(text::SafeText(mainBr->Name) + " · non sélectionnable, utilise Q&A main"));
  }
  // The report appears only after an archive has run.
  if (!archived.empty() || !kept.empty()) {
    // What the last "X" did, wrapped rather than cut: every name and reason
    // is read whole.
    const int room = theme::ContentWidth(w);
    std::vector<std::string> names;
    for (const auto& name : archived) names.push_back(text::SafeText(name));
    const std::string done = "✓ Archivées : " + (names.empty() ? std::string("aucune") : text::Join(names, ", "));
    // Wrap widths subtract the indent (2 for the summary, 4 for each reason), so indented lines
    // stay within the content width.
    std::string report = "\n" + indented(style::Wrap(theme::Success.Render(done), room - 2), 2);
    if (!kept.empty()) report += indented(style::Wrap(theme::Error.Render("⚠ Gardées :"), room - 2), 2);
    for (const auto& [name, reason] : kept)
      report +=
          indented(style::Wrap(theme::Dim.Render(text::SafeText(name) + " — " + text::SafeText(reason)), room - 4), 4);
    bottom += keepLines(report);
  }
  // Shown when there are neither own nor team branches, even if merged ones exist.
  if (mine.empty() && others.empty()) {
    bottom += "\n  " + theme::RainbowString("✦ Aucune branche de travail pour cette quête ✦", o + 30) + "\n";
    bottom += "  " + theme::Dim.Render("Appuie sur N pour créer une branche isolée.") + "\n";
  }
  // The archive is offered only while there is something to archive.
  std::vector<std::string> bar{"N", "Nouvelle branche", "F", "Fork repo", "Q", "Q&A main", "A", "Actions"};
  // X joins the bar only while merged is non-empty, the same test updateKey applies.
  if (!merged.empty()) bar.insert(bar.end(), {"X", "Archiver mergees"});
  bar.insert(bar.end(), {"Esc", "Retour"});
  bottom += "\n" + keyBar(bar, width) + "\n";
  return bottom;
}

std::string branchesModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int w = width > 0 ? width : 60;
  if (!forkMode.empty()) return viewFork(o, width);
  if (loading) {
    return "\n  " + theme::RainbowString(std::string(spinnerFrame(o)) + " Chargement des branches...", o) + "\n";
  }
  // A failed load shows only its message, with no list and no keys.
  if (!status.has_value()) return "\n" + errorLines("Erreur: " + text::SafeText(status.error().message), width) + "\n";

  // Between the title and the key bar, the rows that fit: on a short
  // terminal they scroll with the cursor, and say what they leave out.
  std::string s = listHead(o, width);
  const std::string bottom = listFoot(o, width);
  // The same row heights refit uses, so the span drawn here matches the one refit measured.
  const auto span = window.shown(
      cursor, static_cast<int>(allItems.size()), listLines(room, s, bottom), [this](int i) { return rowLines(i); },
      [this](int i) { return rowLines(i) - 1; });
  s += span.aboveLine();
  const int othersAt = 1 + static_cast<int>(mine.size());
  const int mergedAt = othersAt + static_cast<int>(others.size());
  for (int i = span.first; i < span.last; ++i) {
    // A section title is drawn where a section opens, except when the span begins with a row whose
    // title is cut off.
    if (rowLines(i) > 1 && !(i == span.first && span.firstHeadless)) {
      // The section is chosen by index: 0 is Q&A, 1 up to othersAt is mine, then others up to
      // mergedAt, then merged.
      if (i == 0)
        s += "\n " + theme::SectionTitle("💭", "Q&A sur main", o + 10) + "\n";
      else if (i < othersAt)
        s += "\n " + theme::SectionTitle("🚀", "Tes branches", o + 20) + "\n";
      else if (i < mergedAt)
        s += "\n " + theme::SectionTitle("👥", "Branches de l'équipe", o + 40) + "\n";
      else
        s += "\n " + theme::SectionTitle("✅", "Déjà mergées", o + 50) + "\n";
    }
    // Row 0 has an empty branch, so it uses its own renderer.
    s += i == 0 ? renderAskOnlyLine(0, cursor, o)
                : renderBranchLinePsychedelic(allItems[static_cast<size_t>(i)].branch, i, cursor, o, w);
  }
  // The marker for rows hidden below the span goes before the foot, and the foot stays last.
  return s + span.belowLine() + bottom;
}

}  // namespace tui
