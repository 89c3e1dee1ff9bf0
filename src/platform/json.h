#pragma once
// JSON helpers over nlohmann's ordered_json, which keeps keys in the order
// the state files are written in.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/fsx.h"
#include "platform/json_kept.h"

namespace platform::json {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects any reader accepts: enough for every
// file the system reads, far below what would exhaust the stack or memory.
inline constexpr int kMaxDepth = 256;

// Parses text; an error for anything that is not valid JSON or nests deeper
// than kMaxDepth. Never throws.
[[nodiscard]] Result<Json> Parse(std::string_view text);
// Parse into the library's plain json, whose objects keep their keys in byte
// order, for writers that must write them so. Same limits, never throws.
[[nodiscard]] Result<nlohmann::json> ParseSorted(std::string_view text);
// Error when arrays and objects in text nest deeper than kMaxDepth (strings
// are skipped, so brackets inside them do not count).
[[nodiscard]] Status CheckDepth(std::string_view text);

// The one reading path of a state file's text, shared by every state file:
// bytes that are not UTF-8 become U+FFFD (one character lost, not the file),
// then the text must parse within the nesting limit and hold an object.
// An error means the file must not be overwritten: what it holds is unknown.
[[nodiscard]] Result<Json> ParseState(std::string_view text);

// The one reader of a state file: an empty object when the file does not
// exist or holds only blanks; an error naming the file when it exists but
// cannot be read (not a regular file once a link is followed, larger than
// fsx::kMaxStateBytes) or does not pass ParseState.
[[nodiscard]] Result<Json> ReadStateFile(const std::string& path);
// The two halves of ReadStateFile, for a reader that tries a faster parser
// first. The text: nullopt when the file does not exist or holds only blanks
// (an empty record), with `spare` bytes of capacity free after it.
[[nodiscard]] Result<std::optional<std::string>> ReadStateText(const std::string& path, size_t spare = 0);
// ReadStateText with the file mapped instead of copied, at least `spare`
// zero bytes readable after the text.
[[nodiscard]] Result<std::optional<fsx::MappedFile>> MapStateText(const std::string& path, size_t spare);
// ParseState of that text, its error naming the file.
[[nodiscard]] Result<Json> ParseStateText(const std::string& path, std::string_view text);

// The keys of obj outside `known`, in order.
KeptKeys Unknown(const Json& obj, std::initializer_list<std::string_view> known);
KeptKeys Unknown(const Json& obj, std::span<const std::string_view> known);
// `written` (the known keys in the order they are written) with the kept keys
// put back; one whose known neighbour is no longer written goes at the end.
Json WithKept(const Json& written, const KeptKeys& kept);
// Where WithKept puts each key: written key `index`, or kept key `index`.
struct Slot {
  bool kept;
  size_t index;
};
std::vector<Slot> KeptOrder(std::span<const std::string_view> written, const KeptKeys& kept);
// Two-space indentation, no trailing newline. Text that is not valid UTF-8
// is written with U+FFFD in place of the bad bytes instead of failing.
std::string Dump(const Json& value);
// Pieces of Dump's text for writers that build it directly: a string quoted
// and escaped as Dump writes it, and a kept value (compact text, null when it
// does not parse) as Dump writes it `depth` levels deep.
void AppendQuoted(std::string& out, std::string_view s);
void AppendKeptValue(std::string& out, const std::string& compact, int depth);

// Tolerant field readers: a missing key or a value of the wrong type gives
// the zero value, so one bad field never spoils the rest of a record.
std::string GetString(const Json& obj, const char* key);
int64_t GetInt(const Json& obj, const char* key);
bool GetBool(const Json& obj, const char* key);
double GetDouble(const Json& obj, const char* key, double fallback = 0);
// The strings of a list value; anything that is not a list gives none, and
// elements that are not strings are skipped.
std::vector<std::string> Strings(const Json& list);
// Strings() of obj[key].
std::vector<std::string> GetStrings(const Json& obj, const char* key);

// The field readers above, remembering the first value that is not what the
// record holds there: a known key of another type (null stands for absent),
// or an element of a list of records that is not an object. A reader that
// rewrites the file refuses to go on when there is one, since what it would
// write back has lost that value; a reader for display takes the rest.
class Shape {
 public:
  // Where the following fields are read: element `index` of the list or
  // object member `list` (nullptr: the file's top level).
  void At(const char* list, size_t index = 0) {
    list_ = list;
    index_ = index;
    indexed_ = true;
  }
  // The same for a record kept under a name in an object (the object itself
  // when name is empty).
  void AtMember(const char* object, std::string_view name) {
    list_ = object;
    member_ = name;
    indexed_ = false;
  }
  std::string String(const Json& obj, const char* key);
  int64_t Int(const Json& obj, const char* key);
  bool Bool(const Json& obj, const char* key);
  std::vector<std::string> Strings(const Json& obj, const char* key);
  // obj[key] when it is a list (or an object: `object`); nullptr when it is
  // missing, null, or of another type (remembered).
  const Json* List(const Json& obj, const char* key);
  const Json* Object(const Json& obj, const char* key);
  // Whether element `index` of list `list` is an object (else remembered).
  bool Record(const Json& element, const char* list, size_t index);
  bool RecordMember(const Json& element, const char* object, std::string_view name);

  // The first wrong value, as "accounts[1].welcomed : booléen attendu, texte trouvé".
  const std::optional<std::string>& Error() const { return error_; }

 private:
  void wrong(const char* key, const Json& value, std::string_view want);
  std::string where(const char* key) const;

  const char* list_ = nullptr;
  size_t index_ = 0;
  bool indexed_ = true;
  std::string member_;
  std::optional<std::string> error_;
};

}  // namespace platform::json
