#include "config/sessions_json.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/json.h"

namespace config::detail {
namespace {

namespace dom = simdjson::dom;
using platform::json::KeptKeys;

// ---- reading ----

// What a known key holds: a string, a boolean, or a list of strings.
template <class T>
struct Field {
  std::string_view key;
  std::string T::*text = nullptr;
  bool T::*flag = nullptr;
  std::vector<std::string> T::*list = nullptr;
};

template <class T>
constexpr Field<T> text(std::string_view key, std::string T::*m) {
  return {key, m, nullptr, nullptr};
}

constexpr std::array<Field<Conversation>, 11> kConversationFields = {{
    text("id", &Conversation::id),
    text("title", &Conversation::title),
    text("user", &Conversation::user),
    text("project", &Conversation::project),
    text("branch", &Conversation::branch),
    text("cli", &Conversation::cli),
    text("tmux_session", &Conversation::tmux_session),
    text("created_at", &Conversation::created_at),
    text("updated_at", &Conversation::updated_at),
    text("last_action", &Conversation::last_action),
    {"archived", nullptr, &Conversation::archived, nullptr},
}};

constexpr std::array<Field<LegacySession>, 4> kLegacyFields = {{
    text("name", &LegacySession::name),
    text("project", &LegacySession::project),
    text("branch", &LegacySession::branch),
    text("user", &LegacySession::user),
}};

constexpr std::array<Field<ProjectSettings>, 3> kSettingsFields = {{
    text("project", &ProjectSettings::project),
    {"base_skills", nullptr, nullptr, &ProjectSettings::base_skills},
    text("updated_at", &ProjectSettings::updated_at),
}};

// The compact text the general reader keeps for an unknown key's value;
// false for values it is not worth matching here (numbers with a fraction or
// exponent, lists, objects).
bool keptText(dom::element v, std::string& out) {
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
bool keep(KeptKeys& kept, std::string_view after, std::string_view key, dom::element value) {
  for (const auto& k : kept)
    if (k.key == key) return false;
  platform::json::KeptKey k{std::string(after), std::string(key), {}};
  if (!keptText(value, k.value)) return false;
  kept.push_back(std::move(k));
  return true;
}

// The record of one object; false when it repeats a key or holds a known
// key of the wrong type (the general reader names it).
template <class T, size_t N>
bool decodeRecord(dom::object obj, const std::array<Field<T>, N>& fields, T& rec) {
  static_assert(N <= 32);
  uint32_t seen = 0;
  std::string_view after;
  for (auto [key, value] : obj) {
    size_t i = 0;
    while (i < N && fields[i].key != key) ++i;
    if (i == N) {
      if (!keep(rec.kept, after, key, value)) return false;
      continue;
    }
    if (seen & (1u << i)) return false;
    seen |= 1u << i;
    after = fields[i].key;
    const auto& f = fields[i];
    if (value.is_null()) continue;  // null stands for absent
    std::string_view s;
    bool b = false;
    dom::array items;
    if (f.text) {
      if (value.get(s) != simdjson::SUCCESS) return false;
      rec.*f.text = std::string(s);
    } else if (f.flag) {
      if (value.get(b) != simdjson::SUCCESS) return false;
      rec.*f.flag = b;
    } else {
      if (value.get(items) != simdjson::SUCCESS) return false;
      for (dom::element el : items) {
        if (el.get(s) != simdjson::SUCCESS) return false;
        (rec.*f.list).emplace_back(s);
      }
    }
  }
  return true;
}

// The objects of a list, decoded; false when the list is something else or
// holds something else than objects (the general reader names it).
template <class T, size_t N>
bool decodeList(dom::element list, const std::array<Field<T>, N>& fields, std::vector<T>& out) {
  if (list.is_null()) return true;
  dom::array arr;
  if (list.get(arr) != simdjson::SUCCESS) return false;
  out.reserve(arr.size());
  for (dom::element el : arr) {
    dom::object obj;
    if (el.get(obj) != simdjson::SUCCESS) return false;
    if (!decodeRecord(obj, fields, out.emplace_back())) return false;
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
  return key == "sessions" ? 0 : key == "conversations" ? 1 : key == "project_settings" ? 2 : -1;
}

// ---- writing ----

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(2 * depth), ' '); }

// A known key's value as written: a string, true, or a list of strings.
struct Member {
  std::string_view key;
  const std::string* text = nullptr;
  const std::vector<std::string>* list = nullptr;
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
    out += "true";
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

// Members of one record, in the order the general encoder writes them.
class Members {
 public:
  void text(std::string_view key, const std::string& v, bool omitEmpty = false) {
    if (!omitEmpty || !v.empty()) items_[n_++] = {key, &v, nullptr};
  }
  void flag(std::string_view key, bool v) {
    if (v) items_[n_++] = {key, nullptr, nullptr};
  }
  void list(std::string_view key, const std::vector<std::string>& v) {
    if (!v.empty()) items_[n_++] = {key, nullptr, &v};
  }
  std::span<const Member> span() const { return {items_.data(), n_}; }

 private:
  std::array<Member, 16> items_{};
  size_t n_ = 0;
};

void writeRecord(std::string& out, const LegacySession& s, int depth) {
  Members m;
  m.text("name", s.name, true);
  m.text("project", s.project, true);
  m.text("branch", s.branch, true);
  m.text("user", s.user, true);
  writeObject(out, m.span(), s.kept, depth);
}

void writeRecord(std::string& out, const Conversation& c, int depth) {
  Members m;
  m.text("id", c.id);
  m.text("title", c.title);
  m.text("user", c.user);
  m.text("project", c.project);
  m.text("branch", c.branch);
  m.text("cli", c.cli);
  m.text("tmux_session", c.tmux_session);
  m.text("created_at", c.created_at);
  m.text("updated_at", c.updated_at);
  m.text("last_action", c.last_action, true);
  m.flag("archived", c.archived);
  writeObject(out, m.span(), c.kept, depth);
}

void writeRecord(std::string& out, const ProjectSettings& s, int depth) {
  Members m;
  m.text("project", s.project);
  m.list("base_skills", s.base_skills);
  m.text("updated_at", s.updated_at, true);
  writeObject(out, m.span(), s.kept, depth);
}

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
  add("sessions", f.sessions.empty(), 0);
  add("conversations", f.conversations.empty(), 1);
  add("project_settings", f.project_settings.empty(), 2);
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
