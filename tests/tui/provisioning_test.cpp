// The provisioning commands on real folders: what they answer when the
// operation behind them fails.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config.h"
#include "platform/term/testing.h"
#include "provision/provision.h"
#include "support/testenv.h"
#include "tui/provisioning.h"

namespace {

// Runs one command as the application would and keeps its answer.
struct OneCommand : platform::term::Model {
  explicit OneCommand(platform::term::Cmd c) : cmd(std::move(c)) {}
  platform::term::Cmd Init() override { return std::move(cmd); }
  platform::term::Cmd Update(const platform::term::Msg&) override { return {}; }
  std::string View() override { return ""; }
  platform::term::Cmd cmd;
};

// The CLAUDE.md step's write answers with the cause of a file it could not
// write, so the step is never taken for done when nothing was written.
TEST(WriteClaudeMD, AnswersWhyNoFileWasWritten) {
  testenv::Sandbox sandbox;
  testenv::WriteFile(config::ProjectDir("demo") + "/README.md", "x\n");
  testenv::WriteFile(config::ProjectDir("alpha") + "/CLAUDE.md", "# alpha\n");
  testenv::WriteFile(config::ProjectDir("bare") + "/README.md", "x\n");
  struct Case {
    const char* name;
    std::string project;
    std::optional<std::string> source;
    bool fails;
    std::string written;  // what the project's CLAUDE.md then holds
  };
  const Case cases[] = {
      {"template", "demo", std::nullopt, false, provision::claudeMDTemplate("demo")},
      {"copy", "demo", "alpha", false, "# alpha\n"},
      {"template into no folder", "gone", std::nullopt, true, ""},
      {"copy from a project without one", "demo", "bare", true, ""},
      {"copy into no folder", "gone", "alpha", true, ""},
      {"name of no project", "../demo", std::nullopt, true, ""},
  };
  for (const auto& c : cases) {
    OneCommand m(tui::writeClaudeMDCmd(c.project, c.source, 7));
    platform::term::testing::Driver d(m);
    d.Start();
    const auto* answer = d.Last<tui::claudeMDWrittenMsg>();
    ASSERT_NE(answer, nullptr) << c.name;
    EXPECT_EQ(answer->name, c.project) << c.name;
    EXPECT_EQ(answer->request, 7u) << c.name;
    EXPECT_EQ(answer->err.has_value(), c.fails) << c.name;
    if (answer->err) {
      EXPECT_EQ(answer->err->message.rfind("CLAUDE.md non écrit: ", 0), 0u) << answer->err->message;
    }
    const std::string file = config::ProjectDir(c.project) + "/CLAUDE.md";
    if (!c.fails) {
      EXPECT_EQ(testenv::ReadFile(file), c.written) << c.name;
    }
    if (c.project == "gone") {
      EXPECT_FALSE(testenv::Exists(file)) << c.name;
    }
  }
}

}  // namespace

// One line per teammate not added: the cause in French where gh's answer
// tells it, else that answer made safe to draw on one line.
TEST(CollaboratorNotice, SaysWhoAndWhy) {
  using enum provision::GrantRefusal;
  struct Case {
    provision::CollaboratorFailure failure;
    std::string want;
  };
  const std::string body = R"({"message":"Validation Failed","errors":[{"code":"custom"}]})";
  const Case cases[] = {
      {{"dora-gh", notFound, "gh: Not Found (HTTP 404)"},
       "⚠ Collaborateur dora-gh non ajouté : compte GitHub introuvable"},
      {{"x y", invalidLogin, ""}, "⚠ Collaborateur x y non ajouté : login GitHub invalide"},
      {{"bob", forbidden, ""}, "⚠ Collaborateur bob non ajouté : pas les droits d'administration sur le dépôt"},
      {{"bob", network, ""}, "⚠ Collaborateur bob non ajouté : GitHub injoignable (réseau)"},
      {{"bob", unauthenticated, ""},
       "⚠ Collaborateur bob non ajouté : connexion GitHub absente ou expirée (gh auth login)"},
      {{"bob", unknownRepository, ""}, "⚠ Collaborateur bob non ajouté : nom du dépôt GitHub introuvable"},
      // gh's summary line rather than the body before it.
      {{"bob", other, body + "\ngh: Validation Failed (HTTP 422)\n"},
       "⚠ Collaborateur bob non ajouté : gh: Validation Failed (HTTP 422)"},
      // Escapes dropped, lines joined, credentials hidden.
      {{"bo\x1b[2Jb", other, "fatal:\x1b]0;x\x07 push\n  to https://tok:secret@github.com/o/r refused"},
       "⚠ Collaborateur bo[2Jb non ajouté : fatal:]0;x push to https://***@github.com/o/r refused"},
      {{"bob", other, " \n "}, "⚠ Collaborateur bob non ajouté : raison inconnue"},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::collaboratorNotice(c.failure), c.want) << c.failure.output;
  // A long answer is cut, not drawn whole.
  const std::string notice = tui::collaboratorNotice({"bob", other, std::string(500, 'x')});
  EXPECT_LT(notice.size(), 220u);
  EXPECT_TRUE(notice.ends_with("x…")) << notice;
}
