/*
 * Checks that every JSON read, Parse and ParseState alike, accepts nesting up to json::kMaxDepth
 * and refuses anything deeper with a message. It also checks that ParseState repairs stray bytes
 * inside strings and explains real syntax errors.
 */
#include <gtest/gtest.h>

#include "platform/json.h"

namespace json = platform::json;

namespace {
// Builds depth copies of open followed by depth copies of close, so nested(2) is "[[]]". With open
// "{\"a\":[" and close "]}", each step adds two levels, an object and an array.
std::string nested(size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}
}  // namespace

TEST(JsonDepth, EveryReadRefusesNestingPastTheLimit) {
  struct Case {
    std::string_view name;
    std::string text;
    bool ok;
  };
  // The objects case wraps kMaxDepth two-level steps in one more object, so it is well past the
  // limit. In the string case, 100000 brackets and an escaped quote sit inside a single string and
  // must not count as depth.
  const std::vector<Case> cases = {
      {"at the limit", nested(json::kMaxDepth), true},
      {"one past", nested(json::kMaxDepth + 1), false},
      {"objects count too", "{\"a\":" + nested(json::kMaxDepth, "{\"a\":[", "]}") + "}", false},
      {"brackets inside strings do not count", "[\"" + std::string(100000, '[') + "\\\"[\"]", true},
      // The fuzz cases that crashed and ballooned the session loop.
      {"300000 levels", nested(300000), false},
      {"200000 levels", nested(200000), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Parse(c.text).has_value(), c.ok) << c.name;
    if (!c.ok) {
      // A refused text placed as a key's value sits one level deeper, so ParseState must refuse it
      // as well.
      EXPECT_FALSE(json::ParseState("{\"x\":" + c.text + "}").has_value()) << c.name;
    }
  }
  auto err = json::Parse(nested(300000));
  ASSERT_FALSE(err.has_value());
  // Refusal alone is not enough: the error has to say why.
  EXPECT_NE(err.error().message.find("nested deeper"), std::string::npos);
}

TEST(JsonState, RepairsBadBytesAndExplainsParseErrors) {
  auto repaired = json::ParseState("{\"n\": \"ren\xe9\"}");
  ASSERT_TRUE(repaired.has_value());
  // The bad byte is replaced rather than rejected, and the rest of the string is kept.
  EXPECT_EQ((*repaired)["n"], "ren\xEF\xBF\xBD");
  auto bad = json::ParseState("{\"a\": 1,}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("parse error"), std::string::npos) << bad.error().message;
}
