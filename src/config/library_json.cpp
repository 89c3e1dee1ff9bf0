#include "config/library_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/ascii.h"

namespace config::detail {
namespace {

// Far below the general reader's limit: anything deeper goes to it.
constexpr int kDepth = 64;

// One pass over the text. Every method returns false at the first thing it
// does not accept, and the whole read is then given up.
class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // File is LibraryFile (every field) or LibraryList (the shown ones and
  // each record's place): both check the same text the same way.
  template <class File>
  bool file(File& f) {
    skipBlank();
    if (!eat('{')) return false;
    // Each list may appear once: with a repeated key the general reader keeps
    // the last value, which is left to it.
    bool seen[3] = {false, false, false};
    skipBlank();
    if (eat('}')) return finish();
    for (;;) {
      std::string_view key;
      if (!rawKey(key)) return false;
      int which = key == "skills" ? 0 : key == "mcp_servers" ? 1 : key == "plugins" ? 2 : -1;
      if (which >= 0) {
        if (seen[which]) return false;
        seen[which] = true;
        bool ok = which == 0 ? list(f.skills, 1) : which == 1 ? list(f.mcp_servers, 1) : list(f.plugins, 1);
        if (!ok) return false;
      } else if (!skipValue(1)) {
        return false;
      }
      skipBlank();
      if (eat('}')) return finish();
      if (!eat(',')) return false;
      skipBlank();
    }
  }

 public:
  // One entry's record alone: an object and nothing else around it.
  bool record(LibraryItem& it) {
    skipBlank();
    if (p_ >= end_ || *p_ != '{' || !item(it, 0)) return false;
    return finish();
  }

 private:
  bool finish() {
    skipBlank();
    return p_ == end_;
  }

  void skipBlank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool eat(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // A key without escapes (an escaped one is left to the general reader),
  // the blanks and the colon after it.
  bool rawKey(std::string_view& key) {
    if (!eat('"')) return false;
    const char* start = p_;
    if (!scanPlain()) return false;
    if (p_ >= end_ || *p_ != '"') return false;
    key = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
    skipBlank();
    if (!eat(':')) return false;
    skipBlank();
    return true;
  }

  // Advances over string bytes up to a quote, a backslash or the end;
  // false on a control character or bytes that are not UTF-8.
  bool scanPlain() {
    while (p_ < end_) {
      // Eight plain ASCII bytes at a time: most of a library is long texts.
      while (end_ - p_ >= 8 && plainWord(p_)) p_ += 8;
      if (p_ >= end_) break;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\') return true;
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8()) return false;
    }
    return true;
  }

  // Whether none of 8 bytes is a quote, a backslash, a control character or
  // above 0x7F (exact for "none"; any of them sends the bytes one by one).
  static bool plainWord(const char* at) {
    uint64_t v;
    std::memcpy(&v, at, sizeof v);
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t high = 0x8080808080808080ull;
    auto zeroByte = [](uint64_t x) { return (x - ones) & ~x & high; };
    const uint64_t special = v | ((v - 0x20 * ones) & ~v) | zeroByte(v ^ ('"' * ones)) | zeroByte(v ^ ('\\' * ones));
    return (special & high) == 0;
  }

  // One multi-byte UTF-8 character: no overlong form, no surrogate, at most U+10FFFF.
  bool utf8() {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const size_t left = static_cast<size_t>(end_ - p_);
    auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return i < left && u[i] >= lo && u[i] <= hi; };
    const unsigned c = u[0];
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = cont(1) ? 2 : 0;
    } else if (c == 0xE0) {
      n = cont(1, 0xA0) && cont(2) ? 3 : 0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      n = cont(1) && cont(2) ? 3 : 0;
    } else if (c == 0xED) {
      n = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    } else if (c == 0xF0) {
      n = cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    } else if (c >= 0xF1 && c <= 0xF3) {
      n = cont(1) && cont(2) && cont(3) ? 4 : 0;
    } else if (c == 0xF4) {
      n = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    p_ += n;
    return n != 0;
  }

  bool hex4(unsigned& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = platform::text::HexDigit(*p_++);
      if (d < 0) return false;
      v = (v << 4) | static_cast<unsigned>(d);
    }
    return true;
  }

  static void appendUtf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // A string value after its opening quote, decoded into out (checked and
  // dropped when out is null).
  bool string(std::string* out) {
    for (;;) {
      const char* start = p_;
      if (!scanPlain() || p_ >= end_) return false;
      if (out) out->append(start, static_cast<size_t>(p_ - start));
      if (*p_++ == '"') return true;
      if (p_ >= end_) return false;
      const char e = *p_++;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned lo = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if (out) appendUtf8(out, cp);
          continue;
        }
        default: return false;
      }
      if (out) out->push_back(plain);
    }
  }

  // A number's text, checked against the JSON grammar.
  bool number(std::string_view& text, bool& integral) {
    const char* start = p_;
    eat('-');
    if (p_ >= end_) return false;
    auto digit = [this] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    if (*p_ == '0') {
      ++p_;
    } else if (digit()) {
      while (digit()) ++p_;
    } else {
      return false;
    }
    integral = true;
    if (eat('.')) {
      integral = false;
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (!eat('+')) eat('-');
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    text = std::string_view(start, static_cast<size_t>(p_ - start));
    return true;
  }

  enum class Kind { Other, Integer, Float };
  // A number: an integer that fits 64 signed bits, or a finite double.
  // Anything else (wider integers, overflow) is left to the general reader.
  bool numberValue(Kind& kind, int64_t& i, double& d) {
    std::string_view text;
    bool integral = false;
    if (!number(text, integral)) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (integral) {
      auto [ptr, ec] = std::from_chars(first, last, i);
      if (ec != std::errc() || ptr != last) return false;
      kind = Kind::Integer;
      return true;
    }
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || ptr != last || !std::isfinite(d)) return false;
    kind = Kind::Float;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Any value, checked and dropped.
  bool skipValue(int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '"': ++p_; return string(nullptr);
      case '{': {
        if (++depth > kDepth) return false;
        ++p_;
        skipBlank();
        if (eat('}')) return true;
        for (;;) {
          if (!eat('"') || !string(nullptr)) return false;
          skipBlank();
          if (!eat(':')) return false;
          skipBlank();
          if (!skipValue(depth)) return false;
          skipBlank();
          if (eat('}')) return true;
          if (!eat(',')) return false;
          skipBlank();
        }
      }
      case '[': {
        if (++depth > kDepth) return false;
        ++p_;
        skipBlank();
        if (eat(']')) return true;
        for (;;) {
          if (!skipValue(depth)) return false;
          skipBlank();
          if (eat(']')) return true;
          if (!eat(',')) return false;
          skipBlank();
        }
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: {
        Kind kind;
        int64_t i;
        double d;
        return numberValue(kind, i, d);
      }
    }
  }

  // A known key's string: the text when it is one, else empty (the value
  // still checked); checked only when out is null.
  bool text(std::string* out, int depth) {
    if (p_ < end_ && *p_ == '"') {
      ++p_;
      return string(out);
    }
    return skipValue(depth);
  }

  // Checked only when out is null.
  bool ratings(std::map<std::string, int64_t>* out, int depth) {
    if (p_ >= end_ || *p_ != '{') return skipValue(depth);
    if (++depth > kDepth) return false;
    ++p_;
    keys_.clear();
    skipBlank();
    if (!eat('}')) {
      for (;;) {
        std::string_view key;
        if (!rawKey(key)) return false;
        keys_.push_back(key);
        if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
          Kind kind;
          int64_t i;
          double d;
          if (!numberValue(kind, i, d)) return false;
          if (kind == Kind::Integer && out) out->emplace(std::string(key), i);
        } else if (!skipValue(depth)) {
          return false;
        }
        skipBlank();
        if (eat('}')) break;
        if (!eat(',')) return false;
        skipBlank();
      }
    }
    std::sort(keys_.begin(), keys_.end());
    return std::adjacent_find(keys_.begin(), keys_.end()) == keys_.end();
  }

  // Item is LibraryItem, MCPServer or LibraryEntry (whose usage, installers
  // and ratings are checked and dropped).
  template <class Item>
  bool item(Item& it, int depth) {
    constexpr bool whole = std::is_base_of_v<LibraryItem, Item>;
    if (++depth > kDepth) return false;
    ++p_;  // the opening brace
    unsigned seen = 0;
    skipBlank();
    if (eat('}')) return true;
    for (;;) {
      std::string_view key;
      if (!rawKey(key)) return false;
      int field = -1;
      bool ok = true;
      if (key == "id")
        ok = text(&it.id, depth), field = 0;
      else if (key == "name")
        ok = text(&it.name, depth), field = 1;
      else if (key == "description")
        ok = text(&it.description, depth), field = 2;
      else if (key == "usage")
        ok = text(kept<whole>(it, &LibraryItem::usage), depth), field = 3;
      else if (key == "installed_at")
        ok = text(kept<whole>(it, &LibraryItem::installed_at), depth), field = 4;
      else if (key == "installed_by")
        ok = text(kept<whole>(it, &LibraryItem::installed_by), depth), field = 5;
      else if (key == "ratings")
        ok = ratings(kept<whole>(it, &LibraryItem::ratings), depth), field = 6;
      else if (key == "avg_rating")
        ok = avgRating(it.avg_rating, depth), field = 7;
      else if (key == "url" && kHasURL<Item>)
        ok = urlOf(it, depth), field = 8;
      else
        ok = skipValue(depth);
      if (!ok) return false;
      if (field >= 0) {
        if (seen & (1u << field)) return false;
        seen |= 1u << field;
      }
      skipBlank();
      if (eat('}')) return true;
      if (!eat(',')) return false;
      skipBlank();
    }
  }

  template <class Item>
  static constexpr bool kHasURL = std::is_same_v<Item, MCPServer> || std::is_same_v<Item, LibraryEntry>;

  // A whole record's field, or null (checked only) for a list's entry.
  template <bool whole, class Item, class Field>
  static Field* kept(Item& it, Field LibraryItem::*field) {
    if constexpr (whole)
      return &(it.*field);
    else
      return nullptr;
  }

  // An entry read for a list checks a url as the whole record of an MCP
  // server does, so both give up on the same texts; only the record keeps it.
  template <class Item>
  bool urlOf(Item& it, int depth) {
    if constexpr (std::is_same_v<Item, MCPServer>)
      return text(&it.url, depth);
    else if constexpr (kHasURL<Item>)
      return text(nullptr, depth);
    else
      return skipValue(depth);
  }

  bool avgRating(std::optional<double>& out, int depth) {
    if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
      Kind kind;
      int64_t i;
      double d;
      if (!numberValue(kind, i, d)) return false;
      out = kind == Kind::Integer ? static_cast<double>(i) : d;
      return true;
    }
    return skipValue(depth);
  }

  // A list of entries: elements that are not objects are skipped; a value
  // that is not a list gives none.
  template <class Item>
  bool list(std::vector<Item>& out, int depth) {
    if (p_ >= end_ || *p_ != '[') return skipValue(depth);
    if (++depth > kDepth) return false;
    ++p_;
    skipBlank();
    if (eat(']')) return true;
    for (;;) {
      if (p_ < end_ && *p_ == '{') {
        const char* start = p_;
        auto& it = out.emplace_back();
        if (!item(it, depth)) return false;
        if constexpr (std::is_same_v<Item, LibraryEntry>)
          it.record = {static_cast<uint64_t>(start - begin_), static_cast<uint64_t>(p_ - start)};
      } else if (!skipValue(depth)) {
        return false;
      }
      skipBlank();
      if (eat(']')) return true;
      if (!eat(',')) return false;
      skipBlank();
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<std::string_view> keys_;
};

template <class File>
std::optional<File> decodeFast(std::string_view text) {
  // A byte order mark is left to the general reader.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  File f;
  if (!Reader(text).file(f)) return std::nullopt;
  return f;
}

}  // namespace

std::optional<LibraryFile> DecodeLibraryFast(std::string_view text) { return decodeFast<LibraryFile>(text); }

std::optional<LibraryList> DecodeLibraryListFast(std::string_view text) { return decodeFast<LibraryList>(text); }

std::optional<LibraryItem> DecodeLibraryRecordFast(std::string_view text) {
  LibraryItem it;
  if (!Reader(text).record(it)) return std::nullopt;
  return it;
}

}  // namespace config::detail
