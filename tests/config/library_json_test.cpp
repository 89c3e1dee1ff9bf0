// The tool library has its own fast reader; the general JSON path is the
// reference it must match, record for record, whatever the text holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/library_json.h"
#include <fmt/format.h>

namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void expectSame(const config::LibraryItem& a, const config::LibraryItem& b, std::string_view name) {
  EXPECT_EQ(a.id, b.id) << name;
  EXPECT_EQ(a.name, b.name) << name;
  EXPECT_EQ(a.description, b.description) << name;
  EXPECT_EQ(a.usage, b.usage) << name;
  EXPECT_EQ(a.installed_at, b.installed_at) << name;
  EXPECT_EQ(a.installed_by, b.installed_by) << name;
  EXPECT_EQ(a.ratings, b.ratings) << name;
  ASSERT_EQ(a.avg_rating.has_value(), b.avg_rating.has_value()) << name;
  // Bit for bit: a negative zero would be shown with its sign.
  if (a.avg_rating) {
    EXPECT_EQ(fmt::format("{}", *a.avg_rating), fmt::format("{}", *b.avg_rating)) << name;
  }
}

template <class T>
void expectSameList(const std::vector<T>& a, const std::vector<T>& b, std::string_view name) {
  ASSERT_EQ(a.size(), b.size()) << name;
  for (size_t i = 0; i < a.size(); ++i) {
    expectSame(a[i], b[i], name);
    if constexpr (std::is_same_v<T, config::MCPServer>) {
      EXPECT_EQ(a[i].url, b[i].url) << name;
    }
  }
}

}  // namespace

TEST(LibraryJson, TheFastReaderGivesTheGeneralReadersRecords) {
  const std::string item =
      R"({"id":"seo","name":"Seo","description":"Fait é 🦤","usage":"u\n\"q\"","installed_at":"2026",)"
      R"("installed_by":"dev","ratings":{"a":5,"b":1},"avg_rating":3.5})";
  struct Case {
    std::string_view name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"skills":[)" + item + R"(],"mcp_servers":[{"id":"w","url":"https://w"}],"plugins":[)" + item + "]}"},
      {"unknown keys everywhere", R"({"v":1,"skills":[{"x":[1,{"y":2}],"id":"a","z":null}],"other":{"skills":[]}})"},
      {"url outside the servers", R"({"skills":[{"id":"a","url":"u","url":"v"}],"plugins":[{"url":1}]})"},
      {"wrong types",
       R"({"skills":[{"id":5,"name":null,"description":[],"usage":{},"installed_at":true,"ratings":[1],)"
       R"("avg_rating":"4"}],"mcp_servers":[{"id":"m","url":7}],"plugins":"x"})"},
      {"lists that are not lists", R"({"skills":{"id":"a"},"mcp_servers":null,"plugins":3})"},
      {"elements that are not objects", R"({"skills":[1,"x",null,[],{"id":"a"},true]})"},
      {"ratings of every kind",
       R"({"skills":[{"id":"a","ratings":{"i":-3,"u":18446744073709551615,"f":2.5,"e":1e2,"s":"5","n":null,)"
       R"("big":9223372036854775807,"o":{},"l":[]}}]})"},
      {"averages of every kind",
       R"({"skills":[{"avg_rating":4},{"avg_rating":18446744073709551615},{"avg_rating":-1.25e-3},)"
       R"({"avg_rating":null},{"avg_rating":"3"},{"avg_rating":0}]})"},
      {"negative zeros", R"({"skills":[{"avg_rating":-0,"ratings":{"a":-0}},{"avg_rating":-0.0,"ratings":{"b":-0.0}}]})"},
      {"repeated list key", R"({"skills":[{"id":"a"}],"skills":[{"id":"b"}]})"},
      {"repeated list key, the last not a list", R"({"skills":[{"id":"a"}],"skills":1})"},
      {"repeated item key", R"({"skills":[{"id":"a","name":"n","id":"b"}]})"},
      {"repeated item key of another type", R"({"skills":[{"id":"a","id":2}],"plugins":[{"avg_rating":1,"avg_rating":"x"}]})"},
      {"repeated rating", R"({"skills":[{"ratings":{"a":1,"a":2}}]})"},
      {"repeated rating, the last not an integer", R"({"skills":[{"ratings":{"a":1,"b":2,"a":"x"}}]})"},
      {"repeated rating, the first not an integer", R"({"skills":[{"ratings":{"a":"x","a":3}}]})"},
      {"repeated rating, neither an integer", R"({"skills":[{"ratings":{"a":"x","a":1.5,"b":1}}]})"},
      {"escaped keys", R"({"sk\u0069lls":[{"i\u0064":"a","r\u0061tings":{"\u00e9":2}}]})"},
      {"integer wider than 64 bits", R"({"skills":[{"id":"a","ratings":{"x":123456789012345678901234567890}}]})"},
      {"huge exponent", R"({"skills":[{"avg_rating":1e400}]})"},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"skills":[{"id":"a"}]})"},
      {"bad bytes", "{\"skills\":[{\"id\":\"ren\xe9\"}]}"},
      {"raw control character", "{\"skills\":[{\"id\":\"a\x01\"}]}"},
      {"lone surrogate", R"({"skills":[{"id":"\ud800"}]})"},
      {"nested to the limit", R"({"skills":[{"id":"a"}],"x":)" + nested(255) + "}"},
      {"nested past the limit", R"({"skills":[{"id":"a"}],"x":)" + nested(256) + "}"},
      {"not an object", R"([{"skills":[{"id":"a"}]}])"},
      {"truncated", R"({"skills":[{"id":"a")"},
      {"trailing text", R"({"skills":[{"id":"a"}]} x)"},
      {"empty object", "{}"},
      {"blank", " \n\t "},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto general = config::detail::DecodeLibraryGeneral(c.text);
    auto decoded = config::DecodeLibrary(c.text);
    expectSameList(decoded.skills, general.skills, c.name);
    expectSameList(decoded.mcp_servers, general.mcp_servers, c.name);
    expectSameList(decoded.plugins, general.plugins, c.name);
  }
  // The plain case is read whole, so the comparison above is not between two empty results.
  auto plain = config::DecodeLibrary(cases[0].text);
  ASSERT_EQ(plain.skills.size(), 1u);
  EXPECT_EQ(plain.skills[0].ratings.at("a"), 5);
  EXPECT_EQ(plain.mcp_servers.at(0).url, "https://w");
}
