/*
 * Reads, checks and writes JSON state. State files are read through the fsx readers, which follow
 * a link to a regular file and cap its size. A missing or blank file counts as no state. Broken
 * UTF-8 is repaired, and nesting depth is checked before the library parses anything. Unknown lets
 * a reader keep the keys it does not know, each with the last known key before it. KeptOrder and
 * WithKept place them back near that key on the next write. Shape reads typed fields and records
 * only the first mismatch, with its location.
 */
#include "platform/json.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/fsx.h"
#include "platform/text.h"

namespace platform::json {

// Counts brackets outside strings only, so a bracket inside text never counts. A backslash skips
// the next character, so an escaped quote does not end the string. For example, "[[1]]" reaches
// depth 2.
Status CheckDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first level past kMaxDepth, before the parser would have to go that deep.
      if (++depth > kMaxDepth) return Failf("JSON nested deeper than {} levels", kMaxDepth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

Result<Json> Parse(std::string_view text) {
  if (auto deep = CheckDepth(text); !deep) return std::unexpected(deep.error());
  // With allow_exceptions false, a syntax error gives a discarded value instead of throwing.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail("invalid JSON");
  return j;
}

// Same steps as Parse, but into nlohmann::json, whose objects keep their keys in sorted order.
Result<nlohmann::json> ParseSorted(std::string_view text) {
  if (auto deep = CheckDepth(text); !deep) return std::unexpected(deep.error());
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail("invalid JSON");
  return j;
}

Result<Json> ParseState(std::string_view text) {
  std::string repaired;
  // Bad bytes are replaced first, so a stray byte in a hand-edited file does not make the whole
  // state unreadable.
  if (!platform::text::IsValidUtf8(text)) {
    repaired = platform::text::SanitizeUtf8(text);
    text = repaired;
  }
  if (auto deep = CheckDepth(text); !deep) return std::unexpected(deep.error());
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // Parse again with exceptions for the reason and position of the failure.
    try {
      // Only reached after a failure, so the cost of throwing is paid once, and only to get the
      // library's message with its position.
      Json again = Json::parse(text);
      (void)again;
    } catch (const Json::exception& e) {
      return Fail(e.what());
    }
    return Fail("invalid JSON");
  }
  // A valid array or scalar is still refused, because state is always an object.
  if (!j.is_object()) return Fail("not a JSON object");
  return j;
}

namespace {

// Trim(text).empty() without copying the text.
bool blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = platform::text::ValidUtf8SequenceLength(s, i);
    // An invalid UTF-8 sequence counts as content, so such a file is not blank and goes on to the
    // parser.
    if (len == 0 || !platform::text::IsSpace(platform::text::DecodeAt(s, i))) return false;
    i += len;
  }
  return true;
}

}  // namespace

Result<std::optional<std::string>> ReadStateText(const std::string& path, size_t spare) {
  // The state files live in the user's own folder, where one may be kept as
  // a link elsewhere; what it leads to must still be a plain file of sane size.
  auto text = fsx::ReadRegularFollowing(path, fsx::kMaxStateBytes, spare);
  if (!text) {
    // Only a name with nothing at it counts as "no state". A dangling link or an unreadable file
    // is an error, and the file is left as it is.
    if (!fsx::Exists(path) && !fsx::IsSymlink(path)) return std::optional<std::string>();
    return Failf("{} : fichier illisible, laissé tel quel ({})", path, text.error().message);
  }
  // A file that holds only white space is treated like a missing one.
  if (blank(*text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

// Follows the same rules as ReadStateText, but the text stays in mapped pages rather than in a
// string.
Result<std::optional<fsx::MappedFile>> MapStateText(const std::string& path, size_t spare) {
  auto mapped = fsx::MapRegularFollowing(path, fsx::kMaxStateBytes, spare);
  if (!mapped) {
    if (!fsx::Exists(path) && !fsx::IsSymlink(path)) return std::optional<fsx::MappedFile>();
    return Failf("{} : fichier illisible, laissé tel quel ({})", path, mapped.error().message);
  }
  if (blank(mapped->Text())) return std::optional<fsx::MappedFile>();
  return std::optional<fsx::MappedFile>(std::move(*mapped));
}

Result<Json> ParseStateText(const std::string& path, std::string_view text) {
  auto parsed = ParseState(text);
  if (!parsed) return Failf("{} : fichier illisible, laissé tel quel ({})", path, parsed.error().message);
  return parsed;
}

Result<Json> ReadStateFile(const std::string& path) {
  auto text = ReadStateText(path);
  if (!text) return std::unexpected(text.error());
  // Both a missing file and a blank one become an empty object, so callers read defaults from it.
  if (!*text) return Json::object();
  return ParseStateText(path, **text);
}

KeptKeys Unknown(const Json& obj, std::initializer_list<std::string_view> known) {
  return Unknown(obj, std::span<const std::string_view>(known.begin(), known.size()));
}

// For each key not in `known`, records the last known key met before it ("" when none came first)
// and its compact text. Example: {a, x, b, y} with known {a, b} gives (a, x) and (b, y).
KeptKeys Unknown(const Json& obj, std::span<const std::string_view> known) {
  KeptKeys out;
  if (!obj.is_object()) return out;
  std::string after;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool isKnown = false;
    // Linear search per key: `known` lists are short.
    for (auto k : known) isKnown = isKnown || k == it.key();
    if (isKnown) {
      after = it.key();
    } else {
      out.push_back({after, it.key(), it.value().dump(-1, ' ', false, Json::error_handler_t::replace)});
    }
  }
  return out;
}

// Order: kept keys anchored at "" come first, then each written key followed by the kept keys
// anchored on it. Example: written [a, b] with kept (""→x, a→y, z→w) gives x, a, y, b, w. A kept
// key whose anchor is gone (w) goes last, and a kept key that is also written is dropped.
std::vector<Slot> KeptOrder(std::span<const std::string_view> written, const KeptKeys& kept) {
  std::vector<Slot> out;
  out.reserve(written.size() + kept.size());
  auto keyOf = [&](const Slot& s) -> std::string_view { return s.kept ? kept[s.index].key : written[s.index]; };
  // A key put twice keeps its first place and takes the later value.
  auto put = [&](Slot slot) {
    for (auto& s : out)
      if (keyOf(s) == keyOf(slot)) {
        s = slot;
        return;
      }
    out.push_back(slot);
  };
  auto isWritten = [&](std::string_view key) {
    return std::find(written.begin(), written.end(), key) != written.end();
  };
  auto putAfter = [&](std::string_view anchor) {
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].after == anchor && !isWritten(kept[i].key)) put({true, i});
  };
  putAfter("");
  for (size_t i = 0; i < written.size(); ++i) {
    put({false, i});
    putAfter(written[i]);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    bool placed = false;
    for (const auto& s : out) placed = placed || keyOf(s) == kept[i].key;
    if (!placed && !isWritten(kept[i].key)) put({true, i});
  }
  return out;
}

namespace {

// A kept value that no longer parses becomes null rather than failing the write.
Json keptValue(const std::string& compact) {
  auto v = Parse(compact);
  return v ? std::move(*v) : Json();
}

}  // namespace

// Without kept keys, or for a non-object, the written value is returned unchanged.
Json WithKept(const Json& written, const KeptKeys& kept) {
  if (kept.empty() || !written.is_object()) return written;
  std::vector<std::string_view> keys;
  std::vector<const Json*> values;
  for (auto it = written.begin(); it != written.end(); ++it) {
    keys.push_back(it.key());
    values.push_back(&it.value());
  }
  Json out = Json::object();
  for (const auto& slot : KeptOrder(keys, kept)) {
    if (slot.kept)
      out[kept[slot.index].key] = keptValue(kept[slot.index].value);
    else
      out[std::string(keys[slot.index])] = *values[slot.index];
  }
  return out;
}

std::string Dump(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

void AppendQuoted(std::string& out, std::string_view s) {
  const size_t start = out.size();
  out.push_back('"');
  size_t plain = 0;  // start of the run copied as it is
  bool checked = false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Printable ASCII other than a quote or backslash stays in the plain run, copied in one
    // append.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) continue;
    if (c >= 0x80) {
      // The UTF-8 check runs once, on the first byte at or above 0x80, and covers the whole of
      // `s`.
      if (checked) continue;
      if (!platform::text::IsValidUtf8(s)) {
        // The library's own replacement of bad bytes, whatever their pattern.
        out.resize(start);
        out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
      checked = true;
      continue;
    }
    out.append(s.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += fmt::format("\\u{:04x}", c);
    }
  }
  out.append(s.substr(plain));
  out.push_back('"');
}

void AppendKeptValue(std::string& out, const std::string& compact, int depth) {
  // Dump's lines are indented from column 0; each line break gets 2*depth more spaces, so depth 1
  // adds two spaces. The first line takes none: the caller places it.
  std::string text = Dump(keptValue(compact));
  // Strings never hold a raw line break, so every one starts a nested line.
  std::string indent(static_cast<size_t>(2 * depth), ' ');
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += indent;
  }
}

std::string GetString(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

int64_t GetInt(const Json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  // Only integer numbers count; 1.5 or "3" give 0.
  if (it->is_number_integer()) return it->get<int64_t>();
  return 0;
}

bool GetBool(const Json& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return false;
  return it->get<bool>();
}

std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::vector<std::string> GetStrings(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  // A key that is not a list gives an empty vector, and non-string items are skipped.
  return it == obj.end() ? std::vector<std::string>{} : Strings(*it);
}

namespace {

std::string_view kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::string: return "texte";
    case Json::value_t::boolean: return "booléen";
    case Json::value_t::array: return "liste";
    case Json::value_t::object: return "objet";
    default: return "nombre";
  }
}

// The value of a present, non-null key; nullptr otherwise.
const Json* present(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

// Builds the location named in an error: list_ with [index_] or .member_, then the key. Example:
// list "items", index 3, key "name" gives items[3].name.
std::string Shape::where(const char* key) const {
  std::string out;
  if (list_) {
    out = list_;
    if (indexed_) {
      out += fmt::format("[{}]", index_);
    } else if (!member_.empty()) {
      out += '.';
      out += member_;
    }
  }
  if (key) {
    if (!out.empty()) out += '.';
    out += key;
  }
  return out;
}

void Shape::wrong(const char* key, const Json& value, std::string_view want) {
  // Only the first mismatch is kept, so later reads after a bad field add nothing.
  if (error_) return;
  error_ = fmt::format("{} : {} attendu, {} trouvé", platform::text::SanitizeUtf8(where(key)), want, kindOf(value));
}

std::string Shape::String(const Json& obj, const char* key) {
  // A missing or null key gives the default without any error; only a value of the wrong type is
  // reported.
  const Json* v = present(obj, key);
  if (!v) return {};
  if (!v->is_string()) {
    wrong(key, *v, "texte");
    return {};
  }
  return v->get<std::string>();
}

int64_t Shape::Int(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return 0;
  if (!v->is_number_integer()) {
    wrong(key, *v, "nombre entier");
    return 0;
  }
  return v->get<int64_t>();
}

bool Shape::Bool(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return false;
  if (!v->is_boolean()) {
    wrong(key, *v, "booléen");
    return false;
  }
  return v->get<bool>();
}

std::vector<std::string> Shape::Strings(const Json& obj, const char* key) {
  std::vector<std::string> out;
  const Json* list = List(obj, key);
  if (!list) return out;
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& v = (*list)[i];
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else {
      // Each bad element is named with its index, like tags[2], and skipped; the good ones are
      // still returned.
      wrong(fmt::format("{}[{}]", key, i).c_str(), v, "texte");
    }
  }
  return out;
}

const Json* Shape::List(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return nullptr;
  if (!v->is_array()) {
    wrong(key, *v, "liste");
    return nullptr;
  }
  return v;
}

const Json* Shape::Object(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return nullptr;
  if (!v->is_object()) {
    wrong(key, *v, "objet");
    return nullptr;
  }
  return v;
}

bool Shape::Record(const Json& element, const char* list, size_t index) {
  // Sets the position first, so the error below and any later wrong call name this element.
  At(list, index);
  if (element.is_object()) return true;
  wrong(nullptr, element, "objet");
  return false;
}

bool Shape::RecordMember(const Json& element, const char* object, std::string_view name) {
  AtMember(object, name);
  if (element.is_object()) return true;
  wrong(nullptr, element, "objet");
  return false;
}

double GetDouble(const Json& obj, const char* key, double fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  // Integers count as numbers too and are converted; any other type, or no key, gives `fallback`.
  if (it == obj.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

}  // namespace platform::json
