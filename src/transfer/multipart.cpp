#include "transfer/multipart.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii.h"

namespace transfer::multipart {
namespace {

// The line after a delimiter holds at most some padding; the head of one
// part a handful of short lines. Anything longer is not a form.
constexpr size_t kMaxDelimiterLine = 256;
constexpr size_t kMaxPartHead = 16 << 10;
constexpr size_t kMaxPartHeadLines = 32;

using platform::text::EqualFold;
using platform::text::TrimOWS;

// The parameters of a header value such as `form-data; name="files"; filename="a.txt"`,
// in order; quoted values lose their quotes and backslash escapes.
std::vector<std::pair<std::string, std::string>> params(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    size_t eq = value.find('=', i);
    size_t semi = value.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      i = semi;
      continue;
    }
    std::string key(TrimOWS(value.substr(i, eq - i)));
    size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v.push_back(value[j]);
      }
      i = value.find(';', j);
    } else {
      size_t stop = value.find(';', j);
      v = std::string(TrimOWS(value.substr(j, stop == std::string_view::npos ? std::string_view::npos : stop - j)));
      i = stop;
    }
    out.emplace_back(std::move(key), std::move(v));
  }
  return out;
}

}  // namespace

std::optional<std::string> Boundary(std::string_view contentType) {
  std::string_view type = TrimOWS(contentType.substr(0, contentType.find(';')));
  if (!EqualFold(type, "multipart/form-data")) return std::nullopt;
  for (auto& [key, value] : params(contentType)) {
    if (!EqualFold(key, "boundary")) continue;
    if (value.empty() || value.size() > 70) return std::nullopt;
    // Without line ends in the boundary, a delimiter can only begin at the
    // one "\r" it starts with: the parser relies on it.
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

Parser::Parser(std::string boundary, Handlers handlers) : delimiter_("\r\n--" + boundary), on_(std::move(handlers)) {
  // The first delimiter may open the body without a line end before it.
  carry_ = "\r\n";
}

bool Parser::fail() {
  state_ = State::Failed;
  return false;
}

bool Parser::emit(const char* p, size_t n) {
  if (state_ != State::Body || n == 0) return true;
  return on_.data(p, n) || fail();
}

bool Parser::Feed(const char* p, size_t n) {
  const char* end = p + n;
  while (p < end) {
    switch (state_) {
      case State::Preamble:
      case State::Body:
        if (!scan(p, end)) return fail();
        break;
      case State::AfterDelimiter:
        if (!afterDelimiter(p, end)) return fail();
        break;
      case State::Headers:
        if (!headers(p, end)) return fail();
        break;
      case State::Epilogue: return true;
      case State::Failed: return false;
    }
  }
  return state_ != State::Failed;
}

bool Parser::scan(const char*& p, const char* end) {
  auto found = [&](const char* after) {
    p = after;
    carry_.clear();
    if (state_ == State::Body && !on_.end()) return false;
    state_ = State::AfterDelimiter;
    line_.clear();
    return true;
  };
  if (!carry_.empty()) {
    const size_t need = delimiter_.size() - carry_.size();
    const size_t k = std::min(need, static_cast<size_t>(end - p));
    if (std::memcmp(p, delimiter_.data() + carry_.size(), k) == 0) {
      if (k == need) return found(p + k);
      carry_.append(p, k);
      p += k;
      return true;
    }
    // The held bytes were content after all; no delimiter can start inside
    // them, since its only "\r" is its first byte.
    std::string held = std::move(carry_);
    carry_.clear();
    if (!emit(held.data(), held.size())) return false;
  }
  const size_t len = static_cast<size_t>(end - p);
  if (const void* hit = ::memmem(p, len, delimiter_.data(), delimiter_.size())) {
    const char* at = static_cast<const char*>(hit);
    if (!emit(p, static_cast<size_t>(at - p))) return false;
    return found(at + delimiter_.size());
  }
  // Hold back a tail that may be the start of a delimiter split across blocks.
  const char* keep = end;
  for (const char* q = end - std::min(len, delimiter_.size() - 1); q < end; ++q) {
    if (*q == '\r' && std::memcmp(q, delimiter_.data(), static_cast<size_t>(end - q)) == 0) {
      keep = q;
      break;
    }
  }
  if (!emit(p, static_cast<size_t>(keep - p))) return false;
  carry_.assign(keep, end);
  p = end;
  return true;
}

bool Parser::afterDelimiter(const char*& p, const char* end) {
  while (p < end) {
    line_.push_back(*p++);
    if (line_ == "--") {
      state_ = State::Epilogue;
      p = end;
      return true;
    }
    if (line_.size() > kMaxDelimiterLine) return false;
    if (line_.size() >= 2 && line_.ends_with("\r\n")) {
      std::string_view pad(line_.data(), line_.size() - 2);
      if (pad.find_first_not_of(" \t") != std::string_view::npos) return false;
      state_ = State::Headers;
      line_.clear();
      headerLines_ = 0;
      return true;
    }
  }
  return true;
}

bool Parser::headers(const char*& p, const char* end) {
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* stop = nl ? static_cast<const char*>(nl) + 1 : end;
    if (line_.size() + static_cast<size_t>(stop - p) > kMaxPartHead) return false;
    line_.append(p, stop);
    p = stop;
    if (!nl) return true;
    if (!line_.ends_with("\r\n")) return false;
    if (++headerLines_ > kMaxPartHeadLines) return false;
    if (line_ != "\r\n" && !line_.ends_with("\r\n\r\n")) continue;

    PartHead head;
    std::string_view rest(line_);
    while (!rest.empty()) {
      size_t eol = rest.find("\r\n");
      std::string_view l = rest.substr(0, eol);
      rest.remove_prefix(eol + 2);
      if (l.empty()) break;
      size_t colon = l.find(':');
      if (colon == std::string_view::npos) return false;
      if (!EqualFold(TrimOWS(l.substr(0, colon)), "content-disposition")) continue;
      for (auto& [key, value] : params(l.substr(colon + 1))) {
        if (EqualFold(key, "name")) {
          head.name = std::move(value);
        } else if (EqualFold(key, "filename")) {
          head.filename = std::move(value);
          head.hasFilename = true;
        }
      }
    }
    line_.clear();
    state_ = State::Body;
    return on_.begin(head);
  }
  return true;
}

}  // namespace transfer::multipart
