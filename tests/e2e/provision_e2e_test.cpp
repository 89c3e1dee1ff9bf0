// The built kvx in a real tmux pane at 80x24 clones a repository from the
// projects screen: a GitHub address pasted, the proposed name kept, the
// clone (a local bare repository reached through url.<base>.insteadOf, with
// a fake gh answering the template check), the CLAUDE.md step copying
// another project's file, and the new project listed with its CLAUDE.md;
// and a creation with teammates, one of whom GitHub refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace std::chrono_literals;

namespace {

// The pane's line that shows `part`, or empty.
std::string lineWith(const std::string& screen, const std::string& part) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) return line;
  }
  return {};
}

}  // namespace

TEST(ProvisionE2E, CloneFromTheProjectsScreenAndGiveItAClaudeMD) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";

  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"ana","plan":"max","git_name":"Ana","git_email":"ana@example.com",
     "color":"#ff0000","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  const std::string hub = h.path("hub");
  testenv::MakeBareRepo(hub + "/octo", "Demo");
  testenv::WriteFile(h.home() + "/.gitconfig", "[url \"" + hub + "/\"]\n\tinsteadOf = https://github.com/\n");
  // GitHub says the repository is no template.
  h.bin().Add("gh", 0, "false\n", {"GH_PROMPT_DISABLED"});
  h.AddSetup("git init -q /opt/projects/shop && printf '# shop rules\\n' > /opt/projects/shop/CLAUDE.md");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx", 80, 24));

  ASSERT_TRUE(h.ReachProjects("N Cloner")) << h.Capture();

  h.Type("n");
  ASSERT_TRUE(h.WaitFor("URL du repo Git")) << h.Capture();
  h.Paste("https://github.com/octo/Demo.git");
  ASSERT_TRUE(h.WaitFor("octo/Demo.git▊")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Nom du projet")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("demo▊")) << h.Capture();
  h.Keys({"Enter"});

  // Cloned without a CLAUDE.md: the step offers the one of shop.
  ASSERT_TRUE(h.WaitFor("pas de CLAUDE.md", 60s)) << h.Capture();
  std::string screen = h.Capture();
  EXPECT_NE(screen.find("demo clone"), std::string::npos) << screen;
  EXPECT_NE(screen.find("● shop"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Enter Valider"), std::string::npos) << screen;
  h.Keys({"Enter"});

  ASSERT_TRUE(h.WaitFor("CARTE DES PROJETS")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("demo")) << h.Capture();
  screen = h.Capture();
  const std::string row = lineWith(screen, "demo");
  EXPECT_NE(row.find("CLAUDE.md"), std::string::npos) << screen;
  EXPECT_EQ(row.find("manquant"), std::string::npos) << screen;

  // The only gh call was the template check, with no prompt setting of its own.
  auto calls = h.bin().Calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"api", "repos/octo/Demo", "--jq", ".is_template"}));
  EXPECT_EQ(calls[0].env["GH_PROMPT_DISABLED"], "<unset>");
}

// A creation whose grant to one teammate GitHub refuses: the creation goes on
// to its CLAUDE.md step and the list, and both say which teammate was not
// added and why; the teammate who was added is not named.
TEST(ProvisionE2E, CreationTellsWhichCollaboratorWasNotAdded) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";

  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"ana","plan":"max","github_user":"ana-gh","color":"#ff0000","welcomed":true,"tutorial_done":true},
    {"name":"bob","plan":"max","github_user":"bob-gh","color":"#00ff00","welcomed":true,"tutorial_done":true},
    {"name":"dora","plan":"max","github_user":"dora-gh","color":"#0000ff","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  // gh's own answers: the body on standard output, its summary on standard error.
  h.bin().Add("gh", 0, "", {}, R"SH(case "$1 $2" in
"repo create") git init -q "$3" >/dev/null && echo "https://github.com/ana-gh/$3"; exit 0;;
"repo view") echo "ana-gh/$(basename "$PWD")"; exit 0;;
"api -X")
  case "$4" in */dora-gh)
    echo '{"message":"Not Found","documentation_url":"https://docs.github.com/rest","status":"404"}'
    echo 'gh: Not Found (HTTP 404)' >&2; exit 1;;
  esac;;
esac
exit 0)SH");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx", 80, 24));
  ASSERT_TRUE(h.WaitFor("Q U I   E S - T U ?")) << h.Capture();
  h.Keys({"Enter"});  // ana
  ASSERT_TRUE(h.ReachProjects("C Creer")) << h.Capture();

  h.Type("c");
  ASSERT_TRUE(h.WaitFor("Nom du repo")) << h.Capture();
  h.Type("demo");
  ASSERT_TRUE(h.WaitFor("demo▊")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("(optionnelle)")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Visibilite ?")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Qui peut pusher")) << h.Capture();
  h.Keys({"Enter"});

  const std::string notice = "Collaborateur dora-gh non ajouté : compte GitHub introuvable";
  ASSERT_TRUE(h.WaitFor("pas de CLAUDE.md", 60s)) << h.Capture();
  ASSERT_TRUE(h.WaitFor(notice)) << h.Capture();
  EXPECT_EQ(h.Capture().find("bob-gh"), std::string::npos) << h.Capture();

  h.Type("S");
  ASSERT_TRUE(h.WaitFor("CARTE DES PROJETS")) << h.Capture();
  // The list read again after the creation: its row, not only its page.
  ASSERT_TRUE(h.WaitForLine({"demo", "CLAUDE.md manquant"})) << h.Capture();
  const std::string screen = h.Capture();
  EXPECT_NE(screen.find(notice), std::string::npos) << screen;
  EXPECT_EQ(screen.find("bob-gh"), std::string::npos) << screen;

  std::vector<std::string> granted;
  for (const auto& call : h.bin().Calls("gh")) {
    if (call.args.size() > 3 && call.args[0] == "api" && call.args[1] == "-X") granted.push_back(call.args[3]);
  }
  EXPECT_EQ(granted, (std::vector<std::string>{"repos/ana-gh/demo/collaborators/bob-gh",
                                               "repos/ana-gh/demo/collaborators/dora-gh"}));
}
