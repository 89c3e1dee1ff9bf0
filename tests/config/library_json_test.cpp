// The tool library has its own reader that builds no tree; the general JSON
// path is the reference it must match record for record.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/library_json.h"

namespace {

// Every field of every entry, so a difference shows where it is.
std::string describe(const config::LibraryFile& f) {
  std::string s;
  auto item = [&s](const config::LibraryItem& it) {
    s += fmt::format("  id={:?} name={:?} description={:?} usage={:?} installed_at={:?} installed_by={:?} ratings={{",
                     it.id, it.name, it.description, it.usage, it.installed_at, it.installed_by);
    for (const auto& [k, v] : it.ratings) s += fmt::format("{:?}:{},", k, v);
    s += "} avg=" + (it.avg_rating ? fmt::format("{}", *it.avg_rating) : std::string("none"));
  };
  s += "skills:\n";
  for (const auto& it : f.skills) item(it), s += "\n";
  s += "mcp_servers:\n";
  for (const auto& it : f.mcp_servers) item(it), s += fmt::format(" url={:?}\n", it.url);
  s += "plugins:\n";
  for (const auto& it : f.plugins) item(it), s += "\n";
  return s;
}

// What the library pages list of each entry.
std::string shown(const config::LibraryList& f) {
  std::string s;
  for (const auto* list : {&f.skills, &f.mcp_servers, &f.plugins}) {
    s += "list:\n";
    for (const auto& it : *list)
      s += fmt::format("  id={:?} name={:?} description={:?} avg={}\n", it.id, it.name, it.description,
                       it.avg_rating ? fmt::format("{}", *it.avg_rating) : std::string("none"));
  }
  return s;
}

std::string shown(const config::LibraryFile& f) {
  config::LibraryList l;
  for (const auto& it : f.skills) l.skills.push_back(it);
  for (const auto& it : f.mcp_servers) l.mcp_servers.push_back(it);
  for (const auto& it : f.plugins) l.plugins.push_back(it);
  return shown(l);
}

}  // namespace

TEST(LibraryJson, TheFastReaderGivesWhatTheGeneralReaderGives) {
  struct Case {
    std::string_view name;
    std::string text;
    bool fast;  // whether the fast reader takes it rather than leaving it to the general one
  };
  const std::string full =
      R"({"skills":[{"id":"s1","name":"Revue","description":"Relit le code","usage":"u","installed_at":"2026-01-01T00:00:00Z",)"
      R"("installed_by":"ana","ratings":{"ana":5,"bob":3},"avg_rating":4.0}],)"
      R"("mcp_servers":[{"id":"m1","name":"Docs","url":"https://docs.example","avg_rating":3}],)"
      R"("plugins":[{"id":"p1","name":"Lint"}]})";
  const Case cases[] = {
      {"every field", full, true},
      {"blanks everywhere", " \n{ \"skills\" :\t[ { \"id\" : \"a\" , \"name\":\"b\" } ] ,\r\n\"plugins\":[] } \n",
       true},
      {"empty object", "{}", true},
      {"unknown keys and values kept out",
       R"({"version":2,"skills":[{"id":"a","extra":{"deep":[1,2.5e3,true,null,"x"]},"tags":["t"]}],"other":[{"id":"z"}]})",
       true},
      {"elements that are not objects are skipped", R"({"skills":[1,"two",null,[{"id":"x"}],{"id":"kept"}]})", true},
      {"a list that is not a list gives none", R"({"skills":{"id":"a"},"plugins":"p","mcp_servers":null})", true},
      {"fields of the wrong type are empty",
       R"({"skills":[{"id":7,"name":null,"description":["d"],"usage":{},"ratings":[1],"avg_rating":"4"}]})", true},
      {"ratings keep only integers",
       R"({"skills":[{"ratings":{"a":1,"b":2.0,"c":"3","d":-4,"e":1e2,"f":null,"g":9223372036854775807}}]})", true},
      {"avg_rating forms",
       R"({"skills":[{"avg_rating":-0},{"avg_rating":-0.0},{"avg_rating":1.5E+1},{"avg_rating":0.1}]})", true},
      {"escapes and unicode",
       R"({"skills":[{"id":"a\"b\\c\/d","name":"\b\f\n\r\t","description":"\u00e9\u20AC\ud83e\udd84 \u0000 fin",)"
       R"("usage":"déjà 🦄 ✦"}]})",
       true},
      {"entries in several lists",
       R"({"plugins":[{"id":"p"}],"skills":[{"id":"s"}],"mcp_servers":[{"id":"m","url":1}]})", true},
      // Left to the general reader, which must still give the same.
      {"repeated list key", R"({"skills":[{"id":"a"}],"skills":[{"id":"b"}]})", false},
      {"repeated field", R"({"skills":[{"id":"a","id":"b"}]})", false},
      {"repeated field of another type", R"({"skills":[{"avg_rating":3,"avg_rating":"x"}]})", false},
      {"repeated rating", R"({"skills":[{"ratings":{"a":1,"a":"x"}}]})", false},
      {"escaped key", R"({"skills":[{"\u0069d":"a"}]})", false},
      {"integer beyond 64 signed bits", R"({"skills":[{"ratings":{"a":9223372036854775808},"id":"a"}]})", false},
      {"integer beyond 64 bits", R"({"skills":[{"avg_rating":123456789012345678901234567890}]})", false},
      {"number overflow", R"({"skills":[{"avg_rating":1e400}]})", false},
      {"byte order mark", "\xEF\xBB\xBF{\"skills\":[{\"id\":\"a\"}]}", false},
      {"top level is a list", R"([{"skills":[]}])", false},
      {"deep unknown value", R"({"x":)" + std::string(100, '[') + std::string(100, ']') + R"(,"skills":[{"id":"a"}]})",
       false},
      // Malformed: nothing from either.
      {"empty text", "", false},
      {"truncated", full.substr(0, full.size() / 2), false},
      {"trailing comma", R"({"skills":[{"id":"a"},]})", false},
      {"text after the object", R"({"skills":[]} {})", false},
      {"single quotes", R"({'skills':[]})", false},
      {"control character in a string", "{\"skills\":[{\"id\":\"a\tb\"}]}", false},
      {"bad escape", R"({"skills":[{"id":"\x41"}]})", false},
      {"lone low surrogate", R"({"skills":[{"id":"\udc00"}]})", false},
      {"lone high surrogate", R"({"skills":[{"id":"\ud800x"}]})", false},
      {"bytes that are not UTF-8", "{\"skills\":[{\"id\":\"a\xC3(\"}]}", false},
      {"overlong UTF-8", "{\"skills\":[{\"id\":\"\xC0\xAF\"}]}", false},
      {"encoded surrogate", "{\"skills\":[{\"id\":\"\xED\xA0\x80\"}]}", false},
      {"leading zero", R"({"skills":[{"avg_rating":01}]})", false},
      {"bare dot", R"({"skills":[{"avg_rating":1.}]})", false},
      {"plus sign", R"({"skills":[{"avg_rating":+1}]})", false},
      {"misspelt literal", R"({"skills":[{"avg_rating":nul}]})", false},
      {"missing colon", R"({"skills" [])", false},
      // Long texts are scanned eight bytes at a time: what stops a scan
      // anywhere in such a run is still seen.
      {"long texts with escapes at every place",
       R"({"skills":[{"id":"abcdefghijklmnop\"q","name":"abcdefghijklmno\\","description":"abcdefghijklmnopqrstu\u00e9v",)"
       R"("usage":"abcdefghijklmnopqrstuvwxyzé0123456789 🦄 abcdefgh"}]})",
       true},
      {"control character deep in a long text", "{\"skills\":[{\"id\":\"abcdefghijklmnopqrst\x01u\"}]}", false},
      {"DEL and high bytes deep in a long text",
       "{\"skills\":[{\"id\":\"abcdefghijklmnopqrs\x7Ft\",\"name\":\"abcdefghijklmnopqr\xC3\xA9\"}]}", true},
      {"bytes that are not UTF-8 deep in a long text", "{\"skills\":[{\"id\":\"abcdefghijklmnopqrstuvw\xFFx\"}]}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::string general = describe(config::decodeLibraryGeneral(c.text));
    const auto fast = config::detail::DecodeLibraryFast(c.text);
    EXPECT_EQ(fast.has_value(), c.fast);
    if (fast) {
      EXPECT_EQ(describe(*fast), general);
    }
    EXPECT_EQ(describe(config::DecodeLibrary(c.text)), general);
    // The pages' list: the same entries, and when the fast reader took the
    // text each entry's place holds its whole record.
    const auto list = config::detail::DecodeLibraryListFast(c.text);
    EXPECT_EQ(list.has_value(), c.fast);
    EXPECT_EQ(shown(config::DecodeLibraryList(c.text)), shown(config::decodeLibraryGeneral(c.text)));
    if (!list || !fast) continue;
    const std::vector<config::LibraryItem> whole[] = {
        fast->skills, {fast->mcp_servers.begin(), fast->mcp_servers.end()}, fast->plugins};
    const std::vector<config::LibraryEntry>* entries[] = {&list->skills, &list->mcp_servers, &list->plugins};
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(entries[k]->size(), whole[k].size());
      for (size_t i = 0; i < whole[k].size(); ++i) {
        const auto& span = (*entries[k])[i].record;
        ASSERT_GT(span.length, 0u);
        const auto record = config::detail::DecodeLibraryRecordFast(c.text.substr(span.offset, span.length));
        ASSERT_TRUE(record.has_value());
        config::LibraryFile one;
        one.skills = {*record};
        config::LibraryFile want;
        want.skills = {whole[k][i]};
        EXPECT_EQ(describe(one), describe(want));
      }
    }
  }
}
