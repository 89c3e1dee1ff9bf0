#include "config/library_json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <type_traits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace config::detail {
namespace {

namespace dom = simdjson::dom;

// The general reader keeps the last of a repeated key, in the place of the
// first; simdjson shows every one. A repeated key that is read is left to
// the general reader.

// A string field: the value when it is a string, else empty.
void setText(dom::element v, std::string& out) {
  std::string_view s;
  if (v.get(s) == simdjson::SUCCESS) out.assign(s);
}

// The integer ratings, by name; a value of another type is left out.
bool setRatings(dom::element v, std::map<std::string, int64_t>& out) {
  dom::object obj;
  if (v.get(obj) != simdjson::SUCCESS) return true;
  std::vector<std::string_view> others;
  for (auto [key, value] : obj) {
    int64_t i = 0;
    uint64_t u = 0;
    switch (value.type()) {
      case dom::element_type::INT64:
        if (value.get(i) != simdjson::SUCCESS) return false;
        break;
      case dom::element_type::UINT64:
        // The general reader's conversion of an unsigned value to int64_t.
        if (value.get(u) != simdjson::SUCCESS) return false;
        i = static_cast<int64_t>(u);
        break;
      default:
        others.push_back(key);
        continue;
    }
    if (!out.try_emplace(std::string(key), i).second) return false;
  }
  if (others.empty()) return true;
  std::sort(others.begin(), others.end());
  if (std::adjacent_find(others.begin(), others.end()) != others.end()) return false;
  for (auto key : others)
    if (out.contains(std::string(key))) return false;
  return true;
}

bool setAverage(dom::element v, std::optional<double>& out) {
  double d = 0;
  switch (v.type()) {
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      if (v.get(d) != simdjson::SUCCESS) return false;
      out = d;
      break;
    default:
      break;
  }
  return true;
}

constexpr std::array<std::string_view, 9> kItemKeys = {
    "id", "name", "description", "usage", "installed_at", "installed_by", "ratings", "avg_rating", "url"};

template <class T>
bool decodeItem(dom::object obj, T& item) {
  uint32_t seen = 0;
  for (auto [key, value] : obj) {
    size_t i = 0;
    while (i < kItemKeys.size() && kItemKeys[i] != key) ++i;
    if (i == kItemKeys.size()) continue;  // not read
    if constexpr (!std::is_same_v<T, MCPServer>) {
      if (kItemKeys[i] == "url") continue;
    }
    if (seen & (1u << i)) return false;
    seen |= 1u << i;
    bool ok = true;
    switch (i) {
      case 0: setText(value, item.id); break;
      case 1: setText(value, item.name); break;
      case 2: setText(value, item.description); break;
      case 3: setText(value, item.usage); break;
      case 4: setText(value, item.installed_at); break;
      case 5: setText(value, item.installed_by); break;
      case 6: ok = setRatings(value, item.ratings); break;
      case 7: ok = setAverage(value, item.avg_rating); break;
      default:
        if constexpr (std::is_same_v<T, MCPServer>) setText(value, item.url);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// The objects of a list; anything else in it is skipped, and a value that
// is not a list gives none.
template <class T>
bool decodeList(dom::element list, std::vector<T>& out) {
  dom::array arr;
  if (list.get(arr) != simdjson::SUCCESS) return true;
  out.reserve(arr.size());
  for (dom::element el : arr) {
    dom::object obj;
    if (el.get(obj) != simdjson::SUCCESS) continue;
    if (!decodeItem(obj, out.emplace_back())) return false;
  }
  return true;
}

}  // namespace

size_t LibraryTextPadding() { return simdjson::SIMDJSON_PADDING; }

std::optional<LibraryFile> DecodeLibraryFast(const std::string& text) {
  // A parser of its own, freed after the read: its buffers grow to the
  // size of the library, which is read only when a page of tools opens.
  dom::parser p(text.size());
  if (p.allocate(text.size(), platform::json::kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
  dom::element doc;
  dom::object root;
  if (p.parse(text).get(doc) != simdjson::SUCCESS || doc.get(root) != simdjson::SUCCESS) return std::nullopt;
  LibraryFile f;
  uint32_t seen = 0;
  for (auto [key, value] : root) {
    int i = key == "skills" ? 0 : key == "mcp_servers" ? 1 : key == "plugins" ? 2 : -1;
    if (i < 0) continue;
    if (seen & (1u << i)) return std::nullopt;
    seen |= 1u << i;
    bool ok = i == 0 ? decodeList(value, f.skills) : i == 1 ? decodeList(value, f.mcp_servers) : decodeList(value, f.plugins);
    if (!ok) return std::nullopt;
  }
  return f;
}

}  // namespace config::detail
