// The conversation history has its own fast reader and direct writer; the
// general JSON path is the reference both must match exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "support/testenv.h"

namespace {

// Fills every string field except last_action with fixed values, so tests differ only in id, title
// and the fields they set afterwards.
config::Conversation conversation(std::string id, std::string title) {
  config::Conversation c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.user = "dev";
  c.project = "site";
  c.branch = "dev/feature";
  c.cli = "claude";
  c.tmux_session = "site-dev-feature";
  c.created_at = "2026-01-01T00:00:00Z";
  c.updated_at = "2026-01-02T00:00:00Z";
  return c;
}

// nested(2) gives "[[]]": depth arrays, each inside the last.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// For every case, the direct writer must give exactly the bytes of the general encoder.
TEST(SessionsJson, TheDirectWriterGivesTheGeneralEncodersBytes) {
  using Kept = platform::json::KeptKeys;
  struct Case {
    std::string_view name;
    config::SessionsFile file;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}});
  {
    config::SessionsFile f;
    // A default element has every field empty and must be written as an empty object by both
    // encoders.
    f.sessions.push_back({});  // every field empty: an empty object
    f.sessions.push_back({"s1", "site", "main", "dev", {}});
    f.sessions.push_back({"", "site", "", "dev", {}});
    cases.push_back({"legacy sessions", f});
  }
  {
    config::SessionsFile f;
    // These are the characters JSON must escape, plus '/', which the two encoders must treat
    // alike.
    f.conversations.push_back(conversation("a", "quote \" backslash \\ slash / tab \t line\nreturn\r"));
    // 0x7f is not a JSON control character, unlike 0x01 to 0x1f, so the two encoders must agree on
    // leaving it or escaping it.
    f.conversations.push_back(conversation("b", std::string("controls \x01\x08\x0c\x1f\x7f end")));
    f.conversations.push_back(conversation("c", "accents éèà, emoji 🦤✨, CJK 漢字"));
    // Invalid and truncated UTF-8 sequences must be repaired the same way by both writers.
    f.conversations.push_back(
        conversation("d", "escaped \t\" then bad bytes \xff\xfe, cut \xe2\x82, lone \x80, overlong \xc0\xaf"));
    // Empty id and title combined with non-default last_action and archived values.
    f.conversations.push_back(conversation("", ""));
    f.conversations.back().last_action = "resume";
    f.conversations.back().archived = true;
    cases.push_back({"conversations with escapes", f});
  }
  {
    config::SessionsFile f;
    f.project_settings.push_back({"site", {"lint", "tests \"quoted\""}, "2026", {}});
    f.project_settings.push_back({"bare", {}, "", {}});
    cases.push_back({"project settings", f});
  }
  {
    config::SessionsFile f;
    auto c = conversation("k", "kept");
    // Each kept entry holds the known key it followed ("" for the start), its own key, and its raw
    // JSON text. These entries cover a neighbour that no longer exists, raw text that is not valid
    // JSON, a key that needs escaping, and a key the record writes itself.
    c.kept = Kept{{"", "first", R"("at the start")"},
                  {"title", "note", R"({"a":[1,2,{}],"b":{},"c":[],"d":1.5,"e":"\u00e9"})"},
                  {"branch", "empty_list", "[]"},
                  {"branch", "empty_object", "{}"},
                  {"gone_neighbour", "tail", "[true,false,null]"},
                  {"cli", "broken", "{not json"},
                  {"cli", "we\"ird\nkey é", "1"},
                  {"id", "title", R"("a kept key the record writes is dropped")"}};
    f.conversations.push_back(c);
    f.project_settings.push_back({"site", {"x"}, "", Kept{{"base_skills", "extra", R"({"deep":{"deeper":[["x"]]}})"}}});
    f.sessions.push_back({"", "", "", "", Kept{{"", "only", "42"}}});
    // File-level kept keys: one at the start, one after the conversations list, and one whose
    // neighbour is not a key of the file.
    f.kept = Kept{{"", "version", "3"}, {"conversations", "between", R"({"x":"y"})"}, {"nowhere", "end", "\"z\""}};
    cases.push_back({"kept keys everywhere", f});
  }
  {
    config::SessionsFile f;
    f.kept = Kept{{"", "alone", "{}"}};
    cases.push_back({"only kept keys", f});
  }
  for (const auto& c : cases)
    EXPECT_EQ(config::EncodeSessions(c.file), config::encodeSessionsGeneral(c.file)) << c.name;
}

// Every text read through the fast reader gives what the general path gives:
// the same record, or the same error (and the file left alone).
TEST(SessionsJson, TheFastReaderMatchesTheGeneralOneOrStepsAside) {
  const std::string conv =
      R"({"id":"a","title":"T","user":"dev","project":"p","branch":"b","cli":"claude","tmux_session":"s",)"
      R"("created_at":"1","updated_at":"2"})";
  struct Case {
    std::string_view name;
    std::string text;
  };
  // Several cases have keys that repeat, values of the wrong type or nulls. The nesting cases
  // place the limit between 255 and 256 arrays below the top object, and "blank" holds a no-break
  // space (C2 A0) among ASCII whitespace.
  const std::vector<Case> cases = {
      {"plain", R"({"conversations":[)" + conv + "]}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"conversations\":[" + conv + "]}"},
      {"integer wider than 64 bits", R"({"big":123456789012345678901234567890,"conversations":[)" + conv + "]}"},
      {"scalar kept values",
       R"({"s":"\u00e9\ud83d\ude00\n\"","i":-42,"u":18446744073709551615,"z":-0,"t":true,"f":false,"n":null,)"
       R"("conversations":[{"id":"a","x":"y","title":"T","w":7}]})"},
      {"kept lists, objects and fractions",
       R"({"conversations":[{"id":"a","meta":{"k":[1,{"z":{}}]},"r":1.50,"e":1e2,"l":[]}],"o":{}})"},
      {"repeated list key", R"({"conversations":[{"id":"a"}],"conversations":[{"id":"b"}]})"},
      {"repeated settings list",
       R"({"project_settings":[{"project":"a","base_skills":["x"]}],"project_settings":[{"project":"b"}]})"},
      {"settings beside broken conversations",
       R"({"conversations":[{"id":"a","id":"b"},{"meta":[1,2]}],"project_settings":[{"project":"p",)"
       R"("base_skills":["x","y"],"extra":{"k":1}}]})"},
      {"repeated known key", R"({"conversations":[{"id":"a","x":1,"title":"t","id":"b","y":2}]})"},
      {"repeated unknown key", R"({"conversations":[{"x":1,"id":"a","x":2}]})"},
      {"escaped key", R"({"conversations":[{"i\u0064":"a","ti\u0074le":"t"}]})"},
      {"wrong types", R"({"conversations":[{"id":5,"archived":"yes","title":null}],"project_settings":[{"project":"p",)"
                      R"("base_skills":"x"},{"project":"q","base_skills":[1,"a",null,"b"],"updated_at":false}]})"},
      {"lists that are not lists", R"({"conversations":{"id":"a"},"sessions":"x","project_settings":null})"},
      {"elements that are not objects", R"({"conversations":[1,"x",null,[],{"id":"a","archived":true}]})"},
      {"null stands for an absent value",
       R"({"sessions":null,"conversations":[{"id":"a","title":null,"archived":null}],)"
       R"("project_settings":[{"project":"p","base_skills":null,"updated_at":null}]})"},
      {"null element in a list", R"({"conversations":[{"id":"a"},null]})"},
      {"number among the base skills", R"({"project_settings":[{"project":"p","base_skills":["a",2]}]})"},
      {"legacy sessions", R"({"sessions":[{},{"name":"n","project":"p","extra":[1]}]})"},
      {"bad bytes repaired", "{\"conversations\":[{\"id\":\"a\",\"title\":\"ren\xe9 \xff\"}]}"},
      {"nested to the limit", "{\"x\":" + nested(255) + "}"},
      {"nested past the limit", "{\"x\":" + nested(256) + "}"},
      {"not an object", "[" + conv + "]"},
      {"truncated", R"({"conversations":[{"id":"a")"},
      {"trailing text", R"({"conversations":[]} x)"},
      {"raw control character", "{\"conversations\":[{\"id\":\"a\x01\"}]}"},
      {"lone high surrogate", R"({"x":"\ud800"})"},
      {"lone low surrogate", R"({"x":"\udc00"})"},
      {"huge exponent", R"({"x":1e400})"},
      {"empty object", "{}"},
      {"blank", " \n\t\xC2\xA0 "},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh sandbox, so a failed case cannot leave a file for the next one.
    testenv::Sandbox sb;
    testenv::WriteFile(config::SessionsPath(), c.text);
    // The base skills' reader skips the conversations but gives the same settings.
    config::SessionsFile settingsOnly, whole;
    // Both settings lists are compared through the general encoder, so any difference in content
    // shows up as different bytes.
    settingsOnly.project_settings = config::LoadProjectSettings();
    whole.project_settings = config::LoadSessions().project_settings;
    EXPECT_EQ(config::encodeSessionsGeneral(settingsOnly), config::encodeSessionsGeneral(whole)) << c.name;
    auto fast = config::ReadSessions();
    // The general decoder is not called on blank text. The fast reader must read it as an empty
    // file.
    bool blank = c.name == "blank";
    auto general = blank ? platform::Result<config::SessionsFile>(config::SessionsFile{})
                         : config::decodeSessionsGeneral(config::SessionsPath(), c.text);
    ASSERT_EQ(fast.has_value(), general.has_value()) << c.name;
    // When reading fails, both messages must be identical. A save of new data must then also fail
    // and leave the unreadable bytes exactly as they were.
    if (!fast) {
      EXPECT_EQ(fast.error().message, general.error().message) << c.name;
      config::SessionsFile incoming;
      incoming.conversations.push_back(conversation("new", "n"));
      EXPECT_FALSE(config::SaveSessions(incoming).has_value()) << c.name;
      EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), c.text) << c.name;
      continue;
    }
    // Kept keys are also compared one by one, so a difference the encoded bytes might not show
    // still fails the case.
    EXPECT_EQ(config::encodeSessionsGeneral(*fast), config::encodeSessionsGeneral(*general)) << c.name;
    ASSERT_EQ(fast->conversations.size(), general->conversations.size()) << c.name;
    for (size_t i = 0; i < fast->conversations.size(); ++i)
      EXPECT_EQ(fast->conversations[i].kept, general->conversations[i].kept) << c.name;
    EXPECT_EQ(fast->kept, general->kept) << c.name;
  }
}

// A save reads the file once and writes the merge in the general encoder's bytes.
TEST(SessionsJson, ASaveMergesWithTheDiskAndWritesTheGeneralBytes) {
  testenv::Sandbox sb;
  testenv::WriteFile(config::SessionsPath(),
                     R"({"v":1,"conversations":[{"id":"old","title":"é","updated_at":"2026-01-01","x":"kept"}]})");
  config::SessionsFile mine;
  mine.conversations.push_back(conversation("new", "mine"));
  ASSERT_TRUE(config::SaveSessions(mine).has_value());
  ASSERT_EQ(mine.conversations.size(), 2u);
  EXPECT_EQ(mine.conversations[0].id, "old");
  EXPECT_EQ(mine.conversations[0].kept, (platform::json::KeptKeys{{"updated_at", "x", "\"kept\""}}));
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), config::encodeSessionsGeneral(mine));
}

// A touch reads the file once under its lock and stores what a save of the
// touched entry alone would: the other entries and kept keys as they were.
TEST(SessionsJson, ATouchSavesTheOneConversationOnAFreshRead) {
  testenv::Sandbox sb;
  const std::string text =
      R"({"v":1,"conversations":[{"id":"a","title":"A","updated_at":"2026-01-01T00:00:00Z","x":"kept"},)"
      R"({"id":"b","title":"B","updated_at":"2026-01-01T00:00:00Z","last_action":"new"}]})";
  testenv::WriteFile(config::SessionsPath(), text);

  auto none = config::TouchSavedConversation("missing", "resume");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), text);

  // Only b changes. a keeps its stamp and its kept key, and b's later stamp can be compared as a
  // string because RFC 3339 stamps in one format sort by time.
  auto touched = config::TouchSavedConversation("b", "resume");
  ASSERT_TRUE(touched.has_value() && touched->has_value());
  auto disk = config::ReadSessions();
  ASSERT_TRUE(disk.has_value());
  ASSERT_EQ(disk->conversations.size(), 2u);
  EXPECT_EQ(disk->conversations[0].updated_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(disk->conversations[0].kept, (platform::json::KeptKeys{{"updated_at", "x", "\"kept\""}}));
  EXPECT_EQ(disk->conversations[1].last_action, "resume");
  EXPECT_GT(disk->conversations[1].updated_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), config::encodeSessionsGeneral(**touched));

  // The screen's copy of a conversation the file lacks is saved touched.
  auto standIn = conversation("c", "C");
  // The pointer supplies the record to add when the file lacks the id. It is appended last with
  // the given action.
  auto added = config::TouchSavedConversation("c", "new", &standIn);
  ASSERT_TRUE(added.has_value() && added->has_value());
  ASSERT_EQ((*added)->conversations.size(), 3u);
  EXPECT_EQ((*added)->conversations[2].last_action, "new");

  // A file of the wrong shape is left as it is.
  const std::string wrong = R"({"conversations":[{"id":"b","title":5}]})";
  testenv::WriteFile(config::SessionsPath(), wrong);
  // A title of the wrong type makes the touch fail before writing anything.
  EXPECT_FALSE(config::TouchSavedConversation("b", "resume").has_value());
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), wrong);
}

// The base skills' reader may remember what it read, but never past a change
// of the file, even one in place that keeps its size.
TEST(SessionsJson, TheBaseSkillsFollowTheFileAsItChanges) {
  // The four contents have the same length and differ only in the skill, so a remembered copy tied
  // to size alone would return a stale list. Each read must see the current skill, and
  // LoadSessions must agree.
  testenv::Sandbox sb;
  auto settings = [](std::string_view skill) {
    return R"({"conversations":[],"project_settings":[{"project":"p","base_skills":[")" + std::string(skill) + "\"]}]}";
  };
  for (std::string_view skill : {"aaaa", "bbbb", "cccc", "dddd"}) {
    testenv::WriteFile(config::SessionsPath(), settings(skill));
    auto got = config::LoadProjectSettings();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].base_skills, std::vector<std::string>{std::string(skill)});
    ASSERT_EQ(config::LoadSessions().project_settings[0].base_skills, got[0].base_skills);
  }
}

// A touch may take the history read's copy instead of reading the file again,
// but only while the file is still that one: a change by another writer
// since, in place or by replacing it, is never lost.
TEST(SessionsJson, ATouchAfterTheHistoryReadKeepsEveryChangeSinceIt) {
  // before and after differ only in b's title and are the same length, so an in-place rewrite
  // keeps the file size.
  const std::string before =
      R"({"conversations":[{"id":"a","title":"A","updated_at":"2026-01-01T00:00:00Z","x":"kept"},)"
      R"({"id":"b","title":"B","updated_at":"2026-01-01T00:00:00Z","last_action":"new"}]})";
  const std::string after =
      R"({"conversations":[{"id":"a","title":"A","updated_at":"2026-01-01T00:00:00Z","x":"kept"},)"
      R"({"id":"b","title":"Z","updated_at":"2026-01-01T00:00:00Z","last_action":"new"}]})";
  ASSERT_EQ(before.size(), after.size());
  struct Case {
    std::string_view name;
    std::function<void()> change;
    std::string_view titleOfB;
  };
  // The cases are: no change, a rewrite of the same file to the same size, and an atomic replace
  // that puts a new file at the path.
  const std::vector<Case> cases = {
      {"unchanged", [] {}, "B"},
      {"rewritten in place, same size", [&] { testenv::WriteFile(config::SessionsPath(), after); }, "Z"},
      {"replaced", [&] { ASSERT_TRUE(platform::fsx::WriteFileAtomic(config::SessionsPath(), after, 0644)); }, "Z"},
  };
  for (const auto& c : cases) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::SessionsPath(), before);
    // Only a file that has not changed for a moment is remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The history read whose copy the touch may reuse.
    ASSERT_EQ(config::LoadSessions().conversations.size(), 2u) << c.name;
    c.change();
    auto touched = config::TouchSavedConversation("a", "resume");
    ASSERT_TRUE(touched.has_value() && touched->has_value()) << c.name;
    auto disk = config::ReadSessions();
    ASSERT_TRUE(disk.has_value()) << c.name;
    ASSERT_EQ(disk->conversations.size(), 2u) << c.name;
    EXPECT_EQ(disk->conversations[0].last_action, "resume") << c.name;
    EXPECT_EQ(disk->conversations[0].kept, (platform::json::KeptKeys{{"updated_at", "x", "\"kept\""}})) << c.name;
    // b's title must be the one from any change made after the history read, so no write by
    // another party is lost.
    EXPECT_EQ(disk->conversations[1].title, c.titleOfB) << c.name;
    EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), config::encodeSessionsGeneral(**touched)) << c.name;
  }
}
