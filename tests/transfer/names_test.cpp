/*
 * Checks the transfer helpers that clean file names and paths, read numeric settings, format
 * stamps, escape queries and JSON, parse Range headers and HTTP dates, and pick content types.
 * Each test is a table of inputs with the exact output expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "transfer/transfer.h"

namespace {

using namespace std::chrono;

TEST(TransferNames, ComponentCleaning) {
  const std::string letters120(120, 'a');
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Rapport final (draft).pdf", "Rapport-final-draft-.pdf"},
      {"a - b", "a---b"},
      {"...", "file"},
      {"", "file"},
      {"  .hidden", "hidden"},
      {"été 24.txt", "t-24.txt"},
      {"bad\xff\xfe.txt", "bad-.txt"},
      {"x\t\n", "x"},
      {letters120 + ".pdf", std::string(92, 'a') + ".pdf"},
      {letters120 + "." + std::string(20, 'b'), std::string(96, 'a')},
      {std::string(90, 'a') + "-.-.-" + std::string(11, 'b') + ".txt", std::string(90, 'a') + ".txt"},
  };
  // Each run of other characters, invalid bytes included, becomes one hyphen, while a literal
  // hyphen stays. Past 96 bytes the stem is cut and the extension kept. For example, 90 a, -.-.-,
  // 11 b and .txt make 110 bytes; the stem is cut to 90 a and -. and its trailing marks are
  // trimmed, giving 90 a and .txt.
  for (const auto& c : cases) {
    std::string got = transfer::sanitizeComponent(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_LE(got.size(), 96u);
  }
}

TEST(TransferNames, RelativePathCleaning) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"../etc/passwd", ""},
      {"/abs/x.txt", "abs/x.txt"},
      {"dir\\sub\\x.txt", "dir/sub/x.txt"},
      {"a/./b/../c.txt", "a/c.txt"},
      {"a/../..", ""},
      {"///", ""},
      {".", ""},
      {"docs/a b.txt", "docs/a-b.txt"},
      {"x/.../y", "x/file/y"},
  };
  // A .. that would climb above the root empties the whole path, and a leading slash is dropped.
  // Each component is cleaned, so ... becomes file.
  for (const auto& c : cases) EXPECT_EQ(transfer::sanitizeRelPath(c.in), c.want) << c.in;
}

TEST(TransferNames, RepeatedPathsBecomeUnique) {
  struct Case {
    std::vector<std::string> in, want;
  } cases[] = {
      {{"a.txt", "a.txt", "a.txt"}, {"a.txt", "a-2.txt", "a-3.txt"}},
      {{"a.txt", "a.txt", "a-2.txt"}, {"a.txt", "a-2.txt", "a-2-2.txt"}},
      {{"d/x", "d/x", "e/x"}, {"d/x", "d/x-2", "e/x"}},
      {{"d.v/x.tar.gz", "d.v/x.tar.gz"}, {"d.v/x.tar.gz", "d.v/x.tar-2.gz"}},
  };
  // Duplicates get -2, -3 before the last extension of the last component. A name made this way
  // that collides with a later input pushes that input to a suffix of its own, so a-2.txt becomes
  // a-2-2.txt.
  for (auto& c : cases) {
    auto got = c.in;
    transfer::dedupeRelPaths(got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(TransferNames, DownloadNameCheck) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"", false},  {"a/b", false},         {"a\\b", false},   {"a\tb", false}, {std::string("a\x7f"), false},
      {"..", true}, {"report 1.pdf", true}, {"été.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::validDownloadName(c.name), c.ok) << c.name;
}

TEST(TransferNames, SettingsParsing) {
  struct Case {
    std::string value;
    int64_t bytes;
  } limits[] = {
      {"0", 512ll << 20},
      {"-5", 512ll << 20},
      {"abc", 512ll << 20},
      {" 5", 512ll << 20},
      {"", 512ll << 20},
      {"+5", 5ll << 20},
      {"1", 1ll << 20},
      {"99999999999999999999", 512ll << 20},
      {"9223372036854775807", INT64_MAX},
  };
  // The value counts mebibytes, so +5 gives 5 << 20 bytes. Zero, negatives, a leading space,
  // non-numbers and values past the int64 range fall back to 512 MiB. INT64_MAX saturates instead
  // of overflowing.
  for (const auto& c : limits) EXPECT_EQ(transfer::uploadLimitFromSetting(c.value), c.bytes) << c.value;

  // Ages count days, and an unreadable or zero value falls back to 14 days.
  EXPECT_EQ(transfer::maxAgeFromSetting("1"), hours(24));
  EXPECT_EQ(transfer::maxAgeFromSetting("x"), hours(24 * 14));
  EXPECT_EQ(transfer::maxAgeFromSetting("0"), hours(24 * 14));
  // A huge age keeps every file: the cut-off can never move into the future.
  auto huge = transfer::maxAgeFromSetting("9223372036854775807");
  EXPECT_GT(huge, hours(24 * 365 * 1000));
  EXPECT_LT(duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - huge.count(), 0);
}

TEST(TransferNames, StampIsUtcToTheSecond) {
  auto t = sys_days{year{2026} / 6 / 15} + hours(14) + minutes(30) + seconds(22) + milliseconds(987);
  // The 987 ms in the input do not reach the nine-digit last field, which stays zero.
  EXPECT_EQ(transfer::formatStamp(time_point_cast<system_clock::duration>(t)), "20260615-143022-000000000");
}

TEST(TransferNames, QueryEscapeAndJson) {
  // Each byte of a non-ASCII character is percent-encoded in uppercase hex.
  EXPECT_EQ(transfer::queryEscape("a b/é~x-_."), "a+b%2F%C3%A9~x-_.");
  platform::json::Json v = platform::json::Json::object();
  v["name"] = std::string("<a>&b\xff");
  v["n"] = 3;
  // The JSON text escapes <, > and &, and replaces an invalid byte rather than copying it. Keys
  // keep their insertion order, and the text ends with a newline.
  EXPECT_EQ(transfer::jsonText(v), "{\"name\":\"\\u003ca\\u003e\\u0026b\xEF\xBF\xBD\",\"n\":3}\n");
}

TEST(TransferNames, ByteRanges) {
  struct Case {
    std::string header;
    int64_t size;
    std::optional<transfer::ByteRange> want;
  } cases[] = {
      {"bytes=0-9", 100, transfer::ByteRange{0, 10}},
      {"bytes=90-", 100, transfer::ByteRange{90, 10}},
      {"bytes=-5", 100, transfer::ByteRange{95, 5}},
      {"bytes=-500", 100, transfer::ByteRange{0, 100}},
      {"bytes=50-5000", 100, transfer::ByteRange{50, 50}},
      {"bytes=100-", 100, transfer::ByteRange{100, 0}},
      {"bytes=0-1,5-6", 100, std::nullopt},
      {"bytes=9-1", 100, std::nullopt},
      {"items=0-1", 100, std::nullopt},
      {"bytes=-", 100, std::nullopt},
  };
  // Ranges are a start and a length, taken from an inclusive end, so 0-9 gives 10 bytes and a
  // suffix of -5 on 100 bytes starts at 95. Ends and suffixes past the size are clamped. A start
  // equal to the size gives an empty range, not none.
  for (const auto& c : cases) {
    auto got = transfer::parseRange(c.header, c.size);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.header;
    if (got) {
      EXPECT_EQ(std::pair(got->start, got->length), std::pair(c.want->start, c.want->length)) << c.header;
    }
  }
}

TEST(TransferNames, HttpDates) {
  EXPECT_EQ(transfer::formatHTTPDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(transfer::parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The older form with a full weekday name and a two-digit year is refused.
  EXPECT_EQ(transfer::parseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), std::nullopt);
}

TEST(TransferNames, ContentTypeByExtensionThenContent) {
  // The extension decides first and ignores case. Without one, the content is sniffed, and a
  // multibyte sequence cut off at the end of the sample still counts as text.
  EXPECT_EQ(transfer::contentType("a.PDF", ""), "application/pdf");
  EXPECT_EQ(transfer::contentType("noext", "%PDF-1.7"), "application/pdf");
  EXPECT_EQ(transfer::contentType("noext", "hello\nworld"), "text/plain; charset=utf-8");
  EXPECT_EQ(transfer::contentType("noext", std::string("\x00\x01\x02", 3)), "application/octet-stream");
  EXPECT_EQ(transfer::contentType("noext", "caf\xc3"), "text/plain; charset=utf-8");
}

}  // namespace
