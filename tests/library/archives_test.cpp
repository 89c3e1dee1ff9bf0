/*
 * Exercises the transcript-archive reader against files written into the sandbox's archives
 * folder: decoding a message's content, finding the first user message with its time and UTC
 * offset, the per-line size cap, and the listing that filters names and file types and orders
 * sessions newest first. Small helpers build user lines in the transcript's JSON shape, parse RFC
 * 3339 stamps into time points and set a file's modification time. Each fixture test owns a
 * testenv::Sandbox, and the paths from library::ArchivesDir are expected to fall under it, so it
 * must stay alive for the whole test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "library/library.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "support/testenv.h"

namespace {

using platform::json::Json;

// contentJson is inserted raw, so it must already be valid JSON: a quoted string or an array of
// blocks. The doubled braces are fmt escapes for literal braces.
std::string userLine(const std::string& stamp, const std::string& contentJson) {
  return fmt::format(R"({{"type":"user","timestamp":"{}","message":{{"role":"user","content":{}}}}})", stamp,
                     contentJson);
}

// A stamp that does not parse records a non-fatal failure and still returns the
// default-constructed time point, so the test keeps running and the bad stamp is named in the
// report.
platform::TimePoint at(const std::string& stamp) {
  platform::TimePoint t;
  EXPECT_TRUE(platform::ParseRFC3339(stamp, t)) << stamp;
  return t;
}

void setMtime(const std::string& path, const std::string& stamp) {
  auto ns = platform::UnixNanos(at(stamp));
  // utimensat takes the access time first and the modification time second. Both are set to the
  // same instant, split into whole seconds and leftover nanoseconds, e.g. 1700000000123456789 ns
  // gives {1700000000, 123456789}.
  struct timespec ts[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// Only a top-level string or an array of text blocks yields text. Each part is trimmed, empty
// parts are dropped and the rest are joined by one space. Blocks of another type, such as image,
// are skipped. A bare string element, a non-string text or type, a lone object or a non-array,
// non-string value empties the whole result.
TEST(DecodeContent, StringsAndTextBlocksOnly) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"("  installe le skill pdf  ")", "installe le skill pdf"},
      {R"([{"type":"text","text":"un"},{"type":"image","source":{}},{"type":"text","text":"deux"}])", "un deux"},
      {R"([{"type":"text","text":""},{"type":"text","text":" trois "}])", "trois"},
      {R"([{"type":"tool_result","content":"x"}])", ""},
      {R"([{"type":"text","text":"a"},"loose string"])", ""},
      {R"([{"type":"text","text":5}])", ""},
      {R"([{"type":7,"text":"a"}])", ""},
      {"null", ""},
      {"42", ""},
      {R"({"type":"text","text":"a"})", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    auto j = platform::json::Parse(c.json);
    // Each case must parse first, so a failure here points at the table's JSON rather than at
    // decodeContent.
    ASSERT_TRUE(j) << c.json;
    EXPECT_EQ(library::decodeContent(*j), c.want) << c.json;
  }
}

// write places a file in the archives folder and returns its full path. list fails the test with
// the library's error message and returns an empty vector, so later size checks report cleanly.
class Archives : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    std::string p = library::ArchivesDir() + "/" + name;
    testenv::WriteFile(p, content);
    return p;
  }
  std::vector<library::ArchibaldSession> list() {
    auto l = library::ListArchibaldSessions();
    EXPECT_TRUE(l) << l.error().message;
    return l ? *l : std::vector<library::ArchibaldSession>{};
  }
  testenv::Sandbox box_;
};

// Each line before the +02:00 one breaks one requirement: it is blank, has another type, is not
// JSON, has the assistant role, has a numeric timestamp, has a non-object message, or has content
// with no text. The 11:00 line comes after the match and must not win. The offset 7200 is +02:00
// in seconds (2 × 3600).
TEST_F(Archives, FirstUserMessageSkipsWhatIsNotOne) {
  std::string p =
      write("t.jsonl",
            "\n"
            R"({"type":"summary","summary":"x"})"
            "\n"
            "not json\n"
            R"({"type":"user","timestamp":"2026-03-05T09:00:00Z","message":{"role":"assistant","content":"no"}})"
            "\n"
            R"({"type":"user","timestamp":5,"message":{"role":"user","content":"bad stamp type"}})"
            "\n"
            R"({"type":"user","message":"not an object"})"
            "\n" +
                userLine("2026-03-05T09:30:00Z", R"([{"type":"tool_result","content":"r"}])") + "\n" +
                userLine("2026-03-05T10:11:12.123+02:00", R"("  ajoute le MCP github  ")") + "\n" +
                userLine("2026-03-05T11:00:00Z", R"("later")") + "\n");
  auto m = library::firstUserMessage(p);
  ASSERT_TRUE(m.found);
  EXPECT_EQ(m.text, "ajoute le MCP github");
  ASSERT_TRUE(m.time);
  EXPECT_EQ(*m.time, at("2026-03-05T10:11:12.123+02:00"));
  EXPECT_EQ(m.offset, 7200);
}

TEST_F(Archives, TimeStampsThatDoNotParseKeepTheText) {
  for (const char* stamp : {"yesterday", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    // Whichever stamp is given, m.time stays empty while found and text are still set, so a time
    // that cannot be used never hides the message.
    auto m = library::firstUserMessage(write("t.jsonl", userLine(stamp, R"("salut")")));
    EXPECT_TRUE(m.found) << stamp;
    EXPECT_EQ(m.text, "salut");
    EXPECT_FALSE(m.time) << stamp;
  }
  // A last line without a final line break is still read.
  auto m = library::firstUserMessage(write("t.jsonl", R"({"type":"user","message":{"role":"user","content":"fin"}})"));
  EXPECT_EQ(m.text, "fin");
}

TEST_F(Archives, LinesAreReadUpToEightMebibytes) {
  const std::string filler = R"({"type":"assistant","pad":")";
  // padded(n) builds a line of exactly n bytes: the filler prefix, then x characters, then the
  // two-byte closing quote and brace. That is why n - filler.size() - 2 x's are added.
  auto padded = [&](size_t total) { return filler + std::string(total - filler.size() - 2, 'x') + "\"}"; };
  std::string user = userLine("2026-03-05T10:00:00Z", R"("après la ligne longue")");

  // At exactly the cap the long line is skipped and the user line after it is still found. One
  // byte more stops the read, so nothing is found.
  auto atCap = library::firstUserMessage(write("a.jsonl", padded(library::kMaxLineBytes) + "\n" + user + "\n"));
  EXPECT_TRUE(atCap.found);
  auto over = library::firstUserMessage(write("b.jsonl", padded(library::kMaxLineBytes + 1) + "\n" + user + "\n"));
  EXPECT_FALSE(over.found);
}

// Only regular files named *.jsonl whose stem passes ValidSessionID are listed. The .txt file, the
// directory, the fifo, the option-like or spaced names and the empty stem are all left out. b
// precedes a because its first message is later. SizeBytes is the line plus its newline, and
// StartedOffset is 0 for a Z stamp.
TEST_F(Archives, ListsTranscriptsOnlyNewestFirst) {
  write("a.jsonl", userLine("2026-03-05T10:00:00Z", R"("premier")") + "\n");
  write("b.jsonl", userLine("2026-03-06T10:00:00Z", R"("second")") + "\n");
  write("notes.txt", userLine("2026-03-07T10:00:00Z", R"("x")") + "\n");
  ASSERT_TRUE(platform::fsx::MkdirAll(library::ArchivesDir() + "/x.jsonl", 0755));
  // Names the agent CLI could take for an option, or that are no plain token.
  write("-p.jsonl", userLine("2026-03-08T10:00:00Z", R"("x")") + "\n");
  write("--resume.jsonl", userLine("2026-03-08T10:00:00Z", R"("x")") + "\n");
  write("a b.jsonl", userLine("2026-03-08T10:00:00Z", R"("x")") + "\n");
  write(".jsonl", userLine("2026-03-08T10:00:00Z", R"("x")") + "\n");
  // A pipe would block whoever opens it.
  ASSERT_EQ(::mkfifo((library::ArchivesDir() + "/fifo.jsonl").c_str(), 0644), 0);

  auto l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].ID, "b");
  EXPECT_EQ(l[0].FirstMsg, "second");
  EXPECT_EQ(l[0].Path, library::ArchivesDir() + "/b.jsonl");
  EXPECT_EQ(l[0].StartedOffset, 0);
  EXPECT_EQ(l[1].ID, "a");
  EXPECT_EQ(l[1].SizeBytes, static_cast<int64_t>(userLine("2026-03-05T10:00:00Z", R"("premier")").size() + 1));
}

TEST_F(Archives, ALinkIsFollowedToAPlainFileOnly) {
  const std::string dir = library::ArchivesDir();
  std::string kept = write("kept.txt", userLine("2026-03-05T10:00:00Z", R"("par un lien")") + "\n");
  // A link to a regular file counts even though its target is not named .jsonl. The ID comes from
  // the link's own name.
  ASSERT_EQ(::symlink(kept.c_str(), (dir + "/linked.jsonl").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
  // Links to a fifo or to a missing path are dropped, so only one entry remains.
  ASSERT_EQ(::symlink((dir + "/pipe").c_str(), (dir + "/piped.jsonl").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), (dir + "/dangling.jsonl").c_str()), 0);

  auto l = list();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].ID, "linked");
  EXPECT_EQ(l[0].FirstMsg, "par un lien");
}

TEST_F(Archives, TwelveConversationsByStartIncludingUnreadableOnes) {
  // Eleven with a first message at 10:00 + i hours, one without any user line,
  // dated by its modification time between the 6th and the 7th.
  for (int i = 0; i < 11; ++i)
    write(fmt::format("{:08x}-aaaa-bbbb.jsonl", i * 7919),
          userLine(fmt::format("2026-03-05T{:02}:00:00Z", 10 + i), fmt::format(R"("question {}")", i)) + "\n");
  std::string silent = write("silent.jsonl", R"({"type":"assistant"})"
                                             "\n");
  // With no user line, the silent file's start is its modification time, 15:30. In newest-first
  // order that puts it after the i = 6 message at 16:00 and before the i = 5 message at 15:00,
  // which is index 5.
  setMtime(silent, "2026-03-05T15:30:00Z");

  auto l = list();
  ASSERT_EQ(l.size(), 12u);
  std::vector<std::string> firsts;
  for (const auto& s : l) firsts.push_back(s.FirstMsg);
  EXPECT_EQ(firsts, (std::vector<std::string>{"question 10", "question 9", "question 8", "question 7", "question 6", "",
                                              "question 5", "question 4", "question 3", "question 2", "question 1",
                                              "question 0"}));
  EXPECT_EQ(l[5].ID, "silent");
  EXPECT_EQ(l[5].StartedAt, at("2026-03-05T15:30:00Z"));
  EXPECT_FALSE(l[5].StartedOffset);  // a file time: shown in local time
}

TEST_F(Archives, MissingFolderIsEmptyUnreadableOneAndNoHomeAreErrors) {
  // A folder that does not exist lists as empty rather than failing.
  EXPECT_TRUE(list().empty());

  ASSERT_TRUE(platform::fsx::MkdirAll(library::ArchivesDir(), 0755));
  ASSERT_EQ(::chmod(library::ArchivesDir().c_str(), 0), 0);
  // With mode 0 the folder cannot be read. The check is limited to non-root users because root
  // passes permission bits.
  auto unreadable = library::ListArchibaldSessions();
  ::chmod(library::ArchivesDir().c_str(), 0755);
  if (::geteuid() != 0) {
    EXPECT_FALSE(unreadable);
  }

  // With an empty HOME there is no folder to resolve, and the listing reports an error instead of
  // an empty list.
  box_.env().Set("HOME", "");
  EXPECT_FALSE(library::ListArchibaldSessions());
}

// The accepted IDs use letters, digits, hyphens and underscores. An empty ID, a leading hyphen, a
// space, a slash, dots, a non-ASCII letter, a semicolon and a newline are refused, which matches
// the listing test's exclusions.
TEST(ValidSessionID, PlainTokensThatCannotReadAsOptions) {
  for (const char* ok : {"a", "0b1c2d3e-4f56-7890-abcd-ef0123456789", "x_y", "Z-9"})
    EXPECT_TRUE(library::ValidSessionID(ok)) << ok;
  for (const char* bad : {"", "-p", "--resume", "a b", "a/b", "..", "é", "a;b", "a\n"})
    EXPECT_FALSE(library::ValidSessionID(bad)) << bad;
}

}  // namespace
