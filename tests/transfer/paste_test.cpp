#include "transfer/paste.h"

#include <gtest/gtest.h>

namespace {

using transfer::PasteDecoder;

// The outcome of a body fed in pieces of `step` bytes.
std::string decode(const std::string& body, size_t step) {
  PasteDecoder d;
  for (size_t at = 0; at < body.size(); at += step) d.Feed(std::string_view(body).substr(at, step));
  switch (d.Finish()) {
    case PasteDecoder::State::Done:
      return "id=" + d.terminalID() + " text=" + (d.textTooLarge() ? "<too large>" : d.text());
    case PasteDecoder::State::Invalid: return "invalid";
    default: return "more";
  }
}

TEST(PasteDecoder, FlatObjectsOfStringsOnly) {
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
      // Nothing nested, whatever key it is under.
      {R"({"extra":{"a":"b"},"text":"x"})", "invalid"},
      {R"({"extra":["a"],"text":"x"})", "invalid"},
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
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{5}, std::max<size_t>(c.body.size(), 1)}) {
      EXPECT_EQ(decode(c.body, step), c.want) << c.body.substr(0, 60) << " in pieces of " << step;
    }
  }
}

TEST(PasteDecoder, KeepsNoMoreThanTheText) {
  const std::string max(PasteDecoder::kTextMax, 'x');
  EXPECT_EQ(decode(R"({"text":")" + max + R"("})", 4096), "id= text=" + max);
  EXPECT_EQ(decode(R"({"text":")" + max + R"(y"})", 4096), "id= text=<too large>");
  // Escapes count by what they decode to.
  std::string escaped;
  for (size_t i = 0; i < PasteDecoder::kTextMax; ++i) escaped += "\\u0041";
  EXPECT_EQ(decode(R"({"text":")" + escaped + R"("})", 4096), "id= text=" + std::string(PasteDecoder::kTextMax, 'A'));

  // A long value under another key, or a long key, is read through but not kept.
  PasteDecoder d;
  d.Feed(R"({"other":")");
  d.Feed(std::string(400 << 10, 'o'));
  d.Feed("\",\"" + std::string(400 << 10, 'k') + "\":\"v\",\"text\":\"t\"}");
  ASSERT_EQ(d.Finish(), PasteDecoder::State::Done);
  EXPECT_EQ(d.text(), "t");
  EXPECT_LE(d.text().capacity() + d.terminalID().capacity(), 1024u);

  // A text too large is dropped as soon as it is.
  PasteDecoder big;
  big.Feed(R"({"text":")");
  big.Feed(std::string(PasteDecoder::kTextMax + 1, 'x'));
  EXPECT_TRUE(big.textTooLarge());
  EXPECT_LT(big.text().capacity(), 1024u);
}

}  // namespace
