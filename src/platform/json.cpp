#include "platform/json.h"

#include "platform/fsx.h"
#include "platform/text.h"

namespace platform::json {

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
      if (++depth > kMaxDepth) return Failf("JSON nested deeper than {} levels", kMaxDepth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

Result<Json> Parse(std::string_view text) {
  if (auto deep = CheckDepth(text); !deep) return std::unexpected(deep.error());
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail("invalid JSON");
  return j;
}

Result<Json> ParseState(std::string_view text) {
  std::string repaired;
  if (!platform::text::IsValidUtf8(text)) {
    repaired = platform::text::SanitizeUtf8(text);
    text = repaired;
  }
  if (auto deep = CheckDepth(text); !deep) return std::unexpected(deep.error());
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // Parse again with exceptions for the reason and position of the failure.
    try {
      Json again = Json::parse(text);
      (void)again;
    } catch (const Json::exception& e) {
      return Fail(e.what());
    }
    return Fail("invalid JSON");
  }
  if (!j.is_object()) return Fail("not a JSON object");
  return j;
}

Result<Json> ReadStateFile(const std::string& path) {
  auto text = fsx::ReadFile(path);
  if (!text) {
    if (!fsx::Exists(path) && !fsx::IsSymlink(path)) return Json::object();
    return Failf("{} : fichier illisible, laissé tel quel ({})", path, text.error().message);
  }
  if (platform::text::Trim(*text).empty()) return Json::object();
  auto parsed = ParseState(*text);
  if (!parsed) return Failf("{} : fichier illisible, laissé tel quel ({})", path, parsed.error().message);
  return parsed;
}

KeptKeys Unknown(const Json& obj, std::initializer_list<std::string_view> known) {
  KeptKeys out;
  if (!obj.is_object()) return out;
  std::string after;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool isKnown = false;
    for (auto k : known) isKnown = isKnown || k == it.key();
    if (isKnown) {
      after = it.key();
    } else {
      out.push_back({after, it.key(), it.value().dump(-1, ' ', false, Json::error_handler_t::replace)});
    }
  }
  return out;
}

Json WithKept(const Json& written, const KeptKeys& kept) {
  if (kept.empty() || !written.is_object()) return written;
  Json out = Json::object();
  auto putAfter = [&](std::string_view anchor) {
    for (const auto& k : kept) {
      if (k.after != anchor || written.contains(k.key)) continue;
      auto v = Parse(k.value);
      out[k.key] = v ? std::move(*v) : Json();
    }
  };
  putAfter("");
  for (auto it = written.begin(); it != written.end(); ++it) {
    out[it.key()] = it.value();
    putAfter(it.key());
  }
  for (const auto& k : kept) {
    if (out.contains(k.key) || written.contains(k.key)) continue;
    auto v = Parse(k.value);
    out[k.key] = v ? std::move(*v) : Json();
  }
  return out;
}

std::string Dump(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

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
  return it == obj.end() ? std::vector<std::string>{} : Strings(*it);
}

double GetDouble(const Json& obj, const char* key, double fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

}  // namespace platform::json
