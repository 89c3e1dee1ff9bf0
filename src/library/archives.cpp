#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "library/library.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/places.h"
#include "platform/text.h"

namespace library {

namespace fsx = platform::fsx;
namespace text = platform::text;
using platform::json::Json;

namespace {

constexpr std::string_view kTranscriptExt = ".jsonl";

// Calls onLine for each line (without its "\n") until it returns true.
// Gives up on a read error or a line longer than kMaxLineBytes.
template <class F>
void forEachLine(int fd, F&& onLine) {
  constexpr size_t kChunk = 64 * 1024;
  std::string buf;
  size_t scanned = 0;
  for (;;) {
    size_t nl = buf.find('\n', scanned);
    if (nl != std::string::npos) {
      if (nl > kMaxLineBytes) return;
      if (onLine(std::string_view(buf).substr(0, nl))) return;
      buf.erase(0, nl + 1);
      scanned = 0;
      continue;
    }
    scanned = buf.size();
    if (buf.size() > kMaxLineBytes) return;
    auto chunk = fsx::ReadUpTo(fd, kChunk, "transcript");
    if (!chunk) return;
    if (chunk->empty()) {
      if (!buf.empty()) onLine(buf);
      return;
    }
    buf += *chunk;
  }
}

// "Z" or "+hh:mm" / "-hh:mm" at the end of a time stamp that already parsed.
int offsetOf(const std::string& stamp) {
  if (stamp.empty() || stamp.back() == 'Z' || stamp.back() == 'z' || stamp.size() < 6) return 0;
  std::string_view tail = std::string_view(stamp).substr(stamp.size() - 6);
  int h = (tail[1] - '0') * 10 + (tail[2] - '0');
  int m = (tail[4] - '0') * 10 + (tail[5] - '0');
  return (tail[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
}

// The clock counts nanoseconds in 64 bits (about 1678 to 2261): a stamp
// outside that span would wrap around, so it counts as no time stamp.
bool representable(const std::string& stamp) {
  if (stamp.size() < 4) return false;
  int year = 0;
  for (char c : stamp.substr(0, 4)) {
    if (c < '0' || c > '9') return false;
    year = year * 10 + (c - '0');
  }
  return year >= 1700 && year <= 2200;
}

const Json* textField(const Json& obj, const char* key, bool& bad) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_string()) {
    bad = true;
    return nullptr;
  }
  return &*it;
}

platform::TimePoint modTime(const struct stat& st) {
  using namespace std::chrono;
  auto d = seconds{st.st_mtim.tv_sec} + nanoseconds{st.st_mtim.tv_nsec};
  return platform::TimePoint{duration_cast<system_clock::duration>(d)};
}

}  // namespace

std::string decodeContent(const Json& content) {
  if (content.is_string()) return text::Trim(content.get_ref<const std::string&>());
  if (!content.is_array()) return "";
  std::vector<std::string> parts;
  for (const auto& block : content) {
    if (!block.is_object()) return "";
    bool bad = false;
    const Json* type = textField(block, "type", bad);
    const Json* txt = textField(block, "text", bad);
    if (bad) return "";
    if (!type || !txt || type->get_ref<const std::string&>() != "text") continue;
    if (!txt->get_ref<const std::string&>().empty()) parts.push_back(txt->get<std::string>());
  }
  return text::Trim(text::Join(parts, " "));
}

namespace {

FirstMessage firstUserMessageIn(int fd) {
  FirstMessage out;
  forEachLine(fd, [&](std::string_view line) {
    if (text::Trim(line).empty()) return false;
    auto parsed = platform::json::Parse(line);
    if (!parsed || !parsed->is_object()) return false;
    const Json& j = *parsed;
    bool bad = false;
    const Json* type = textField(j, "type", bad);
    const Json* stamp = textField(j, "timestamp", bad);
    auto msg = j.find("message");
    bool msgOk = msg == j.end() || msg->is_null() || msg->is_object();
    if (bad || !msgOk || !type || type->get_ref<const std::string&>() != "user") return false;
    if (msg == j.end() || msg->is_null()) return false;
    const Json* role = textField(*msg, "role", bad);
    if (bad || !role || role->get_ref<const std::string&>() != "user") return false;
    auto content = msg->find("content");
    std::string body = content == msg->end() ? "" : decodeContent(*content);
    if (body.empty()) return false;

    out.text = std::move(body);
    out.found = true;
    if (stamp) {
      platform::TimePoint t;
      const std::string& s = stamp->get_ref<const std::string&>();
      if (representable(s) && platform::ParseRFC3339(s, t)) {
        out.time = t;
        out.offset = offsetOf(s);
      }
    }
    return true;
  });
  return out;
}

}  // namespace

FirstMessage firstUserMessage(const std::string& path) {
  auto fd = fsx::Open(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return {};
  return firstUserMessageIn(fd->get());
}

bool ValidSessionID(std::string_view id) {
  if (id.empty() || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return text::IsAsciiAlnum(c) || c == '_' || c == '-'; });
}

std::string ArchivesDir() { return fsx::Join({fsx::HomeDir(), ".claude/projects/-opt-claude-code-library"}); }

platform::Result<std::vector<ArchibaldSession>> ListArchibaldSessions() {
  if (fsx::HomeDir().empty()) return platform::Fail("dossier personnel introuvable ($HOME est vide)");
  const std::string dir = ArchivesDir();
  auto entries = fsx::ReadDir(dir);
  if (!entries) {
    if (auto st = fsx::Lstat(dir); !st && st.error().code == ENOENT) return std::vector<ArchibaldSession>{};
    return std::unexpected(entries.error());
  }
  // Each archive is looked up from its folder, not from the root: there can
  // be ten thousand of them.
  auto folder = fsx::OpenDir(dir, /*followLinks=*/true);
  std::vector<ArchibaldSession> out;
  for (const auto& e : *entries) {
    if (!e.name.ends_with(kTranscriptExt)) continue;
    std::string id = e.name.substr(0, e.name.size() - kTranscriptExt.size());
    // The id becomes an argument of the agent CLI: one that could read as an
    // option, or anything but a plain token, is never offered.
    if (!ValidSessionID(id)) continue;
    ArchibaldSession s;
    s.ID = std::move(id);
    s.Path = dir + "/" + e.name;
    const int at = folder ? folder->get() : AT_FDCWD;
    const std::string& name = folder ? e.name : s.Path;
    // Only plain files: opening a pipe left there would block the screen. A
    // file listed as one is opened without blocking and checked once open;
    // anything else (a link, a kind not given) is looked at before.
    std::optional<fsx::UniqueFd> fd;
    std::optional<struct stat> st;
    if (e.is_regular) {
      if (auto opened = fsx::OpenAtFollowing(at, name, O_RDONLY | O_NONBLOCK)) {
        if (auto got = fsx::Stat(opened->get())) {
          fd = std::move(*opened);
          st = *got;
        }
      }
    }
    if (!fd) {
      auto got = fsx::StatAtFollowing(at, name);
      if (!got || !S_ISREG(got->st_mode)) continue;
      st = *got;
      // One that cannot be opened is still listed, without its first message.
      if (auto opened = fsx::OpenAtFollowing(at, name, O_RDONLY | O_NONBLOCK)) fd = std::move(*opened);
    }
    if (!S_ISREG(st->st_mode)) continue;
    s.SizeBytes = static_cast<int64_t>(st->st_size);
    s.StartedAt = modTime(*st);
    FirstMessage first;
    if (fd) first = firstUserMessageIn(fd->get());
    if (first.found) {
      s.FirstMsg = std::move(first.text);
      if (first.time) {
        s.StartedAt = *first.time;
        s.StartedOffset = first.offset;
      }
    }
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ArchibaldSession& a, const ArchibaldSession& b) { return a.StartedAt > b.StartedAt; });
  return out;
}

}  // namespace library
