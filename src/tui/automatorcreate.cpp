/*
 * Runs the workspace creation form. update sends keys to the two text fields, and "enter" calls
 * create, which checks the name and returns a command that builds the workspace off the loop. That
 * command's automatorCreatedMsg comes back through update, which drops it unless the form is
 * creating and the request id matches. Success is re-emitted as automatorChosenMsg; failure clears
 * creating and keeps the error for view. While creating, view draws only a progress line.
 */
#include "tui/automatorcreate.h"

#include <algorithm>
#include <string>

#include "automator/automator.h"
#include "platform/term/render.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/textfield.h"

namespace tui {

namespace term = platform::term;

automatorCreateModel newAutomatorCreate(const config::Account& user) {
  automatorCreateModel m;
  m.currentUser = user;
  return m;
}

Cmd automatorCreateModel::create() {
  // A name that sanitizes to nothing is refused before any request starts: no command runs and
  // creating stays false.
  if (automator::SanitizeName(name).empty()) {
    err = platform::Error{"donne un nom au workspace"};
    return {};
  }
  creating = true;
  err.reset();
  request = NewRequest();
  // The command captures copies of the name, description, user and request id, so edits made while
  // it runs do not change what is created, and its reply can be matched to this request.
  return [typed = name, desc = description, creator = currentUser, request = request]() -> Msg {
    automatorCreatedMsg out;
    out.request = request;
    if (auto created = automator::CreateWorkspace(typed, desc, creator)) {
      out.name = created->name;
      out.dir = created->dir;
    } else {
      out.status = std::unexpected(created.error());
    }
    return out;
  };
}

Cmd automatorCreateModel::update(const Msg& msg) {
  if (const auto* created = msg.as<automatorCreatedMsg>()) {
    // A reply that comes after the form stopped waiting, or that answers an older request, is
    // ignored.
    if (!creating || created->request != request) return {};
    if (!created->status) {
      creating = false;
      err = created->status.error();
      return {};
    }
    return term::Emit(automatorChosenMsg{created->name, created->dir});
  }
  const auto* key = msg.as<term::KeyMsg>();
  // While creating, every key is dropped, esc and enter included, so the form can be neither left
  // nor submitted again.
  if (key == nullptr || creating) return {};
  const std::string& k = key->key;
  std::string& field = focus == 0 ? name : description;
  if (k == "up" || k == "down" || k == "tab") {
    // With two fields, up, down and tab all toggle the focus: 0 gives 1, and 1 gives 0.
    focus = (focus + 1) % 2;
  } else if (k == "esc") {
    return term::Emit(automatorCreateCancelMsg{});
  } else if (k == "enter") {
    return create();
  } else {
    typeInField(field, msg, printableASCII);
  }
  return {};
}

std::string automatorCreateModel::view(int rainbowOffset, int width) const {
  std::string s = "\n " + theme::ScreenTitle("🤖", "Nouveau workspace", rainbowOffset) + "\n";
  s += "  " + theme::Meta("Atelier libre non-git", "stockage dans /opt/automator") + "\n\n";
  if (creating) {
    s += "  " + theme::RainbowString("✨ Création du workspace...", rainbowOffset) + "\n";
    return s;
  }
  // Box width is the content width minus 8, kept between 32 and 70; for example, a content width
  // of 30 gives 22, which is raised to 32.
  const int box = std::clamp(theme::ContentWidth(width) - 8, 32, 70);
  s += "  " + theme::Dim.Render("Nom") + "\n";
  // The field typed into stays in sight on a short terminal.
  const auto field = [&](const std::string& value, int index) {
    const std::string drawn = inputBox(value + (focus == index ? "▊" : ""), focus == index, rainbowOffset, box);
    return (focus == index ? focusInside(drawn) : drawn) + "\n";
  };
  s += field(name, 0);
  // The folder line appears only when the name sanitizes to something non-empty, which is the same
  // test create applies.
  if (const std::string folder = automator::SanitizeName(name); !folder.empty())
    s += "  " + theme::Dim.Render("dossier : /opt/automator/" + folder) + "\n";
  s += "\n  " + theme::Dim.Render("Description optionnelle") + "\n";
  s += field(description, 1);
  // The error stays in sight on a short terminal.
  if (err) s += "\n" + errorLines("✗ " + platform::text::SafeText(err->message), width) + "\n";
  s += "\n" + keyBar({"Tab", "Champ suivant", "Enter", "Créer", "Esc", "Annuler"}, width) + "\n";
  return s;
}

}  // namespace tui
