#pragma once
// JSON helpers over nlohmann's ordered_json, which keeps keys in the order
// the state files are written in.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform::json {

using Json = nlohmann::ordered_json;

// Parses text; an error for anything that is not valid JSON. Never throws.
Result<Json> Parse(std::string_view text);
// Two-space indentation, no trailing newline. Text that is not valid UTF-8
// is written with U+FFFD in place of the bad bytes instead of failing.
std::string Dump(const Json& value);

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

}  // namespace platform::json
