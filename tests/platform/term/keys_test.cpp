/*
 * Checks a decoder that turns raw terminal input bytes into key and paste messages. One table of
 * cases is decoded three ways: in a single read, one byte per read, and split into two reads at
 * every position. After the last chunk, any pending bytes are flushed the way the loop does after
 * its escape timeout, so every split must give the same names. Further tests cover waiting after
 * an escape, a paste with no end marker ended by Flush, SafeReadSize stopping reads exactly at a
 * paste's end, and KeyText.
 */
#include "platform/term/keys.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace term = platform::term;

namespace {

// Joins key names with " | ", shows a paste as "paste" plus its quoted text, and shows any other
// message as "?" so it appears in the failure text; an empty list gives "".
std::string describe(const std::vector<term::Msg>& msgs) {
  std::string out;
  for (const auto& m : msgs) {
    if (!out.empty()) out += " | ";
    if (auto* k = m.as<term::KeyMsg>())
      out += k->key;
    else if (auto* p = m.as<term::PasteMsg>())
      out += "paste " + platform::Quote(p->text);
    else
      out += "?";
  }
  return out;
}

// Feeds the chunks in order, then gives up waiting the way the loop does
// after its escape timeout.
std::string decode(const std::vector<std::string>& chunks) {
  term::KeyDecoder d;
  std::vector<term::Msg> all;
  for (const auto& c : chunks) {
    auto got = d.Feed(c);
    all.insert(all.end(), got.begin(), got.end());
  }
  // Flushing only when bytes are held is what turns a lone "\x1b" into "esc" and "\x1b[" into
  // "alt+[" in the table.
  if (d.Pending()) {
    auto got = d.Flush();
    all.insert(all.end(), got.begin(), got.end());
  }
  return describe(all);
}

// name labels a failing case, bytes is the raw input and want is the describe string expected from
// it.
struct Case {
  const char* name;
  std::string bytes;
  std::string want;
};

const std::vector<Case>& cases() {
  // Built once and shared by all three table tests. A modified key such as "\x1b[1;5A" carries
  // xterm's modifier parameter, 1 plus flag bits: 2 shift, 3 alt, 5 ctrl, 6 ctrl+shift. Cases
  // whose want is "" or a single key check that unknown sequences, mouse reports, device answers,
  // stray paste ends and invalid UTF-8 are dropped without leaking bytes as keys.
  static const std::vector<Case> table = {
      {"letter", "a", "a"},
      {"capital letters are their own key", "Q", "Q"},
      {"space bar", " ", " "},
      {"carriage return", "\r", "enter"},
      {"line feed", "\n", "enter"},
      {"tab", "\t", "tab"},
      {"delete byte", "\x7f", "backspace"},
      {"ctrl+h byte", "\x08", "backspace"},
      {"ctrl+c", "\x03", "ctrl+c"},
      {"ctrl+a", "\x01", "ctrl+a"},
      {"ctrl+z", "\x1a", "ctrl+z"},
      {"nul", std::string(1, '\0'), "ctrl+@"},
      {"two-byte character", "é", "é"},
      {"three-byte character", "日", "日"},
      {"four-byte character", "🦤", "🦤"},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "up | down | right | left"},
      {"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", "up | down | right | left"},
      {"home and end letters", "\x1b[H\x1b[F\x1bOH\x1bOF", "home | end | home | end"},
      {"home and end numbers", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "home | end | home | end"},
      {"page keys", "\x1b[5~\x1b[6~", "pgup | pgdown"},
      {"delete and insert", "\x1b[3~\x1b[2~", "delete | insert"},
      {"shift+tab", "\x1b[Z", "shift+tab"},
      {"function keys", "\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[[A", "f1 | f4 | f5 | f12 | f1"},
      {"modified arrows", "\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;6D", "ctrl+up | shift+down | alt+right | ctrl+shift+left"},
      {"modified delete", "\x1b[3;5~", "ctrl+delete"},
      {"lone escape after the wait", "\x1b", "esc"},
      {"two escapes", "\x1b\x1b", "esc | esc"},
      {"alt with a letter", "\x1bx", "alt+x"},
      {"alt with enter", "\x1b\r", "alt+enter"},
      {"alt with a multi-byte character", "\x1b\xc3\xa9", "alt+é"},
      {"escape then bracket after the wait", "\x1b[", "alt+["},
      {"bracketed paste", "\x1b[200~hello\r\nworld\x1b[201~", "paste \"hello\\r\\nworld\""},
      {"paste keeps escapes inside it", "\x1b[200~a\x1b[Ab\x1b[201~", "paste \"a\\x1b[Ab\""},
      {"empty paste", "\x1b[200~\x1b[201~", "paste \"\""},
      {"keys around a paste", "x\x1b[200~p\x1b[201~y", "x | paste \"p\" | y"},
      {"unknown tilde sequence swallowed", "\x1b[99~a", "a"},
      {"mouse report swallowed", "\x1b[<0;10;5M\x1b[<0;10;5mb", "b"},
      {"device answer swallowed", "\x1b[?1;2cz", "z"},
      {"stray paste end swallowed", "\x1b[201~", ""},
      {"endless parameters swallowed", "\x1b[" + std::string(100, '1') + "Ak", "k"},
      {"control byte cuts a sequence short", "\x1b[1\r", "enter"},
      {"invalid byte dropped",
       "\xff"
       "a",
       "a"},
      {"truncated character dropped",
       "\xc3"
       "a",
       "a"},
      {"overlong encoding dropped",
       "\xe0\x80\x80"
       "b",
       "b"},
      {"surrogate dropped",
       "\xed\xa0\x80"
       "c",
       "c"},
      {"mixed stream", "ab\x1b[Ac", "a | b | up | c"},
  };
  return table;
}

}  // namespace

TEST(KeyDecoder, NamesEveryKeyInOneRead) {
  for (const auto& c : cases()) EXPECT_EQ(decode({c.bytes}), c.want) << c.name;
}

// One byte per Feed forces the decoder to hold partial escape sequences and partial UTF-8
// characters across calls.
TEST(KeyDecoder, GivesTheSameKeysWhenBytesArriveOneByOne) {
  for (const auto& c : cases()) {
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(decode(bytes), c.want) << c.name;
  }
}

// cut runs from 1 to size-1, so both chunks are non-empty; single-byte cases add no checks here.
TEST(KeyDecoder, GivesTheSameKeysWhateverTheSplit) {
  for (const auto& c : cases())
    for (size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.want) << c.name << " cut at " << cut;
}

// A lone escape produces nothing yet and stays pending, because the next byte decides whether it
// is esc, an alt key or a sequence.
TEST(KeyDecoder, WaitsForTheByteAfterAnEscape) {
  term::KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(describe(d.Feed("[A")), "up");
  EXPECT_FALSE(d.Pending());
}

// The partial marker "\x1b[20" left at the end is not part of the flushed paste text. Taking
// "\x03" as ctrl+c afterwards shows that Flush also left paste mode.
TEST(KeyDecoder, APasteWithoutItsEndMarkerEndsWhenFlushed) {
  term::KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b[200~half a paste").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.InPaste());
  EXPECT_TRUE(d.Feed(" and more\x1b[20").empty());
  EXPECT_EQ(describe(d.Flush()), "paste \"half a paste and more\"");
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(describe(d.Feed("\x03")), "ctrl+c");
}

// Reading as many bytes as SafeReadSize allows must stop exactly at the end
// of each message: whatever follows belongs to the next reader.
TEST(KeyDecoder, SafeReadSizeNeverReadsPastTheMessage) {
  // Several end markers follow partial markers or stray escapes, so the decoder must not count a
  // prefix as the end.
  const std::string pastes[] = {
      "\x1b[200~plain text\x1b[201~",
      "\x1b[200~\x1b[201~",
      "\x1b[200~ends in a partial marker \x1b[20\x1b[201~",
      "\x1b[200~\x1b[201\x1b[2\x1b\x1b[201~",
      "\x1b[200~x\x1b[201~",
  };
  const std::string after = "AFTER";
  for (const auto& paste : pastes) {
    std::string stream = paste + after;
    term::KeyDecoder d;
    size_t pos = 0;
    bool done = false;
    while (!done && pos < stream.size()) {
      // Each read takes at most what SafeReadSize allows, as a reader that must not take bytes
      // meant for whoever reads after it.
      size_t n = std::min(d.SafeReadSize(), stream.size() - pos);
      auto msgs = d.Feed(std::string_view(stream).substr(pos, n));
      pos += n;
      // Reading stops at the first paste message, so everything after it, exactly "AFTER", must
      // still be unread.
      for (auto& m : msgs) done = done || m.is<term::PasteMsg>();
    }
    EXPECT_TRUE(done) << platform::Quote(paste);
    EXPECT_EQ(stream.substr(pos), after) << platform::Quote(paste);
  }
}

// KeyText gives a key's name, a paste's text in brackets, and "" for any other message.
TEST(KeyText, IsTheKeyNameOrThePasteInBrackets) {
  EXPECT_EQ(term::KeyText(term::KeyMsg{"enter"}), "enter");
  EXPECT_EQ(term::KeyText(term::PasteMsg{"https://x"}), "[https://x]");
  EXPECT_EQ(term::KeyText(term::WindowSizeMsg{80, 24}), "");
}
