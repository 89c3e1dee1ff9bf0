/*
 * Checks PasteDecoder, an incremental reader of a JSON request body that keeps only the top-level
 * string members text and terminal_id, and also checks removePasteMarkers. The decode helper feeds
 * a body in pieces of a given size, calls Finish, and renders the state and the two kept values.
 * The too-large and too-long flags are shown in place of those values. Most tables run each body
 * in one-byte, five-byte and whole pieces, so escapes and multibyte characters split across Feed
 * calls must decode the same.
 */
#include "transfer/paste.h"

#include <gtest/gtest.h>

namespace {

using transfer::PasteDecoder;

// The outcome of a body fed in pieces of `step` bytes.
std::string decode(const std::string& body, size_t step) {
  PasteDecoder d;
  for (size_t at = 0; at < body.size(); at += step) d.Feed(std::string_view(body).substr(at, step));
  // Finish reports Invalid for truncated input as well as for malformed input. Any state other
  // than Done or Invalid shows as more.
  switch (d.Finish()) {
    case PasteDecoder::State::Done:
      return "id=" + (d.idTooLong() ? "<too long>" : d.terminalID()) +
             " text=" + (d.textTooLarge() ? "<too large>" : d.text());
    case PasteDecoder::State::Invalid: return "invalid";
    default: return "more";
  }
}

TEST(PasteDecoder, ObjectsWhoseKeptMembersAreStrings) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"terminal_id":"abc","text":"hi"})", "id=abc text=hi"},
      {" \r\n\t{ \"text\" : \"a\" , \"terminal_id\" : \"b\" } ", "id=b text=a"},
      {R"({"text":"a\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t","terminal_id":"x"})",
       "id=x text=a\xc3\xa9\xf0\x9f\x98\x80\n\"\\/\b\f\r\t"},
      {R"({"text":"\u0000"})", std::string("id= text=\0", 10)},
      {"{\"text\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", "id= text=\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"({"te\u0078t":"escaped key"})", "id= text=escaped key"},
      {R"({"text":"first","text":"last"})", "id= text=last"},
      {R"({"text":"gone","text":null})", "id= text="},
      {R"({"n":-1.5e+3,"m":0,"e":2E-1,"b":true,"f":false,"z":null,"text":"t"})", "id= text=t"},
      {R"({} anything after the value [[[)", "id= text="},
      {"null", "id= text="},
      {std::string(448 << 10, '['), "invalid"},
      {R"(["text"])", "invalid"},
      {R"("text")", "invalid"},
      {"", "invalid"},
      {R"({"text":"unfinished")", "invalid"},
      {R"({"terminal_id":1})", "invalid"},
      {R"({"text":true})", "invalid"},
      {R"({"text":"x",})", "invalid"},
      {R"({"text" "x"})", "invalid"},
      {R"({"a":01})", "invalid"},
      {R"({"a":-})", "invalid"},
      {R"({"a":1.})", "invalid"},
      {R"({"a":nul})", "invalid"},
      {R"({"text":"\ud800"})", "invalid"},
      {R"({"text":"\ud800\u0041"})", "invalid"},
      {R"({"text":"\udc00"})", "invalid"},
      {R"({"text":"\x"})", "invalid"},
      {R"({"text":"\u12g4"})", "invalid"},
      {"{\"text\":\"a\tb\"}", "invalid"},
      {"{\"text\":\"\xc3\x28\"}", "invalid"},
      {"{\"text\":\"\xed\xa0\x80\"}", "invalid"},
      {"{\"text\":\"\xc0\xaf\"}", "invalid"},
      {"{\"text\":\"\xf4\x90\x80\x80\"}", "invalid"},
  };
  // A top-level null gives empty values, and escapes including surrogate pairs decode to UTF-8.
  // Keys are matched after unescaping, and a later duplicate wins, with null clearing the value.
  // Other members are skipped but still checked as JSON, and anything after the closing brace is
  // ignored. Unpaired surrogates, unknown escapes, raw control characters and malformed UTF-8 are
  // refused.
  for (const auto& c : cases) {
    // The max keeps the whole-body step at least 1 for the empty body.
    for (size_t step : {size_t{1}, size_t{5}, std::max<size_t>(c.body.size(), 1)}) {
      EXPECT_EQ(decode(c.body, step), c.want) << c.body.substr(0, 60) << " in pieces of " << step;
    }
  }
}

TEST(PasteDecoder, KeepsNoMoreThanTheText) {
  // Exactly kTextMax bytes are kept, and one more sets the too-large flag instead.
  const std::string max(PasteDecoder::kTextMax, 'x');
  EXPECT_EQ(decode(R"({"text":")" + max + R"("})", 4096), "id= text=" + max);
  EXPECT_EQ(decode(R"({"text":")" + max + R"(y"})", 4096), "id= text=<too large>");
  // Escapes count by what they decode to.
  std::string escaped;
  // Each six-character escape decodes to one byte, so the raw body is six times the cap and the
  // text still fits exactly.
  for (size_t i = 0; i < PasteDecoder::kTextMax; ++i) escaped += "\\u0041";
  EXPECT_EQ(decode(R"({"text":")" + escaped + R"("})", 4096), "id= text=" + std::string(PasteDecoder::kTextMax, 'A'));

  // A long value under another key, or a long key, is read through but not kept.
  PasteDecoder d;
  d.Feed(R"({"other":")");
  d.Feed(std::string(400 << 10, 'o'));
  d.Feed("\",\"" + std::string(400 << 10, 'k') + "\":\"v\",\"text\":\"t\"}");
  ASSERT_EQ(d.Finish(), PasteDecoder::State::Done);
  EXPECT_EQ(d.text(), "t");
  // The capacity bound shows that about 800 KiB of skipped value and key never went into the kept
  // strings.
  EXPECT_LE(d.text().capacity() + d.terminalID().capacity(), 1024u);

  // So is a long string deep in a value under another key.
  PasteDecoder deep;
  deep.Feed(R"({"other":[{"a":[")");
  deep.Feed(std::string(400 << 10, 'o'));
  deep.Feed(R"("]}],"text":"t"})");
  ASSERT_EQ(deep.Finish(), PasteDecoder::State::Done);
  EXPECT_EQ(deep.text(), "t");
  EXPECT_LE(deep.text().capacity() + deep.terminalID().capacity(), 1024u);

  // A text too large is dropped as soon as it is.
  PasteDecoder big;
  big.Feed(R"({"text":")");
  big.Feed(std::string(PasteDecoder::kTextMax + 1, 'x'));
  // The flag is set by Feed alone, before any Finish, and the capacity bound shows that the
  // buffered text was released then.
  EXPECT_TRUE(big.textTooLarge());
  EXPECT_LT(big.text().capacity(), 1024u);
}

TEST(PasteDecoder, AnIdPastItsCapIsRefusedWhateverFollows) {
  const std::string a62(62, 'a'), a63(63, 'a'), a64(64, 'a');
  auto body = [](const std::string& id) { return R"({"terminal_id":")" + id + R"(","text":"X"})"; };
  struct Case {
    std::string body, want;
  } cases[] = {
      {body(a64), "id=" + a64 + " text=X"},
      {body(a63 + "\\u0041"), "id=" + a63 + "A text=X"},
      {body(a63 + "b"), "id=" + a63 + "b text=X"},
      // Two, three or four bytes at once at the cap, written raw or escaped.
      {body(a64 + "\\u00e9"), "id=<too long> text=X"},
      {body(a64 + "\xc3\xa9"), "id=<too long> text=X"},
      {body(a63 + "\\u00e9"), "id=<too long> text=X"},
      {body(a63 + "\xc3\xa9"), "id=<too long> text=X"},
      {body(a62 + "\\u20ac"), "id=<too long> text=X"},
      {body(a62 + "\\ud83d\\ude00"), "id=<too long> text=X"},
      {body(a62 + "\xf0\x9f\x98\x80"), "id=<too long> text=X"},
      // What fits after the piece that did not is not taken either.
      {body(a64 + "\\u00e9b"), "id=<too long> text=X"},
      {body(a63 + "\\u00e9\\u0041"), "id=<too long> text=X"},
      {body(a64 + "\\n"), "id=<too long> text=X"},
      // A later id replaces it, as a later text does.
      {R"({"terminal_id":")" + a64 + R"(\u00e9","terminal_id":"abc"})", "id=abc text="},
      {R"({"terminal_id":")" + a64 + R"(\u00e9","terminal_id":null})", "id= text="},
  };
  // The id cap is 64 bytes, and a character is taken whole or not at all. For example, 63 a plus a
  // two-byte é make 65 bytes, so the id is too long rather than cut to 63. The request still
  // finishes Done with its text, and a later terminal_id replaces both the value and the flag.
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{5}, c.body.size()}) {
      EXPECT_EQ(decode(c.body, step), c.want) << c.body << " in pieces of " << step;
    }
  }
}

TEST(PasteDecoder, ValuesUnderOtherKeysAreSkippedWhateverTheirDepth) {
  auto nested = [](int levels) {
    return R"({"e":)" + std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']') +
           R"(,"text":"deep"})";
  };
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"terminal_id":"abc","text":"x","extra":{"a":"b"}})", "id=abc text=x"},
      {R"({"terminal_id":"abc","text":"x","extra":["a"]})", "id=abc text=x"},
      {R"({"e":[],"f":{},"g":[[],{}],"text":"t"})", "id= text=t"},
      // Keys deeper down are none of the request's.
      {R"({"x":{"text":"inner","terminal_id":"evil","l":[1,-2.5e3,true,null,{"}":"]\""},[]]},"text":"outer"})",
       "id= text=outer"},
      {R"({"text":"t","x":{"a":[1,{"b":{}}]}} and then anything)", "id= text=t"},
      // The body's own object and 63 levels in it; one more is refused.
      {nested(63), "id= text=deep"},
      {nested(64), "invalid"},
      {R"({"e":)" + std::string(448 << 10, '['), "invalid"},
      // The two kept keys take strings only.
      {R"({"text":{"a":"b"}})", "invalid"},
      {R"({"terminal_id":["abc"],"text":"x"})", "invalid"},
      {R"({"e":[1,2,],"text":"x"})", "invalid"},
      {R"({"e":[1 2],"text":"x"})", "invalid"},
      {R"({"e":{"a":"b"],"text":"x"})", "invalid"},
      {R"({"e":["a"},"text":"x"})", "invalid"},
      {R"({"e":{"a"},"text":"x"})", "invalid"},
      {R"({"e":{1:2},"text":"x"})", "invalid"},
      {R"({"e":{"a":1,},"text":"x"})", "invalid"},
      {R"({"e":[tru],"text":"x"})", "invalid"},
      {R"({"e":[)", "invalid"},
  };
  // Depth counts the body's own object, so nested(63) opens 1 + 63 = 64 levels and passes, while
  // nested(64) opens 65 and is refused. Keys in nested values are ignored even when they are named
  // text, and brackets inside strings do not count.
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{5}, c.body.size()}) {
      EXPECT_EQ(decode(c.body, step), c.want) << c.body.substr(0, 80) << " in pieces of " << step;
    }
  }
}

TEST(PasteMarkers, RemovedEvenWhereTheRemovalJoinsANewOne) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"plain text\n", "plain text\n"},
      {"a\x1b[201~\nrm -rf x\n", "a\nrm -rf x\n"},
      {"\x1b[200~inside\x1b[201~", "inside"},
      {"\x1b[20\x1b[201~1~after", "after"},
      {"\x1b[\x1b[200~201~", ""},
      {"\x1b\x1b[201~[201~x", "x"},
      {"~\x1b[201~~", "~~"},
      // Other sequences are the program's business.
      {"\x1b[202~\x1b[2001~\x1b"
       "200~[201~\x1b[A",
       "\x1b[202~\x1b[2001~\x1b"
       "200~[201~\x1b[A"},
      {"", ""},
  };
  // Removal repeats on the joined pieces. For example, ESC [20 followed by a marker and then 1~
  // forms a fresh marker, which goes too. Only the exact marker sequences are removed.
  for (const auto& c : cases) EXPECT_EQ(transfer::removePasteMarkers(c.text), c.want) << c.text;
}

}  // namespace
