#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace text = platform::text;

TEST(Text, QuoteEscapesLikeAGoLiteral) {
  EXPECT_EQ(platform::Quote("a.b:c"), "\"a.b:c\"");
  EXPECT_EQ(platform::Quote("say \"hi\"\\\n\t"), "\"say \\\"hi\\\"\\\\\\n\\t\"");
  EXPECT_EQ(platform::Quote("\x1b[2J"), "\"\\x1b[2J\"");
  EXPECT_EQ(platform::Quote("é🦤"), "\"é🦤\"");
  EXPECT_EQ(platform::Quote("\xff"), "\"\\xff\"");
}

TEST(Text, Utf8Handling) {
  EXPECT_EQ(text::RuneCount("éàü"), 3u);
  EXPECT_EQ(text::TakeRunes("éàü", 2), "éà");
  EXPECT_EQ(text::PadRight("é", 3), "é  ");
  EXPECT_EQ(text::SanitizeUtf8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_FALSE(text::IsValidUtf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(text::IsValidUtf8("\xed\xa0\x80"));  // surrogate
}

TEST(Text, TrimSplitFields) {
  EXPECT_EQ(text::Trim(" \t\u00a0x y\n "), "x y");
  EXPECT_EQ(text::Fields("  10.0.0.1  5555 22 "), (std::vector<std::string>{"10.0.0.1", "5555", "22"}));
  EXPECT_EQ(text::SplitN("a\tb\tc\td", "\t", 3), (std::vector<std::string>{"a", "b", "c\td"}));
  EXPECT_EQ(text::Split("", ","), std::vector<std::string>{""});
}
