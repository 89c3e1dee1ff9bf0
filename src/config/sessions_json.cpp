#include "config/sessions_json.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <variant>

#include "config/fast_fields.h"
#include "config/record_fields.h"
#include "platform/json.h"
#include "platform/json_keys.h"

namespace config::detail {
namespace {

namespace dom = simdjson::dom;
using platform::json::KeptKeys;

// ---- reading ----

// The objects of a list, decoded; false when the list is something else or
// holds something else than objects (the general reader names it).
template <class T, size_t N>
bool decodeList(dom::element list, const std::array<Field<T>, N>& fields, std::vector<T>& out) {
  if (list.is_null()) return true;
  dom::array arr;
  if (list.get(arr) != simdjson::SUCCESS) return false;
  out.reserve(arr.size());
  const auto keys = platform::json::KeysOf(fields);
  for (dom::element el : arr) {
    dom::object obj;
    if (el.get(obj) != simdjson::SUCCESS) return false;
    if (!DecodeFieldsFast(obj, fields, keys, out.emplace_back())) return false;
  }
  return true;
}

// One parser for the whole process, its buffers kept for every later read:
// a parser per thread made each new thread's first read allocate and fault
// in buffers several times the text's size, the larger part of a cold read.
std::mutex parserLock;

dom::parser& parser() {
  static dom::parser p;
  return p;
}

// The parsed root object of the text, parsed with the shared parser, which
// the caller holds locked while it reads the result. The text is copied only
// when fewer than the parser's padding bytes are readable after it.
bool parseRoot(std::string_view text, size_t spare, dom::object& root) {
  auto& p = parser();
  if (p.capacity() < text.size() || p.max_depth() != platform::json::kMaxDepth) {
    if (p.allocate(text.size(), platform::json::kMaxDepth) != simdjson::SUCCESS) return false;
  }
  dom::element doc;
  return p.parse(text.data(), text.size(), spare < simdjson::SIMDJSON_PADDING).get(doc) == simdjson::SUCCESS &&
         doc.get(root) == simdjson::SUCCESS;
}

// Which list a key of the root names: 0 legacy sessions, 1 conversations,
// 2 project settings, -1 another key.
int rootList(std::string_view key) {
  for (size_t i = 0; i < kSessionsLists.size(); ++i)
    if (key == kSessionsLists[i]) return static_cast<int>(i);
  return -1;
}

// ---- writing ----

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(2 * depth), ' '); }

// A known key's value as written: a string, true, or a list of strings.
struct Member {
  std::string_view key;
  const std::string* text = nullptr;
  const std::vector<std::string>* list = nullptr;
  bool flag = false;
};

void writeList(std::string& out, const std::vector<std::string>& list, int depth) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",\n";
    indent(out, depth + 1);
    platform::json::AppendQuoted(out, list[i]);
  }
  out += '\n';
  indent(out, depth);
  out += ']';
}

// Known keys are plain ASCII words: written as they are.
void writeMember(std::string& out, std::string_view key, int depth, bool first, bool known = true) {
  out += first ? "\n" : ",\n";
  indent(out, depth + 1);
  if (known) {
    out += '"';
    out += key;
    out += '"';
  } else {
    platform::json::AppendQuoted(out, key);
  }
  out += ": ";
}

void writeValue(std::string& out, const Member& m, int depth) {
  if (m.text)
    platform::json::AppendQuoted(out, *m.text);
  else if (m.list)
    writeList(out, *m.list, depth + 1);
  else
    out += m.flag ? "true" : "false";
}

// An object of known members and kept keys, as the general encoder places them.
void writeObject(std::string& out, std::span<const Member> members, const KeptKeys& kept, int depth) {
  if (members.empty() && kept.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  if (kept.empty()) {
    for (size_t i = 0; i < members.size(); ++i) {
      writeMember(out, members[i].key, depth, i == 0);
      writeValue(out, members[i], depth);
    }
  } else {
    std::array<std::string_view, 16> keys{};
    for (size_t i = 0; i < members.size(); ++i) keys[i] = members[i].key;
    bool first = true;
    for (const auto& slot : platform::json::KeptOrder(std::span(keys.data(), members.size()), kept)) {
      if (slot.kept) {
        writeMember(out, kept[slot.index].key, depth, first, false);
        platform::json::AppendKeptValue(out, kept[slot.index].value, depth + 1);
      } else {
        writeMember(out, members[slot.index].key, depth, first);
        writeValue(out, members[slot.index], depth);
      }
      first = false;
    }
  }
  out += '\n';
  indent(out, depth);
  out += '}';
}

// The members of one record, as the general encoder writes them from the same
// table.
template <class T, size_t N>
void writeFields(std::string& out, const T& r, const std::array<Field<T>, N>& fields, int depth) {
  static_assert(N <= 16);
  std::array<Member, N> items{};
  size_t n = 0;
  for (const auto& f : fields) {
    if (const auto* text = std::get_if<std::string T::*>(&f.member)) {
      if (f.codec != Codec::OmitEmpty || !(r.**text).empty()) items[n++] = {f.key, &(r.**text), nullptr, false};
    } else if (const auto* flag = std::get_if<bool T::*>(&f.member)) {
      if (f.codec != Codec::OmitEmpty || r.**flag) items[n++] = {f.key, nullptr, nullptr, r.**flag};
    } else if (const auto* list = std::get_if<std::vector<std::string> T::*>(&f.member)) {
      if (f.codec != Codec::OmitEmpty || !(r.**list).empty()) items[n++] = {f.key, nullptr, &(r.**list), false};
    }
  }
  writeObject(out, std::span<const Member>(items.data(), n), r.kept, depth);
}

// The writer above knows texts, flags and lists: a number in a record of the
// history would otherwise be left out of the file.
template <class T, size_t N>
consteval bool onlyTextsFlagsAndLists(const std::array<Field<T>, N>& fields) {
  for (const auto& f : fields)
    if (std::holds_alternative<int64_t T::*>(f.member)) return false;
  return true;
}
static_assert(onlyTextsFlagsAndLists(kLegacyFields) && onlyTextsFlagsAndLists(kConversationFields) &&
              onlyTextsFlagsAndLists(kSettingsFields));

void writeRecord(std::string& out, const LegacySession& s, int depth) { writeFields(out, s, kLegacyFields, depth); }
void writeRecord(std::string& out, const Conversation& c, int depth) {
  writeFields(out, c, kConversationFields, depth);
}
void writeRecord(std::string& out, const ProjectSettings& s, int depth) { writeFields(out, s, kSettingsFields, depth); }

// A list of records as the value of a member `depth` levels deep.
template <class T>
void writeRecords(std::string& out, const std::vector<T>& list, int depth) {
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",\n";
    indent(out, depth + 1);
    writeRecord(out, list[i], depth + 1);
  }
  out += '\n';
  indent(out, depth);
  out += ']';
}

}  // namespace

size_t SessionsTextPadding() { return simdjson::SIMDJSON_PADDING; }

std::optional<SessionsFile> DecodeSessionsFast(std::string_view text, size_t spare) {
  std::lock_guard hold(parserLock);
  dom::object root;
  if (!parseRoot(text, spare, root)) return std::nullopt;
  SessionsFile f;
  uint32_t seen = 0;
  std::string_view after;
  for (auto [key, value] : root) {
    int i = rootList(key);
    if (i < 0) {
      if (!keep(f.kept, after, key, value)) return std::nullopt;
      continue;
    }
    if (seen & (1u << i)) return std::nullopt;
    seen |= 1u << i;
    after = key;
    bool ok = i == 0   ? decodeList(value, kLegacyFields, f.sessions)
              : i == 1 ? decodeList(value, kConversationFields, f.conversations)
                       : decodeList(value, kSettingsFields, f.project_settings);
    if (!ok) return std::nullopt;
  }
  // `after` views the parser's buffer: the kept keys own their copies.
  return f;
}

std::optional<std::vector<ProjectSettings>> DecodeSettingsFast(std::string_view text, size_t spare) {
  std::lock_guard hold(parserLock);
  dom::object root;
  if (!parseRoot(text, spare, root)) return std::nullopt;
  std::vector<ProjectSettings> out;
  uint32_t seen = 0;
  for (auto [key, value] : root) {
    int i = rootList(key);
    if (i < 0) continue;
    // A repeated list is the general reader's to settle, whichever it is.
    if (seen & (1u << i)) return std::nullopt;
    seen |= 1u << i;
    if (i == 2 && !decodeList(value, kSettingsFields, out)) return std::nullopt;
  }
  return out;
}

std::string EncodeSessionsDirect(const SessionsFile& f) {
  std::array<std::string_view, 3> keys{};
  std::array<int, 3> lists{};
  size_t n = 0;
  auto add = [&](std::string_view key, bool empty, int list) {
    if (empty) return;
    keys[n] = key;
    lists[n++] = list;
  };
  add(kSessionsLists[0], f.sessions.empty(), 0);
  add(kSessionsLists[1], f.conversations.empty(), 1);
  add(kSessionsLists[2], f.project_settings.empty(), 2);
  if (n == 0 && f.kept.empty()) return "{}";
  std::string out;
  // About what one conversation takes, so the text grows once or twice.
  out.reserve(256 + 320 * (f.sessions.size() + f.conversations.size() + f.project_settings.size()));
  out += '{';
  bool first = true;
  auto writeList = [&](size_t i) {
    writeMember(out, keys[i], 0, first);
    first = false;
    if (lists[i] == 0)
      writeRecords(out, f.sessions, 1);
    else if (lists[i] == 1)
      writeRecords(out, f.conversations, 1);
    else
      writeRecords(out, f.project_settings, 1);
  };
  if (f.kept.empty()) {
    for (size_t i = 0; i < n; ++i) writeList(i);
  } else {
    for (const auto& slot : platform::json::KeptOrder(std::span(keys.data(), n), f.kept)) {
      if (slot.kept) {
        writeMember(out, f.kept[slot.index].key, 0, first, false);
        first = false;
        platform::json::AppendKeptValue(out, f.kept[slot.index].value, 1);
      } else {
        writeList(slot.index);
      }
    }
  }
  out += "\n}";
  return out;
}

}  // namespace config::detail
