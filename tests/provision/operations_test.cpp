// The provisioning operations against real git and a fake GitHub: bare
// repositories under a temporary folder that git reaches through
// url.<hub>.insteadOf=https://github.com/, and a fake `gh` first on PATH that
// records its calls and answers from the same folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "git/git.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "provision/provision.h"
#include "support/testenv.h"

namespace provision {
namespace {

namespace fsx = platform::fsx;
using testenv::MustRun;

// Answers the calls the provisioning makes, from the bare repositories under
// $FAKE_HUB: <owner>/<repo>.git, with <repo>.parent naming a fork's parent
// and <repo>.template marking a template.
const char* kFakeGh = R"SH(
hub="$FAKE_HUB"
case "$1 $2" in
"api user")
  if [ -n "$FAKE_NO_LOGIN" ]; then echo "gh: not logged in" >&2; exit 1; fi
  echo "$FAKE_LOGIN"; exit 0;;
"api -X")
  case "$4" in repos//*|*/bad) echo "HTTP 404: Not Found" >&2; exit 1;; esac
  exit 0;;
"api repos/"*)
  if [ -f "$hub/${2#repos/}.template" ]; then echo true; else echo false; fi; exit 0;;
"repo view")
  if [ "$3" = "--json" ]; then
    if [ -n "$FAKE_NO_VIEW" ]; then echo "no view" >&2; exit 1; fi
    echo "$FAKE_LOGIN/$(basename "$PWD")"; exit 0
  fi
  if [ -d "$hub/$3.git" ]; then
    if [ -f "$hub/$3.parent" ]; then echo true; cat "$hub/$3.parent"; else echo false; echo; fi
    exit 0
  fi
  echo "GraphQL: Could not resolve to a Repository with the name '$3'." >&2; exit 1;;
"repo fork")
  git clone -q --bare "$hub/$3.git" "$hub/$FAKE_LOGIN/$5.git" >/dev/null 2>&1 || exit 1
  echo "$3" > "$hub/$FAKE_LOGIN/$5.parent"
  echo "Created fork $FAKE_LOGIN/$5"; exit 0;;
"repo create")
  if [ -n "$FAKE_CREATE_FAIL" ]; then echo "GraphQL: Name already exists on this account" >&2; exit 1; fi
  git init -q --bare "$hub/$FAKE_LOGIN/$3.git" || exit 1
  if [ -n "$FAKE_CREATE_CLONE_FAIL" ]; then
    mkdir -p "$3/.git"; echo "failed to run git: exit status 128" >&2; exit 1
  fi
  origin="https://github.com/$FAKE_LOGIN/$3.git"
  if [ -n "$FAKE_LOCAL_ORIGIN" ]; then origin="$hub/$FAKE_LOGIN/$3.git"; fi
  git clone -q "$origin" "$3" >/dev/null 2>&1 || exit 1
  echo "https://github.com/$FAKE_LOGIN/$3"; exit 0;;
esac
echo "unexpected gh call" >&2; exit 2
)SH";

class Provisioning : public ::testing::Test {
 protected:
  void SetUp() override {
    hub = sb.path("hub");
    projects = sb.path("opt/projects");
    ASSERT_TRUE(fsx::MkdirAll(hub, 0755));
    ASSERT_TRUE(fsx::MkdirAll(projects, 0755));
    MustRun({"git", "config", "--global", "url." + hub + "/.insteadOf", "https://github.com/"});
    sb.env().Set("FAKE_HUB", hub);
    sb.env().Set("FAKE_LOGIN", "dev");
    bin.Add("gh", 0, "", {"GH_PROMPT_DISABLED"}, kFakeGh);
    logPath = sb.path("debug.log");
    platform::debuglog::SetPath([path = logPath] { return path; });
  }
  void TearDown() override { platform::debuglog::SetPath(nullptr); }

  // A repository on the fake GitHub, optionally with a CLAUDE.md.
  void publish(const std::string& owner, const std::string& repo, bool withClaude = false) {
    testenv::MakeBareRepo(hub + "/" + owner, repo);
    if (!withClaude) return;
    const std::string work = sb.path("seed-" + repo);
    MustRun({"git", "clone", "-q", hub + "/" + owner + "/" + repo + ".git", work});
    testenv::WriteFile(work + "/CLAUDE.md", "# " + repo + "\n");
    MustRun({"git", "add", "CLAUDE.md"}, work);
    MustRun({"git", "commit", "-q", "-m", "doc"}, work,
            {"GIT_AUTHOR_NAME=T", "GIT_AUTHOR_EMAIL=t@e", "GIT_COMMITTER_NAME=T", "GIT_COMMITTER_EMAIL=t@e"});
    MustRun({"git", "push", "-q", "origin", "main"}, work);
  }

  std::string git(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir});
    return platform::text::Trim(MustRun(args));
  }

  std::vector<std::vector<std::string>> ghArgs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : bin.Calls("gh")) out.push_back(c.args);
    return out;
  }

  bool logged(std::string_view part) const { return testenv::ReadFile(logPath).find(part) != std::string::npos; }

  testenv::Sandbox sb;
  std::string logPath;
  testenv::FakeBin bin;
  std::string hub;
  std::string projects;
};

using Args = std::vector<std::string>;

TEST_F(Provisioning, TemplateRepositoryIsReportedAndNothingCloned) {
  publish("o", "tmpl");
  testenv::WriteFile(hub + "/o/tmpl.template", "");
  auto r = doCloneWithTemplateCheck("https://github.com/o/tmpl", "tmpl");
  ASSERT_TRUE(std::holds_alternative<TemplateFound>(r));
  EXPECT_EQ(std::get<TemplateFound>(r).ownerRepo, "o/tmpl");
  EXPECT_FALSE(testenv::Exists(projects + "/tmpl"));
  auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (Args{"api", "repos/o/tmpl", "--jq", ".is_template"}));
  EXPECT_EQ(calls[0].env["GH_PROMPT_DISABLED"], "<unset>");
  EXPECT_TRUE(logged("template check: o/tmpl → is_template=true"));
}

TEST_F(Provisioning, ClonesWithAndWithoutClaudeMD) {
  publish("o", "plain");
  publish("o", "documented", true);
  struct Case {
    std::string address, name;
    bool claude;
  };
  const Case cases[] = {{"https://github.com/o/plain", "plain", false},
                        {"git@github.com:o/documented.git", "docs", true}};
  for (const auto& c : cases) {
    auto r = doCloneWithTemplateCheck(c.address, c.name);
    ASSERT_TRUE(std::holds_alternative<CloneResult>(r)) << c.name;
    const auto& done = std::get<CloneResult>(r);
    ASSERT_FALSE(done.err) << done.err->message;
    EXPECT_EQ(done.name, c.name);
    EXPECT_EQ(done.hasClaudeMD, c.claude) << c.name;
    EXPECT_TRUE(testenv::Exists(projects + "/" + c.name + "/README.md"));
    // Later fetches and pushes in the clone ask gh for credentials.
    EXPECT_EQ(git(projects + "/" + c.name, {"config", "--get", "credential.helper"}), "!gh auth git-credential");
  }
  EXPECT_TRUE(logged("clone: url=git@github.com:o/documented.git https=https://github.com/o/documented.git dir=" +
                     projects + "/docs"));
  EXPECT_TRUE(logged("clone: CLAUDE.md exists=true"));
  EXPECT_TRUE(logged("clone: CLAUDE.md exists=false"));
}

TEST_F(Provisioning, FailedCloneCarriesGitsOutput) {
  auto r = doCloneRaw("https://github.com/o/missing", "missing");
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.name.empty());
  EXPECT_NE(r.err->message.find("missing"), std::string::npos) << r.err->message;
  EXPECT_TRUE(logged("clone: FAILED: "));
}

TEST_F(Provisioning, ExistingFolderIsReusedOnlyForTheSameRepository) {
  // A folder holding a repository with the given origin, written as is (the
  // fake GitHub's rewrite would turn a GitHub origin into a local path).
  auto folder = [&](const std::string& name, const std::string& origin) {
    const std::string dir = projects + "/" + name;
    MustRun({"git", "init", "-q", dir});
    if (!origin.empty()) git(dir, {"remote", "add", "origin", origin});
    testenv::WriteFile(dir + "/CLAUDE.md", "# " + name + "\n");
  };
  folder("here", "https://github.com/o/here.git");
  folder("other", "https://github.com/o/other.git");
  folder("noorigin", "");
  folder("proj", "https://github.com/o/proj.git");
  folder("myfork", "https://github.com/dev/myfork.git");
  folder("hers", "https://github.com/alice/hers.git");
  folder("tokened", "https://vasco:ghp_s3cret@github.com/o/tokened.git");
  testenv::WriteFile(projects + "/plain/notes", "x");
  testenv::WriteFile(projects + "/afile", "x");
  ASSERT_EQ(::symlink((projects + "/other").c_str(), (projects + "/alink").c_str()), 0);
  ASSERT_TRUE(fsx::MkdirAll(projects + "/empty", 0755));
  // A .git that is no repository never borrows the origin of one around it.
  MustRun({"git", "init", "-q", projects});
  git(projects, {"remote", "add", "origin", "https://github.com/o/junk.git"});
  ASSERT_TRUE(fsx::MkdirAll(projects + "/junk/.git", 0755));
  publish("o", "proj");

  struct Case {
    bool fork;
    std::string address, name;
    std::string why;  // what the refusal says the folder holds; empty when reused
  };
  const std::string notRepo = "c'est un dossier qui n'est pas un depot git";
  const Case cases[] = {
      {false, "git@github.com:O/here.git", "here", ""},
      {false, "https://github.com/o/here", "other",
       "il contient un autre depot (origin https://github.com/o/other.git)"},
      {false, "https://github.com/o/here", "noorigin", "il contient un depot git sans origin"},
      {false, "https://github.com/o/here", "plain", notRepo},
      {false, "https://github.com/o/here", "empty", "c'est un dossier vide"},
      {false, "https://github.com/o/junk", "junk", "il contient un .git que git ne reconnait pas comme depot"},
      {false, "https://github.com/o/here", "afile", "c'est un fichier, pas un dossier"},
      {false, "https://github.com/o/here", "alink", "c'est un lien symbolique"},
      // The origin is shown, never the token written in it.
      {false, "https://github.com/o/here", "tokened",
       "il contient un autre depot (origin https://***@github.com/o/tokened.git)"},
      // A clone of the source is no fork.
      {true, "https://github.com/o/proj", "proj", "il contient un autre depot (origin https://github.com/o/proj.git)"},
      {true, "https://github.com/o/proj", "myfork", ""},  // this developer's earlier fork
      {true, "https://github.com/alice/proj", "hers",
       "il contient un autre depot (origin https://github.com/alice/hers.git)"},
      {true, "https://github.com/o/proj", "plain", notRepo},
  };
  for (const auto& c : cases) {
    const auto r = c.fork ? doForkRepo(c.address, c.name) : doCloneRaw(c.address, c.name);
    const std::string dir = projects + "/" + c.name;
    if (c.why.empty()) {
      EXPECT_FALSE(r.err) << c.name;
      EXPECT_EQ(r.name, c.name);
      EXPECT_TRUE(r.hasClaudeMD) << c.name;
    } else {
      ASSERT_TRUE(r.err) << c.name;
      EXPECT_EQ(r.err->message, "le dossier " + dir + " existe deja : " + c.why);
      EXPECT_TRUE(r.name.empty());
    }
    EXPECT_FALSE(testenv::Exists(dir + "/README.md")) << c.name << ": nothing cloned";
  }
  EXPECT_TRUE(testenv::Exists(projects + "/plain/notes"));
  for (const auto& a : ghArgs()) EXPECT_NE(a[1], "fork");
  EXPECT_TRUE(logged("clone: " + projects + "/here already exists with .git, skipping clone"));
  EXPECT_TRUE(logged("fork: " + projects + "/myfork already exists with .git, skipping fork/clone"));
}

TEST_F(Provisioning, FailedCloneTakesItsFolderAway) {
  // git keeps the repository when only the checkout fails: a smudge filter
  // that fails, required, makes every checkout of this repository fail.
  const std::string work = sb.path("seed-boom");
  MustRun({"git", "clone", "-q", testenv::MakeBareRepo(hub + "/o", "boom"), work});
  testenv::WriteFile(work + "/.gitattributes", "* filter=boom\n");
  MustRun({"git", "add", ".gitattributes"}, work);
  MustRun({"git", "commit", "-q", "-m", "attrs"}, work,
          {"GIT_AUTHOR_NAME=T", "GIT_AUTHOR_EMAIL=t@e", "GIT_COMMITTER_NAME=T", "GIT_COMMITTER_EMAIL=t@e"});
  MustRun({"git", "push", "-q", "origin", "main"}, work);
  MustRun({"git", "config", "--global", "filter.boom.smudge", "false"});
  MustRun({"git", "config", "--global", "filter.boom.required", "true"});

  const CloneResult failed[] = {doCloneRaw("https://github.com/o/boom", "boom"),
                                doForkRepo("https://github.com/o/boom", "boomfork")};
  for (const auto& r : failed) {
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err->message.find("checkout failed"), std::string::npos) << r.err->message;
  }
  EXPECT_FALSE(testenv::Exists(projects + "/boom"));
  EXPECT_FALSE(testenv::Exists(projects + "/boomfork"));

  // Once git can check it out, a retry makes the whole project.
  MustRun({"git", "config", "--global", "filter.boom.smudge", "cat"});
  auto again = doCloneRaw("https://github.com/o/boom", "boom");
  ASSERT_FALSE(again.err) << again.err->message;
  EXPECT_TRUE(testenv::Exists(projects + "/boom/README.md"));
}

TEST_F(Provisioning, FreshForkIsClonedWithItsUpstream) {
  publish("o", "proj");
  auto r = doForkRepo("https://github.com/o/proj/tree/main", "myfork");
  ASSERT_FALSE(r.err) << r.err->message;
  EXPECT_EQ(r.name, "myfork");
  EXPECT_FALSE(r.hasClaudeMD);
  const std::string dir = projects + "/myfork";
  EXPECT_EQ(git(dir, {"config", "--get", "remote.origin.url"}), "https://github.com/dev/myfork.git");
  EXPECT_EQ(git(dir, {"config", "--get", "remote.upstream.url"}), "https://github.com/o/proj.git");
  EXPECT_FALSE(git(dir, {"rev-parse", "--verify", "upstream/main"}).empty());

  auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args, (Args{"api", "user", "--jq", ".login"}));
  EXPECT_EQ(calls[1].args, (Args{"repo", "view", "dev/myfork", "--json", "isFork,parent", "--jq",
                                 ".isFork, (.parent.nameWithOwner // \"\")"}));
  EXPECT_EQ(calls[2].args, (Args{"repo", "fork", "o/proj", "--fork-name", "myfork"}));
  EXPECT_EQ(calls[2].cwd, projects);
  EXPECT_EQ(calls[3].args[2], "dev/myfork");
  for (const auto& c : calls) EXPECT_EQ(c.env.at("GH_PROMPT_DISABLED"), "1");
  EXPECT_TRUE(logged("fork: gh repo fork o/proj --fork-name myfork (cwd=" + projects + ")"));
  EXPECT_TRUE(logged("fork: clone https://github.com/dev/myfork.git -> " + dir));
}

TEST_F(Provisioning, ExistingForkOfTheSourceIsReused) {
  publish("o", "proj");
  publish("dev", "proj");
  testenv::WriteFile(hub + "/dev/proj.parent", "O/Proj\n");
  auto r = doForkRepo("git@github.com:o/proj.git", "proj");
  ASSERT_FALSE(r.err) << r.err->message;
  for (const auto& a : ghArgs()) EXPECT_NE(a[1], "fork");
  EXPECT_EQ(git(projects + "/proj", {"config", "--get", "remote.upstream.url"}), "https://github.com/o/proj.git");
  EXPECT_TRUE(logged("fork: existing fork dev/proj parent=O/Proj"));
}

TEST_F(Provisioning, ForkRefusals) {
  publish("o", "proj");
  publish("dev", "plain");
  testenv::WriteFile(projects + "/taken/file", "x");
  struct Case {
    std::string name, env, want;
  };
  const Case cases[] = {
      {"plain", "", "le repo GitHub dev/plain existe deja et n'est pas un fork de o/proj"},
      {"taken", "", "le dossier " + projects + "/taken existe deja : c'est un dossier qui n'est pas un depot git"},
      {"nologin", "FAKE_NO_LOGIN", "connexion GitHub introuvable: gh: not logged in"},
  };
  for (const auto& c : cases) {
    testenv::ScopedEnv env;
    if (!c.env.empty()) env.Set(c.env, "1");
    auto r = doForkRepo("https://github.com/o/proj", c.name);
    ASSERT_TRUE(r.err) << c.name;
    EXPECT_EQ(r.err->message, c.want);
    EXPECT_FALSE(testenv::Exists(projects + "/" + c.name + "/.git")) << c.name;
  }
  for (const auto& a : ghArgs()) EXPECT_NE(a[1], "fork");
  EXPECT_EQ(doForkRepo("https://gitlab.com/o/proj", "x").err->message,
            "URL GitHub invalide: https://gitlab.com/o/proj");
}

TEST_F(Provisioning, UnreachableForkTimesOut) {
  auto r = waitForGitHubRepo("dev/never", std::chrono::milliseconds(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "le fork dev/never n'est pas encore disponible sur GitHub");
  EXPECT_TRUE(logged("fork: repo view dev/never failed: GraphQL: Could not resolve"));
}

TEST_F(Provisioning, CreationArgumentLists) {
  struct Case {
    std::string name, desc;
    bool priv, fromTmpl;
    std::string tmpl;
    Args want;
  };
  const Case cases[] = {
      {"bare", "", true, false, "o/t", {"repo", "create", "bare", "--private", "--clone"}},
      {"full",
       "Une desc -x",
       false,
       true,
       "o/t",
       {"repo", "create", "full", "--public", "--clone", "--description", "Une desc -x", "--template", "o/t"}},
      {"notmpl", "", true, true, "", {"repo", "create", "notmpl", "--private", "--clone"}},
  };
  for (const auto& c : cases) {
    auto r = doCreateRepo(c.name, c.desc, c.priv, c.fromTmpl, c.tmpl, {});
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.name, c.name);
    EXPECT_FALSE(r.hasClaudeMD);
    EXPECT_TRUE(testenv::Exists(projects + "/" + c.name + "/.git"));
    auto calls = bin.Calls("gh");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, c.want);
    EXPECT_EQ(calls[0].cwd, projects);
    EXPECT_EQ(calls[0].env["GH_PROMPT_DISABLED"], "<unset>");
    EXPECT_EQ(calls[1].args, (Args{"repo", "view", "--json", "nameWithOwner", "--jq", ".nameWithOwner"}));
    EXPECT_EQ(calls[1].cwd, projects + "/" + c.name);
    fsx::RemoveAll(bin.dir() + "/gh.calls");
  }
}

// The grant calls and what the creation says of the teammates it could not
// add: the creation itself stays a success.
TEST_F(Provisioning, CollaboratorsAreGrantedAndTheOnesNotAddedListed) {
  sb.env().Set("FAKE_NO_VIEW", "1");
  auto r = doCreateRepo("team", "", true, false, "", {"alice", "", "bad", "x y", "../../orgs"});
  ASSERT_FALSE(r.err) << r.err->message;
  EXPECT_TRUE(logged("create: full_name=dev/team"));  // from the origin address
  std::vector<Args> grants;
  for (const auto& a : ghArgs()) {
    if (a[0] == "api") grants.push_back(a);
  }
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0], (Args{"api", "-X", "PUT", "repos/dev/team/collaborators/alice", "-f", "permission=push"}));
  EXPECT_EQ(grants[1][3], "repos/dev/team/collaborators/bad");
  EXPECT_TRUE(logged("collab add alice: OK"));
  EXPECT_TRUE(logged("collab add bad: FAILED: HTTP 404: Not Found"));
  EXPECT_TRUE(logged("collab add \"x y\": SKIPPED"));
  EXPECT_TRUE(logged("collab add \"../../orgs\": SKIPPED"));
  auto failed = [](const CreateResult& done) {
    std::vector<std::tuple<std::string, GrantRefusal, std::string>> out;
    for (const auto& f : done.collaboratorFailures) out.emplace_back(f.login, f.why, f.output);
    return out;
  };
  using F = std::vector<std::tuple<std::string, GrantRefusal, std::string>>;
  EXPECT_EQ(failed(r), (F{{"bad", GrantRefusal::notFound, "HTTP 404: Not Found"},
                          {"x y", GrantRefusal::invalidLogin, ""},
                          {"../../orgs", GrantRefusal::invalidLogin, ""}}));

  // Neither query names the repository: the grants still run, fail, and the
  // creation stands.
  sb.env().Set("FAKE_LOCAL_ORIGIN", "1");
  auto r2 = doCreateRepo("lost", "", true, false, "", {"alice"});
  EXPECT_FALSE(r2.err);
  EXPECT_TRUE(logged("create: full_name="));
  EXPECT_TRUE(logged("collab add alice: FAILED: HTTP 404"));
  // GitHub's 404 there is about the missing repository, not about alice.
  EXPECT_EQ(failed(r2), (F{{"alice", GrantRefusal::unknownRepository, "HTTP 404: Not Found"}}));
}

TEST_F(Provisioning, CreationRefusals) {
  testenv::WriteFile(projects + "/taken/x", "x");
  publish("o", "kept");
  MustRun({"git", "clone", "-q", "https://github.com/o/kept.git", projects + "/kept"});
  EXPECT_EQ(doCreateRepo("taken", "", true, false, "", {}).err->message,
            "le dossier " + projects + "/taken existe deja : c'est un dossier qui n'est pas un depot git");
  EXPECT_EQ(doCreateRepo("kept", "", true, false, "", {}).err->message,
            "le dossier " + projects +
                "/kept existe deja : il contient un autre depot (origin https://github.com/o/kept.git)");
  EXPECT_TRUE(bin.Calls("gh").empty());
  sb.env().Set("FAKE_CREATE_FAIL", "1");
  auto r = doCreateRepo("dup", "", true, false, "", {});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "GraphQL: Name already exists on this account");
  EXPECT_TRUE(logged("create: FAILED: GraphQL: Name already exists"));
}

TEST_F(Provisioning, CreationFinishesARepositoryAnEarlierAttemptMade) {
  publish("dev", "again");
  struct Case {
    std::string name, env;
  };
  // gh made the repository and failed in its clone; or an earlier attempt
  // did, and gh now says the name exists.
  const Case cases[] = {{"halfway", "FAKE_CREATE_CLONE_FAIL"}, {"again", "FAKE_CREATE_FAIL"}};
  for (const auto& c : cases) {
    testenv::ScopedEnv env(c.env, "1");
    fsx::RemoveAll(bin.dir() + "/gh.calls");
    auto r = doCreateRepo(c.name, "", true, false, "", {"alice"});
    ASSERT_FALSE(r.err) << c.name << ": " << r.err->message;
    EXPECT_EQ(r.name, c.name);
    const std::string dir = projects + "/" + c.name;
    EXPECT_EQ(git(dir, {"config", "--get", "remote.origin.url"}), "https://github.com/dev/" + c.name + ".git");
    EXPECT_FALSE(git(dir, {"rev-parse", "--git-dir"}).empty());
    const auto calls = ghArgs();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(),
              (Args{"api", "-X", "PUT", "repos/dev/" + c.name + "/collaborators/alice", "-f", "permission=push"}))
        << c.name;
  }
  EXPECT_TRUE(testenv::Exists(projects + "/again/README.md"));
  EXPECT_TRUE(logged("create: dev/halfway exists on GitHub, cloning it"));

  // Nothing under the login: gh's own failure, and no folder left behind.
  testenv::ScopedEnv env("FAKE_CREATE_FAIL", "1");
  auto r = doCreateRepo("nowhere", "", true, false, "", {"alice"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->message, "GraphQL: Name already exists on this account");
  EXPECT_FALSE(testenv::Exists(projects + "/nowhere"));
}

TEST_F(Provisioning, HostileAddressesAndNamesStartNoProcess) {
  bin.Add("git");
  for (const auto& r : {doCloneRaw("--upload-pack=touch /tmp/pwned", "x"),
                        std::get<CloneResult>(doCloneWithTemplateCheck("-uhttps://github.com/o/r", "x")),
                        doForkRepo("https://github.com/-o/r", "x"), doForkRepo("https://github.com/o/r", ".."),
                        doCloneRaw("https://github.com/o/r", ".."), doCloneRaw("https://github.com/o/r", "../escape"),
                        doCloneRaw("https://github.com/o/r", "-x")}) {
    EXPECT_TRUE(r.err);
  }
  EXPECT_EQ(doCreateRepo("..", "", true, false, "", {}).err->message, "nom de projet invalide: ..");
  EXPECT_TRUE(doCreateRepo("-public", "", true, false, "", {}).err);
  EXPECT_TRUE(bin.Calls("git").empty());
  EXPECT_TRUE(bin.Calls("gh").empty());
}

TEST_F(Provisioning, GitNeverReadsAnAddressAsAnOption) {
  // Without "--" git would take the first as an option and the second,
  // a real repository, as the address, and run the "upload pack".
  publish("o", "proj");
  const std::string marker = sb.path("pwned");
  auto r = git::Clone("--upload-pack=touch " + marker, hub + "/o/proj.git");
  EXPECT_FALSE(r);
  EXPECT_FALSE(testenv::Exists(marker));
}

TEST_F(Provisioning, CredentialsInAnAddressNeverReachTheLog) {
  publish("o", "proj");
  MustRun({"git", "config", "--global", "url." + hub + "/.insteadOf", "https://user:TOKEN@example.invalid/"});
  auto r = doCloneRaw("https://user:TOKEN@example.invalid/o/proj.git", "tok");
  ASSERT_FALSE(r.err) << r.err->message;
  const std::string log = testenv::ReadFile(logPath);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find("TOKEN"), std::string::npos) << log;
  EXPECT_TRUE(logged("url=https://***@example.invalid/o/proj.git"));
}

TEST_F(Provisioning, ForkSourcePrefersUpstream) {
  // The remotes are read as written, although the fake GitHub rewrites
  // every GitHub address (as a mirror set up with url.<base>.insteadOf does).
  const std::string dir = projects + "/p";
  MustRun({"git", "init", "-q", dir});
  EXPECT_EQ(projectForkSourceRepo(dir).error().message, "aucun remote GitHub origin/upstream trouve pour ce projet");
  git(dir, {"remote", "add", "origin", "git@github.com:me/p.git"});
  EXPECT_EQ(*projectForkSourceRepo(dir), "me/p");
  git(dir, {"remote", "add", "upstream", "https://github.com/them/p"});
  EXPECT_EQ(*projectForkSourceRepo(dir), "them/p");
  EXPECT_EQ(*gitRemoteURL(dir, "origin"), "git@github.com:me/p.git");
  EXPECT_FALSE(gitRemoteURL(dir, "nope"));

  // An existing upstream is neither changed nor fetched.
  addUpstreamRemote(dir, "https://github.com/other/p.git");
  EXPECT_EQ(*gitRemoteURL(dir, "upstream"), "https://github.com/them/p");
  EXPECT_FALSE(logged("fork upstream"));
}

class ClaudeMD : public ::testing::Test {
 protected:
  testenv::TempDir tmp;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
  std::string secret = tmp / "secret";
  void SetUp() override {
    testenv::WriteFile(src + "/CLAUDE.md", "# src\n<!-- managed -->\n");
    testenv::WriteFile(secret, "private\n", 0600);
    ASSERT_TRUE(fsx::MkdirAll(dst, 0755));
  }
};

TEST_F(ClaudeMD, CopiedByteForByteOnlyWhenMissing) {
  ::umask(077);
  copyClaudeMDIfMissing(src, dst);
  ::umask(022);
  EXPECT_EQ(testenv::ReadFile(dst + "/CLAUDE.md"), "# src\n<!-- managed -->\n");
  struct stat st {};
  ASSERT_EQ(::stat((dst + "/CLAUDE.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  testenv::WriteFile(dst + "/CLAUDE.md", "mine\n");
  copyClaudeMDIfMissing(src, dst);
  EXPECT_EQ(testenv::ReadFile(dst + "/CLAUDE.md"), "mine\n");
}

TEST_F(ClaudeMD, OnlyARegularFileCountsAndLinksAreNeverFollowed) {
  // A link to a private file, a dangling link: neither is a CLAUDE.md, and
  // a write replaces the link itself, never what it points to.
  const std::string nowhere = tmp / "nowhere";
  struct Case {
    std::string name, target;
  };
  for (const auto& c : {Case{"secretlink", secret}, Case{"dangling", nowhere}}) {
    const std::string dir = tmp / c.name;
    ASSERT_TRUE(fsx::MkdirAll(dir, 0755));
    ASSERT_EQ(::symlink(c.target.c_str(), (dir + "/CLAUDE.md").c_str()), 0);
    EXPECT_FALSE(hasClaudeMD(dir)) << c.name;
    copyClaudeMDIfMissing(src, dir);
    EXPECT_TRUE(hasClaudeMD(dir)) << c.name;
    EXPECT_EQ(testenv::ReadFile(dir + "/CLAUDE.md"), "# src\n<!-- managed -->\n");
    ASSERT_EQ(::unlink((dir + "/CLAUDE.md").c_str()), 0);
    ASSERT_EQ(::symlink(c.target.c_str(), (dir + "/CLAUDE.md").c_str()), 0);
    ASSERT_TRUE(writeClaudeMD(dir, claudeMDTemplate(c.name))) << c.name;
    EXPECT_TRUE(hasClaudeMD(dir)) << c.name;
  }
  EXPECT_EQ(testenv::ReadFile(secret), "private\n");
  EXPECT_FALSE(testenv::Exists(nowhere));

  // A linked source, or one larger than any CLAUDE.md, is not read.
  const std::string linked = tmp / "linked";
  const std::string huge = tmp / "huge";
  ASSERT_TRUE(fsx::MkdirAll(linked, 0755));
  ASSERT_EQ(::symlink(secret.c_str(), (linked + "/CLAUDE.md").c_str()), 0);
  testenv::WriteFile(huge + "/CLAUDE.md", std::string((4u << 20) + 1, 'x'));
  for (const auto& source : {linked, huge}) {
    const std::string fresh = tmp / ("fresh-" + fsx::Base(source));
    ASSERT_TRUE(fsx::MkdirAll(fresh, 0755));
    copyClaudeMDIfMissing(source, fresh);
    EXPECT_FALSE(copyClaudeMD(source, fresh)) << source;
    EXPECT_FALSE(hasClaudeMD(fresh)) << source;
  }
}

TEST_F(ClaudeMD, TemplateAndOverwrite) {
  EXPECT_EQ(claudeMDTemplate("demo"), "# demo\n\n## Stack\n\n## Conventions\n\n## MCP Servers\n\n## Skills\n");
  testenv::WriteFile(dst + "/CLAUDE.md", "old old old\n");
  ASSERT_TRUE(writeClaudeMD(dst, "new\n"));
  EXPECT_EQ(testenv::ReadFile(dst + "/CLAUDE.md"), "new\n");
  ASSERT_TRUE(copyClaudeMD(src, dst));
  EXPECT_EQ(testenv::ReadFile(dst + "/CLAUDE.md"), "# src\n<!-- managed -->\n");
}

}  // namespace
}  // namespace provision
