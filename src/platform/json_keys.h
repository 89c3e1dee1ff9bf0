#pragma once
// Tables of a stored object's keys. A table is the object's one list of its
// keys: what is written, what is read, and so what is kept as unknown. A key
// added to the table cannot be forgotten in one of the three.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.h"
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

// ---- records ----
// A record's stored keys as rows {key, field, codec}: the one description its
// writer, its general reader and its fast reader (where it has one) all walk.

// How a field's value is stored.
enum class Codec {
  Always,     // written whatever it holds
  OmitEmpty,  // left out when empty, false or 0
  // A text holding JSON, written as that JSON when not empty; any value
  // found, null included, is read back as its compact text.
  JsonText,
};

// One stored key of a record R; V are the types its fields may have: texts,
// flags, integers, lists of texts, times (written by TimeText, read by
// ReadTime).
template <class R, class... V>
struct Field {
  const char* key;
  std::variant<V R::*...> member;
  Codec codec = Codec::Always;
};

// A time as stored: local RFC 3339 with nanoseconds, the zero time
// (TimePoint::min(), a record without one) as "0001-01-01T00:00:00Z".
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";
inline std::string TimeText(TimePoint t) {
  if (t == TimePoint::min()) return std::string(kZeroTimeText);
  return FormatLocalRFC3339Nano(t);
}
// A stored time read into `out`: an empty text leaves it as it is; false
// for a text that is no RFC 3339 time.
inline bool ReadTime(std::string_view text, TimePoint& out) {
  if (text.empty()) return true;
  if (text == kZeroTimeText) {
    out = TimePoint::min();
    return true;
  }
  return ParseRFC3339(std::string(text), out);
}

// The rows' fields of r as a JSON object, in table order (kept keys are the
// caller's). Fails only on a JsonText field that does not parse, with that
// parse's error.
template <class R, class... V, size_t N>
[[nodiscard]] Result<Json> WriteFields(const R& r, const std::array<Field<R, V...>, N>& fields) {
  Json j = Json::object();
  for (const auto& f : fields) {
    Status written = std::visit(
        [&](auto member) -> Status {
          const auto& v = r.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<T, TimePoint>) {
            j[f.key] = TimeText(v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (f.codec == Codec::JsonText) {
              if (v.empty()) return {};
              auto parsed = Parse(v);
              if (!parsed) return std::unexpected(parsed.error());
              j[f.key] = std::move(*parsed);
            } else if (!(f.codec == Codec::OmitEmpty && v.empty())) {
              j[f.key] = v;
            }
          } else if constexpr (std::is_arithmetic_v<T>) {
            if (!(f.codec == Codec::OmitEmpty && v == T{})) j[f.key] = v;
          } else {
            if (!(f.codec == Codec::OmitEmpty && v.empty())) j[f.key] = v;
          }
          return {};
        },
        f.member);
    if (!written) return std::unexpected(written.error());
  }
  return j;
}

// Whether no row is a JSON text, the one kind of field whose writing can
// fail: a writer of such rows has no error to give.
template <class R, class... V, size_t N>
consteval bool NoJsonText(const std::array<Field<R, V...>, N>& fields) {
  for (const auto& f : fields)
    if (f.codec == Codec::JsonText) return false;
  return true;
}

// Reads every row's key of obj into r, in table order. `in` takes each
// value in the reader's own way (null standing for absent, a value of
// another type refused or remembered, as that reader does): String, Bool,
// Int and Strings (obj, key), as json::Shape has them, for the types the
// rows hold; a time is read through String and handed to `in.NotTime(key)`
// when it is none. A JsonText row takes whatever value is there.
template <class R, class... V, size_t N, class In>
void ReadFields(const Json& obj, const std::array<Field<R, V...>, N>& fields, In& in, R& r) {
  for (const auto& f : fields) {
    std::visit(
        [&](auto member) {
          auto& v = r.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<T, TimePoint>) {
            if (!ReadTime(in.String(obj, f.key), v)) in.NotTime(f.key);
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (f.codec == Codec::JsonText) {
              if (auto it = obj.find(f.key); it != obj.end())
                v = it->dump(-1, ' ', false, Json::error_handler_t::replace);
            } else {
              v = in.String(obj, f.key);
            }
          } else if constexpr (std::is_same_v<T, bool>) {
            v = in.Bool(obj, f.key);
          } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int>) {
            v = static_cast<T>(in.Int(obj, f.key));
          } else {
            v = in.Strings(obj, f.key);
          }
        },
        f.member);
  }
}

}  // namespace platform::json
