#pragma once
// The fast reader of one record described by its rows (platform::json::Field),
// on simdjson: the history's records and the automator workspace record go
// through it. It takes what it decodes exactly as the general reader of the
// same rows does, and steps aside (false) for anything else, which the
// caller then hands to the general reader.
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/json_keys.h"

namespace config::detail {

// The compact text the general reader keeps for an unknown key's value;
// false for values it is not worth matching here (numbers with a fraction or
// exponent, lists, objects).
inline bool keptText(simdjson::dom::element v, std::string& out) {
  namespace dom = simdjson::dom;
  switch (v.type()) {
    case dom::element_type::STRING: {
      std::string_view s;
      if (v.get(s) != simdjson::SUCCESS) return false;
      platform::json::AppendQuoted(out, s);
      return true;
    }
    case dom::element_type::INT64: {
      int64_t i = 0;
      if (v.get(i) != simdjson::SUCCESS) return false;
      out = std::to_string(i);
      return true;
    }
    case dom::element_type::UINT64: {
      uint64_t u = 0;
      if (v.get(u) != simdjson::SUCCESS) return false;
      out = std::to_string(u);
      return true;
    }
    case dom::element_type::BOOL: {
      bool b = false;
      if (v.get(b) != simdjson::SUCCESS) return false;
      out = b ? "true" : "false";
      return true;
    }
    case dom::element_type::NULL_VALUE: out = "null"; return true;
    default: return false;
  }
}

// An unknown key, kept after the known key before it; false on a repeated
// unknown key (the general reader keeps one, in the place of the first).
inline bool keep(platform::json::KeptKeys& kept, std::string_view after, std::string_view key,
                 simdjson::dom::element value) {
  for (const auto& k : kept)
    if (k.key == key) return false;
  platform::json::KeptKey k{std::string(after), std::string(key), {}};
  if (!keptText(value, k.value)) return false;
  kept.push_back(std::move(k));
  return true;
}

// The record of one object; false when it repeats a key, holds a known key
// of the wrong type or a value the general reader reads its own way (a
// number, a JSON text, a time that is none), or an unknown key holding a list
// or an object (which may nest past the general reader's limit). A record
// with `kept` keeps its other unknown keys; one without ignores them.
// `keys` are the rows' keys (json::KeysOf), measured once for many records.
template <class R, class... V, size_t N>
bool DecodeFieldsFast(simdjson::dom::object obj, const std::array<platform::json::Field<R, V...>, N>& fields,
                      const std::array<std::string_view, N>& keys, R& rec) {
  namespace dom = simdjson::dom;
  static_assert(N <= 32);
  uint32_t seen = 0;
  [[maybe_unused]] std::string_view after;
  for (auto [key, value] : obj) {
    size_t i = 0;
    while (i < N && keys[i] != key) ++i;
    if (i == N) {
      if constexpr (requires { rec.kept; }) {
        if (!keep(rec.kept, after, key, value)) return false;
      } else if (value.type() == dom::element_type::ARRAY || value.type() == dom::element_type::OBJECT) {
        return false;
      }
      continue;
    }
    if (seen & (1u << i)) return false;
    seen |= 1u << i;
    after = keys[i];
    if (value.is_null()) continue;  // null stands for absent
    const auto& f = fields[i];
    const bool read = std::visit(
        [&](auto member) {
          auto& v = rec.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          std::string_view s;
          if constexpr (std::is_same_v<T, std::string>) {
            if (f.codec == platform::json::Codec::JsonText || value.get(s) != simdjson::SUCCESS) return false;
            v = std::string(s);
            return true;
          } else if constexpr (std::is_same_v<T, platform::TimePoint>) {
            return value.get(s) == simdjson::SUCCESS && platform::json::ReadTime(s, v);
          } else if constexpr (std::is_same_v<T, bool>) {
            return value.get(v) == simdjson::SUCCESS;
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            dom::array items;
            if (value.get(items) != simdjson::SUCCESS) return false;
            for (dom::element el : items) {
              if (el.get(s) != simdjson::SUCCESS) return false;
              v.emplace_back(s);
            }
            return true;
          } else {
            // A number is the general reader's to decode.
            return false;
          }
        },
        f.member);
    if (!read) return false;
  }
  return true;
}

}  // namespace config::detail
