#pragma once
// Tables of a stored object's keys. A table is the object's one list of its
// keys: what is written, what is read, and so what is kept as unknown. A key
// added to the table cannot be forgotten in one of the three.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/json.h"

namespace platform::json {

// One key with how it is written (nothing: the key is left out) and read;
// `Read` is the reader's own signature.
template <class R, class Read>
struct KeyRow {
  const char* key;
  std::optional<Json> (*write)(const R&);
  Read read;
};

// The keys of a table whose rows each have a `key`, in table order.
template <class Row, size_t N>
constexpr std::array<std::string_view, N> KeysOf(const std::array<Row, N>& rows) {
  std::array<std::string_view, N> keys{};
  for (size_t i = 0; i < N; ++i) keys[i] = rows[i].key;
  return keys;
}

// The keys of obj that no row of the table names, in order (see Unknown).
template <class Row, size_t N>
KeptKeys UnknownOf(const Json& obj, const std::array<Row, N>& rows) {
  const auto keys = KeysOf(rows);
  return Unknown(obj, std::span<const std::string_view>(keys));
}

// The rows' keys written in table order, with `kept` put back among them.
template <class R, class Read, size_t N>
Json WriteRows(const R& r, const std::array<KeyRow<R, Read>, N>& rows, const KeptKeys& kept) {
  Json j = Json::object();
  for (const auto& row : rows) {
    if (auto v = row.write(r)) j[row.key] = std::move(*v);
  }
  return WithKept(j, kept);
}

}  // namespace platform::json
