/*
 * Tests the mirroring of MCP server entries from ~/.claude.json into a managed TOML section
 * (~/.codex/config.toml) and into the "mcp" object of opencode.json, together with the pure
 * helpers that mirroring uses. The helpers (TOML escaping, token extraction, variable naming,
 * section building and merging) are tested directly. The McpSync fixture then runs
 * SyncMCPClaudeToCodex and SyncMCPClaudeToOpenCode end to end inside a sandbox home. Tokens found
 * in Authorization headers are kept out of the files and land in a table read back through
 * MCPBearerEnv, which the fixture resets around each test. OpenCodeSync adds the paths of the
 * config and of the side file that lists the names the sync owns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "agent/mcp.h"
#include "golden.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using platform::text::Contains;

// Keeps setuid, setgid and sticky bits as well as the permission bits, so a check for 0600 also
// fails if any of those extra bits is set; stat's result is unchecked, so a missing path reads as
// 0 from the zeroed struct.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Each search restarts one byte past the previous match's start, so overlapping matches count:
// "aaa" holds "aa" twice.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) ++n;
  return n;
}

// Covers, in order: a bearer header next to another header; a spaced name whose URL needs
// escaping; a lowercase header with a non-Bearer scheme; an http entry with no URL; a command
// server with quotes, backslashes, a spaced env key and control characters; an empty entry; and a
// per-project server that never reaches the golden or the side file, which list only the five
// top-level names.
const char* kClaudeJSON = R"({
  "numStartups": 12,
  "mcpServers": {
    "github": {
      "type": "http",
      "url": "https://api.example.dev/mcp/",
      "headers": {"Authorization": "Bearer ghp_SECRET123", "X-Team": "shop"}
    },
    "docs search": {"type": "http", "url": "https://docs.example.dev/mcp?a=1&b=<2>", "headers": {"authorization": "Token abc def"}},
    "empty-http": {"type": "http"},
    "local_fs": {
      "command": "npx",
      "args": ["-y", "@scope/fs-server", "C:\\data \"quoted\""],
      "env": {"ROOT": "/srv/data", "API KEY": "line1\nline2\ttab"}
    },
    "bare": {}
  },
  "projects": {"/x": {"mcpServers": {"ignored": {"command": "nope"}}}}
})";

TEST(McpToml, StringsAndKeys) {
  EXPECT_EQ(agent::tomlString("a\\b\"c\nd\re\tf\x01g"), "\"a\\\\b\\\"c\\nd\\re\\tf\\u0001g\"");
  // Every control character escaped and bad bytes repaired: the file stays valid TOML.
  EXPECT_EQ(agent::tomlString("\x1b[2J\x7f\xff"), "\"\\u001B[2J\\u007F\xEF\xBF\xBD\"");
  // Names made only of ASCII letters, digits, underscore and hyphen stay bare; a space or a
  // non-ASCII letter forces quoting.
  EXPECT_EQ(agent::tomlSectionName("github_mcp-1"), "github_mcp-1");
  EXPECT_EQ(agent::tomlSectionName("docs search"), "\"docs search\"");
  EXPECT_EQ(agent::tomlSectionName("café"), "\"café\"");
  EXPECT_EQ(agent::tomlStringArray({}), "[]");
  EXPECT_EQ(agent::tomlStringArray({"a", "b c"}), "[\"a\", \"b c\"]");
  // Keys come out in ascending order even though Z is given first, and keys that need it are
  // quoted as section names are.
  EXPECT_EQ(agent::tomlInlineTable({{"Z", "1"}, {"A B", "2"}}), "{ \"A B\" = \"2\", Z = \"1\" }");
}

TEST(McpBearer, TokenExtraction) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string token;
    bool found;
  } cases[] = {
      {{{"Authorization", "Bearer abc"}}, "abc", true},
      {{{"authorization", "bearer xyz"}}, "xyz", true},
      {{{"AUTHORIZATION", "BEARER \t tok"}}, "tok", true},
      {{{"Authorization", "Bearer two words"}}, "Bearer two words", true},
      {{{"Authorization", "Basic dXNlcg=="}}, "Basic dXNlcg==", true},
      {{{"X-Api-Key", "k"}}, "", false},
      {{}, "", false},
  };
  // The header name matches in any case, and the Bearer scheme plus the spaces or tabs after it is
  // stripped in any case; when more than one word follows, or another scheme is used, the whole
  // value is returned; found is true whenever an Authorization header exists.
  for (const auto& c : cases) {
    auto [token, found] = agent::extractBearer(c.headers);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(found, c.found);
  }
}

// Characters outside A–Z and 0–9 turn into underscores after uppercasing, so "a-b" and "a_b" share
// one variable, and each é in "été" yields a single underscore.
TEST(McpBearer, VariableNames) {
  EXPECT_EQ(agent::bearerEnvVarName("github"), "ZORC_MCP_BEARER_GITHUB");
  EXPECT_EQ(agent::bearerEnvVarName("docs search"), "ZORC_MCP_BEARER_DOCS_SEARCH");
  EXPECT_EQ(agent::bearerEnvVarName("a-b"), agent::bearerEnvVarName("a_b"));
  EXPECT_EQ(agent::bearerEnvVarName("été"), "ZORC_MCP_BEARER__T_");
}

TEST(McpCodexSection, Golden) {
  // The temp dir lives only inside the lambda, so the servers are parsed before it is removed; on
  // a parse failure an empty root still lets the golden comparison run.
  auto servers = [] {
    testenv::TempDir d;
    testenv::WriteFile(d / "claude.json", kClaudeJSON);
    auto s = agent::readClaudeMCPServers(d / "claude.json");
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : agent::claudeConfigMCPRoot{};
  }();
  std::map<std::string, std::string> bearers;
  agenttest::ExpectGolden("codex_section.toml", agent::buildCodexSection(servers, &bearers));
  // Only servers with an Authorization header give entries: the Bearer value loses its scheme,
  // while the Token value is kept whole, as extractBearer returns it.
  EXPECT_EQ(bearers, (std::map<std::string, std::string>{{"ZORC_MCP_BEARER_DOCS_SEARCH", "Token abc def"},
                                                         {"ZORC_MCP_BEARER_GITHUB", "ghp_SECRET123"}}));
}

// Blank input yields just the section; runs of blank lines around it shrink to one before and none
// after its closing newline; an old section is replaced in place; a start marker with no end is
// left alone and a new section appended; an end marker ahead of the section is kept, and the
// section after it replaced. Merging each result again must not change it.
TEST(McpCodexSection, MergePlacesTheSectionAndStaysStable) {
  const std::string S = "# === korvel-code:mcp-sync ===\nbody\n# === korvel-code:mcp-sync-end ===\n";
  const std::string old = "# === korvel-code:mcp-sync ===\nold\n# === korvel-code:mcp-sync-end ===";
  // The first merge already gives the form every later merge keeps.
  struct Case {
    std::string name, existing, want;
  } cases[] = {
      {"empty", "", S + "\n"},
      {"blank", " \n\t\n", S + "\n"},
      {"only a section", S, S + "\n"},
      {"text around", "model = \"o3\"\n\n\n" + old + "\n\n\n[tools]\nx = 1\n",
       "model = \"o3\"\n\n" + S + "\n[tools]\nx = 1\n"},
      {"no section yet", "model = \"o3\"\n\n\n", "model = \"o3\"\n\n" + S + "\n"},
      {"lone start marker", "# === korvel-code:mcp-sync ===\nleft\n",
       "# === korvel-code:mcp-sync ===\nleft\n\n" + S + "\n"},
      {"stray end marker before the section", "# === korvel-code:mcp-sync-end ===\n" + old + "\n",
       "# === korvel-code:mcp-sync-end ===\n\n" + S + "\n"},
  };
  for (const auto& c : cases) {
    std::string once = agent::mergeManagedSection(c.existing, S);
    EXPECT_EQ(once, c.want) << c.name;
    std::string twice = agent::mergeManagedSection(once, S);
    EXPECT_EQ(twice, once) << c.name << ": not stable";
    EXPECT_EQ(agent::mergeManagedSection(twice, S), twice) << c.name;
    EXPECT_EQ(count(twice, "\nbody\n"), 1u) << c.name;  // one section, never two
  }
}

// Both names map to ZORC_MCP_BEARER_GITHUB; the map orders "GitHub" before "github" (uppercase
// bytes sort first), so the first server keeps the variable and the second is written only as an
// "ignored" comment, without its URL.
TEST(McpCodexSection, TwoServersOfOneTokenVariableKeepOnlyTheFirst) {
  agent::claudeConfigMCPRoot servers;
  servers["GitHub"].url = "https://a.example.dev/";
  servers["GitHub"].headers["Authorization"] = "Bearer first";
  servers["github"].url = "https://b.example.dev/";
  servers["github"].headers["Authorization"] = "Bearer second";
  std::map<std::string, std::string> bearers;
  std::string section = agent::buildCodexSection(servers, &bearers);
  EXPECT_EQ(bearers, (std::map<std::string, std::string>{{"ZORC_MCP_BEARER_GITHUB", "first"}}));
  EXPECT_EQ(count(section, "bearer_token_env_var"), 1u) << section;
  EXPECT_EQ(count(section, "b.example.dev"), 0u) << section;
  EXPECT_EQ(count(section, "# Serveur MCP \"github\" ignoré"), 1u) << section;
}

// The built section holds the end marker text once, so the copy inside the URL does not survive
// verbatim; merging it twice still finds exactly one start and one end marker.
TEST(McpCodexSection, MarkerInsideAValueCannotEndTheSection) {
  agent::claudeConfigMCPRoot servers;
  servers["x"].url = "https://a.example.dev/#\n# === korvel-code:mcp-sync-end ===";
  std::string section = agent::buildCodexSection(servers, nullptr);
  EXPECT_EQ(count(section, agent::kCodexSectionEnd), 1u) << section;
  std::string file = agent::mergeManagedSection(agent::mergeManagedSection("", section), section);
  EXPECT_EQ(count(file, agent::kCodexSectionStart), 1u);
  EXPECT_EQ(count(file, agent::kCodexSectionEnd), 1u);
}

class McpSync : public ::testing::Test {
 protected:
  // The bearer table is cleared before and after each test so an earlier sync's tokens cannot show
  // up in another test's bearers().
  void SetUp() override {
    home_ = box_.home();
    agent::setMCPBearerEnvForTest({});
  }
  void TearDown() override { agent::setMCPBearerEnvForTest({}); }
  void claudeJSON(const std::string& content) { testenv::WriteFile(home_ + "/.claude.json", content); }
  // Sorted so the checks do not depend on the table's order; entries read "NAME=value".
  std::vector<std::string> bearers() {
    auto b = agent::MCPBearerEnv();
    std::sort(b.begin(), b.end());
    return b;
  }
  testenv::Sandbox box_;
  std::string home_;
};

// The pre-existing 0644 file ends at 0600, keeps the user's line ahead of the section, names the
// variable instead of the token, and a second sync leaves it byte for byte unchanged.
TEST_F(McpSync, CodexFileIsPrivateStableAndHoldsNoToken) {
  claudeJSON(kClaudeJSON);
  testenv::WriteFile(home_ + "/.codex/config.toml", "model = \"o3\"\n", 0644);
  ASSERT_TRUE(agent::SyncMCPClaudeToCodex());
  std::string path = home_ + "/.codex/config.toml";
  std::string first = testenv::ReadFile(path);
  EXPECT_TRUE(first.starts_with("model = \"o3\"\n\n# === korvel-code:mcp-sync ===\n"));
  EXPECT_FALSE(Contains(first, "ghp_SECRET123"));
  EXPECT_TRUE(Contains(first, "bearer_token_env_var = \"ZORC_MCP_BEARER_GITHUB\"\n"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(bearers(), (std::vector<std::string>{"ZORC_MCP_BEARER_DOCS_SEARCH=Token abc def",
                                                 "ZORC_MCP_BEARER_GITHUB=ghp_SECRET123"}));
  // A second run leaves the file byte for byte as it is.
  ASSERT_TRUE(agent::SyncMCPClaudeToCodex());
  EXPECT_EQ(testenv::ReadFile(path), first);
}

// With no servers and no target yet, the sync creates the folder at 0700 and the file at 0600,
// holding only the marker and header lines.
TEST_F(McpSync, NewCodexFolderAndFileArePrivate) {
  claudeJSON("{}");
  ASSERT_TRUE(agent::SyncMCPClaudeToCodex());
  EXPECT_EQ(modeOf(home_ + "/.codex"), 0700u);
  EXPECT_EQ(modeOf(home_ + "/.codex/config.toml"), 0600u);
  EXPECT_EQ(testenv::ReadFile(home_ + "/.codex/config.toml"),
            "# === korvel-code:mcp-sync ===\n# Auto-generated from ~/.claude.json by korvel-code launcher.\n"
            "# Edit ~/.claude.json then re-run the launcher to refresh.\n\n# === korvel-code:mcp-sync-end ===\n\n");
  EXPECT_TRUE(bearers().empty());
}

// Three failures in turn: ~/.claude.json as a folder fails the read, malformed JSON fails the
// parse, and a non-string header value fails too; none of the messages quote file contents, no
// TOML file appears, and the table set before stays as it was.
TEST_F(McpSync, FailuresKeepTheTableAndNeverShowATokenInTheError) {
  agent::setMCPBearerEnvForTest({{"ZORC_MCP_BEARER_OLD", "kept"}});
  ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.claude.json", 0700));
  auto unreadable = agent::SyncMCPClaudeToCodex();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("read ~/.claude.json: ")) << unreadable.error().message;
  platform::fsx::RemoveAll(home_ + "/.claude.json");

  claudeJSON(R"({"mcpServers": {"gh": {"headers": {"Authorization": "Bearer ghp_LEAK"}}, oops ghp_LEAK2}})");
  auto broken = agent::SyncMCPClaudeToCodex();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("parse ~/.claude.json: "));
  EXPECT_FALSE(Contains(broken.error().message, "LEAK"));

  claudeJSON(R"({"mcpServers": {"gh": {"headers": {"Authorization": 42}, "url": "ghp_LEAK3"}}})");
  auto typed = agent::SyncMCPClaudeToCodex();
  ASSERT_FALSE(typed);
  EXPECT_FALSE(Contains(typed.error().message, "LEAK"));
  EXPECT_FALSE(testenv::Exists(home_ + "/.codex/config.toml"));
  EXPECT_EQ(bearers(), std::vector<std::string>{"ZORC_MCP_BEARER_OLD=kept"});
}

// A developer who never ran Claude Code has no ~/.claude.json: that declares
// no server, like a file without "mcpServers", and is no failure. What an
// earlier mirroring wrote goes; the developer's own settings stay.
TEST_F(McpSync, NoClaudeFileMirrorsNoServerWithoutFailing) {
  // A first full sync fills both targets and the table, so the later run has mirrored entries to
  // take away.
  claudeJSON(kClaudeJSON);
  testenv::WriteFile(home_ + "/.codex/config.toml", "model = \"o3\"\n", 0600);
  testenv::WriteFile(home_ + "/.config/opencode/opencode.json", R"({"mcp": {"mine": {"type": "local"}}})", 0600);
  ASSERT_TRUE(agent::SyncMCPClaudeToCodex());
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  ASSERT_FALSE(bearers().empty());

  ASSERT_EQ(::unlink((home_ + "/.claude.json").c_str()), 0);
  auto codex = agent::SyncMCPClaudeToCodex();
  ASSERT_TRUE(codex) << codex.error().message;
  auto openCode = agent::SyncMCPClaudeToOpenCode();
  ASSERT_TRUE(openCode) << openCode.error().message;

  // The section shrinks to its header, the user's line stays, and the side file becomes an empty
  // list, leaving only the user's "mine" in opencode.json.
  EXPECT_EQ(testenv::ReadFile(home_ + "/.codex/config.toml"),
            "model = \"o3\"\n\n# === korvel-code:mcp-sync ===\n# Auto-generated from ~/.claude.json by korvel-code "
            "launcher.\n# Edit ~/.claude.json then re-run the launcher to refresh.\n\n"
            "# === korvel-code:mcp-sync-end ===\n\n");
  EXPECT_TRUE(bearers().empty());
  auto mirrored = platform::json::Parse(testenv::ReadFile(home_ + "/.config/opencode/opencode.json"));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ((*mirrored)["mcp"].size(), 1u) << mirrored->dump();
  EXPECT_TRUE((*mirrored)["mcp"].contains("mine"));
  EXPECT_EQ(testenv::ReadFile(home_ + "/.config/opencode/.korvel-mcp-managed.json"), "[]\n");
  EXPECT_FALSE(testenv::Exists(home_ + "/.claude.json"));
}

// Settings kept in a dotfiles folder: the home folder's links are the user's own.
TEST_F(McpSync, SettingsLinkedToTheUsersOwnFilesAreFollowed) {
  // Both targets are symlinks into a folder the user owns; the sync writes through them, leaving
  // the links in place and the merged content in the linked files.
  claudeJSON(kClaudeJSON);
  const std::string codex = box_.path("dotfiles/config.toml");
  const std::string openCode = box_.path("dotfiles/opencode.json");
  testenv::WriteFile(codex, "model = \"o3\"\n");
  testenv::WriteFile(openCode, R"({"theme": "dark"})");
  ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.codex", 0700));
  ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.config/opencode", 0700));
  ASSERT_EQ(::symlink(codex.c_str(), (home_ + "/.codex/config.toml").c_str()), 0);
  ASSERT_EQ(::symlink(openCode.c_str(), (home_ + "/.config/opencode/opencode.json").c_str()), 0);

  auto c = agent::SyncMCPClaudeToCodex();
  ASSERT_TRUE(c) << c.error().message;
  auto o = agent::SyncMCPClaudeToOpenCode();
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_TRUE(platform::fsx::IsSymlink(home_ + "/.codex/config.toml"));
  EXPECT_TRUE(platform::text::StartsWith(testenv::ReadFile(codex), "model = \"o3\"\n\n# === korvel-code:mcp-sync ==="));
  EXPECT_TRUE(platform::fsx::IsSymlink(home_ + "/.config/opencode/opencode.json"));
  EXPECT_TRUE(Contains(testenv::ReadFile(openCode), "\"theme\": \"dark\""));
  EXPECT_TRUE(Contains(testenv::ReadFile(openCode), "\"github\": {"));
  EXPECT_FALSE(bearers().empty());
}

TEST_F(McpSync, SettingsLinkedToAnotherUsersFileAreRefused) {
  // Changing a file's owner to another uid needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
  claudeJSON(kClaudeJSON);
  const std::string outside = box_.path("theirs/config.toml");
  testenv::WriteFile(outside, "model = \"o3\"\n");
  ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.codex", 0700));
  ASSERT_EQ(::symlink(outside.c_str(), (home_ + "/.codex/config.toml").c_str()), 0);
  auto c = agent::SyncMCPClaudeToCodex();
  // The refusal leaves the linked file untouched and records no bearer, so the table is only
  // filled after a successful write.
  ASSERT_FALSE(c);
  EXPECT_TRUE(Contains(c.error().message, "refusing to write")) << c.error().message;
  EXPECT_EQ(testenv::ReadFile(outside), "model = \"o3\"\n");
  EXPECT_TRUE(bearers().empty());
}

class OpenCodeSync : public McpSync {
 protected:
  std::string dir() { return home_ + "/.config/opencode"; }
  std::string config() { return dir() + "/opencode.json"; }
  std::string side() { return dir() + "/.korvel-mcp-managed.json"; }
};

// "retired" is listed in the side file, so it is removed; "github" is a source name, so its stale
// value is replaced; "mine" is foreign and stays. The side file is rewritten as the sorted list of
// all five source names, and the mode tightens to 0600.
TEST_F(OpenCodeSync, KeepsForeignEntriesReplacesOursAndStaysStable) {
  claudeJSON(kClaudeJSON);
  testenv::WriteFile(config(), R"({
  "theme": "dark",
  "permission": "ask",
  "mcp": {
    "mine": {"type": "local", "command": ["my-server"]},
    "retired": {"type": "remote", "url": "https://gone.example.dev"},
    "github": {"type": "remote", "url": "https://stale.example.dev"}
  }
})",
                     0644);
  testenv::WriteFile(side(), "[\"retired\"]\n");
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  std::string first = testenv::ReadFile(config());
  agenttest::ExpectGolden("opencode.json", first);
  EXPECT_EQ(testenv::ReadFile(side()),
            "[\n  \"bare\",\n  \"docs search\",\n  \"empty-http\",\n  \"github\",\n  \"local_fs\"\n]\n");
  EXPECT_EQ(modeOf(config()), 0600u);
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  EXPECT_EQ(testenv::ReadFile(config()), first);
}

// "a" was ours and goes, "b" is foreign and stays, and "zz" is in the side file but absent, so it
// is skipped; the output also gains a permission.skill entry allowing "*", and keys come out
// sorted.
TEST_F(OpenCodeSync, NoServersEmptiesOurEntriesOnly) {
  claudeJSON(R"({"other": 1})");
  testenv::WriteFile(config(), R"({"$schema": "custom", "mcp": {"a": {"enabled": true}, "b": {"enabled": false}}})");
  testenv::WriteFile(side(), R"(["a", "zz"])");
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  EXPECT_EQ(testenv::ReadFile(config()),
            "{\n  \"$schema\": \"custom\",\n  \"mcp\": {\n    \"b\": {\n      \"enabled\": false\n    }\n  },\n"
            "  \"permission\": {\n    \"skill\": {\n      \"*\": \"allow\"\n    }\n  }\n}\n");
  EXPECT_EQ(testenv::ReadFile(side()), "[]\n");
}

TEST_F(OpenCodeSync, NewFilesArePrivate) {
  // A fresh folder is created at 0700, both files at 0600, and the side file lists the one source
  // name.
  claudeJSON(R"({"mcpServers": {"x": {"url": "https://x.example.dev"}}})");
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(config()), 0600u);
  EXPECT_EQ(modeOf(side()), 0600u);
  EXPECT_EQ(testenv::ReadFile(side()), "[\n  \"x\"\n]\n");
}

// Unparseable JSON and a top-level array are both rejected; the broken file is left as it was and
// no side file is created.
TEST_F(OpenCodeSync, BrokenConfigIsReportedAndNothingIsWritten) {
  claudeJSON(kClaudeJSON);
  testenv::WriteFile(config(), "{ not json");
  auto r = agent::SyncMCPClaudeToOpenCode();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("parse opencode.json: "));
  EXPECT_EQ(testenv::ReadFile(config()), "{ not json");
  EXPECT_FALSE(testenv::Exists(side()));

  testenv::WriteFile(config(), "[1, 2]");
  EXPECT_FALSE(agent::SyncMCPClaudeToOpenCode());
}

// What the mirroring reads is refused before it can take the session loop's
// memory or block it: nesting past the limit, a FIFO, a link to a device.
TEST_F(OpenCodeSync, DeepOrPlantedFilesAreRefusedAndNothingIsWritten) {
  // The 5000-deep array is built to pass the nesting the reader accepts.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    std::string_view name;
    std::function<void()> plant;
    std::string_view error;  // the start of both mirrorings' error, or of OpenCode's only
    bool codexToo;
  };
  const std::vector<Case> cases = {
      {"deeply nested opencode.json", [&] { testenv::WriteFile(config(), "{\"theme\": " + deep + "}"); },
       "parse opencode.json: ", false},
      {"deeply nested ~/.claude.json", [&] { claudeJSON("{\"projects\": " + deep + ", \"mcpServers\": {}}"); },
       "parse ~/.claude.json: ", true},
      {"opencode.json is a FIFO",
       [this] {
         ASSERT_TRUE(platform::fsx::MkdirAll(dir(), 0700));
         ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
       },
       "read opencode.json: ", false},
      {"opencode.json links to /dev/zero",
       [this] {
         ASSERT_TRUE(platform::fsx::MkdirAll(dir(), 0700));
         ASSERT_EQ(::symlink("/dev/zero", config().c_str()), 0);
       },
       "read opencode.json: ", false},
      {"~/.claude.json is a FIFO",
       [this] {
         ::unlink((home_ + "/.claude.json").c_str());
         ASSERT_EQ(::mkfifo((home_ + "/.claude.json").c_str(), 0600), 0);
       },
       "read ~/.claude.json: ", true},
  };
  // Each case gets its own sandbox and home, so a FIFO or link planted by one case cannot affect
  // the next; ~/.claude.json is written before plant, which is why its FIFO case unlinks it first.
  // Only cases that break ~/.claude.json also run the TOML sync, as that sync does not read
  // opencode.json.
  for (const auto& c : cases) {
    testenv::Sandbox box;
    home_ = box.home();
    claudeJSON(kClaudeJSON);
    c.plant();
    auto o = agent::SyncMCPClaudeToOpenCode();
    ASSERT_FALSE(o) << c.name;
    EXPECT_TRUE(o.error().message.starts_with(c.error)) << c.name << ": " << o.error().message;
    EXPECT_FALSE(testenv::Exists(side())) << c.name;
    if (c.codexToo) {
      auto x = agent::SyncMCPClaudeToCodex();
      ASSERT_FALSE(x) << c.name;
      EXPECT_TRUE(x.error().message.starts_with(c.error)) << c.name << ": " << x.error().message;
      EXPECT_FALSE(testenv::Exists(home_ + "/.codex/config.toml")) << c.name;
    }
  }
  {
    // An existing Codex file that cannot be read is the developer's, not empty.
    testenv::Sandbox box;
    // A FIFO at config.toml gives a read error, and the sync does not replace it with a regular
    // file.
    home_ = box.home();
    claudeJSON(kClaudeJSON);
    ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.codex", 0700));
    ASSERT_EQ(::mkfifo((home_ + "/.codex/config.toml").c_str(), 0600), 0);
    auto x = agent::SyncMCPClaudeToCodex();
    ASSERT_FALSE(x);
    EXPECT_TRUE(x.error().message.starts_with("read ~/.codex/config.toml: ")) << x.error().message;
    EXPECT_FALSE(platform::fsx::IsRegularFile(home_ + "/.codex/config.toml"));
  }
}

// A "null" config and an unparseable side file both count as empty, so the sync succeeds, and the
// command string is written as a one-element array.
TEST_F(OpenCodeSync, NullConfigAndBrokenSideFileCountAsEmpty) {
  claudeJSON(R"({"mcpServers": {"x": {"command": "run-x"}}})");
  testenv::WriteFile(config(), "null");
  testenv::WriteFile(side(), "{oops");
  ASSERT_TRUE(agent::SyncMCPClaudeToOpenCode());
  EXPECT_TRUE(Contains(testenv::ReadFile(config()), "\"x\": {\n      \"command\": [\n        \"run-x\"\n      ],"));
}

}  // namespace
