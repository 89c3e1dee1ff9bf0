/*
 * Checks the streaming multipart parser and how a boundary is taken from a Content-Type value. The
 * parse helper drives a Parser through its three callbacks: a part head, content bytes and a part
 * end. It collects each part as one string and feeds the body in pieces split at given offsets
 * before calling Done. The main test runs every body whole, split at each single offset, and byte
 * by byte, and every way of splitting must give the same parts. A failed Feed or Done turns the
 * whole result into a single error entry.
 */
#include "transfer/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using transfer::multipart::Boundary;
using transfer::multipart::Parser;

// What a parse gave: one line per part, "name|filename|content", or "error".
std::vector<std::string> parse(const std::string& body, const std::string& boundary, const std::vector<size_t>& cuts) {
  std::vector<std::string> parts;
  bool inPart = false;
  Parser p(boundary, {[&](const transfer::multipart::PartHead& h) {
                        parts.push_back(h.name + "|" + (h.hasFilename ? h.filename : "<none>") + "|");
                        inPart = true;
                        return true;
                      },
                      [&](const char* d, size_t n) {
                        // Content must arrive only between a head and its end callback, and inPart
                        // tracks that window.
                        EXPECT_TRUE(inPart);
                        parts.back().append(d, n);
                        return true;
                      },
                      [&] {
                        inPart = false;
                        return true;
                      }});
  size_t at = 0;
  // Cuts are absolute offsets in ascending order. Each piece runs from the previous cut to this
  // one, and the rest of the body goes in the last Feed.
  for (size_t cut : cuts) {
    if (!p.Feed(body.data() + at, cut - at)) return {"error"};
    at = cut;
  }
  // Done fails when the closing delimiter never came. So a body whose parts all completed still
  // gives error, as the no-closing-delimiter case expects.
  if (!p.Feed(body.data() + at, body.size() - at) || !p.Done()) return {"error"};
  EXPECT_FALSE(inPart);
  return parts;
}

TEST(Multipart, PartsWhereverTheBlocksAreCut) {
  const std::string crlf = "\r\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {"two parts, preamble and epilogue",
       "ignored preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n"
       "Content-Type: text/plain\r\n\r\nalpha\r\n--XyZ\r\ncontent-disposition: form-data; name=manifest\r\n\r\n"
       "{}\r\n--XyZ--\r\nepilogue",
       {"files|a.txt|alpha", "manifest|<none>|{}"}},
      // Content that looks like the start of a delimiter, and a CR LF run.
      {"near delimiters in the content",
       "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"b\"\r\n\r\n"
       "\r\n--XyQ\r\r\n--Xy\r\n\r\n--XyZ--",
       {"files|b|\r\n--XyQ\r\r\n--Xy\r\n"}},
      {"empty content, padding after the delimiter, quoted escapes",
       "--XyZ  \r\nContent-Disposition: form-data; name=\"files\"; filename=\"q\\\"x.txt\"\r\n\r\n\r\n--XyZ--",
       {"files|q\"x.txt|"}},
      {"a part without headers", "--XyZ\r\n\r\nraw\r\n--XyZ--\r\n", {"|<none>|raw"}},
      {"no closing delimiter",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc\r\n--XyZ\r\n",
       {"error"}},
      {"no delimiter at all", "just text", {"error"}},
      {"garbage after a delimiter", "--XyZ junk\r\n\r\nx\r\n--XyZ--", {"error"}},
      {"a header line without a colon", "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--", {"error"}},
      {"a part head past its cap", "--XyZ\r\nX-A: " + std::string(20000, 'a') + "\r\n\r\nx\r\n--XyZ--", {"error"}},
  };
  // The byte-by-byte run passes cuts 1 through size-1, so every piece is one byte long and the
  // final Feed carries the last one.
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.body, "XyZ", {}), c.want) << c.name;
    // Every single cut, and the body byte by byte.
    for (size_t cut = 1; cut < c.body.size(); ++cut)
      EXPECT_EQ(parse(c.body, "XyZ", {cut}), c.want) << c.name << " @" << cut;
    std::vector<size_t> every;
    for (size_t i = 1; i < c.body.size(); ++i) every.push_back(i);
    EXPECT_EQ(parse(c.body, "XyZ", every), c.want) << c.name << " byte by byte";
  }
}

TEST(Multipart, BoundaryOfTheContentType) {
  struct Case {
    const char* type;
    std::optional<std::string> want;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b\"", "a b"},
      {"multipart/form-data; charset=utf-8; boundary=----x", "----x"},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"application/x-www-form-urlencoded", std::nullopt},
  };
  // Type and parameter names match without regard to case, and a quoted value may hold a space.
  // Other parameters may come before the boundary. Only form-data with a non-empty boundary is
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(Boundary(c.type), c.want) << c.type;
  EXPECT_EQ(Boundary("multipart/form-data; boundary=" + std::string(71, 'a')), std::nullopt);
}

}  // namespace
