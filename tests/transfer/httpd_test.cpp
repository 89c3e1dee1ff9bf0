#include "transfer/httpd.h"

#include <gtest/gtest.h>

#include "transfer/transfer.h"

namespace {

using transfer::httpd::HeadScan;
using transfer::httpd::HeadScanner;

std::string scanOutcome(const std::string& received, size_t step) {
  HeadScanner s;
  HeadScan r;
  for (size_t n = std::min(step, received.size());; n = std::min(n + step, received.size())) {
    r = s.Scan(std::string_view(received).substr(0, n));
    if (r.kind != HeadScan::Incomplete || n == received.size()) break;
  }
  switch (r.kind) {
    case HeadScan::Complete: return "complete " + std::to_string(r.length);
    case HeadScan::Refused: return std::to_string(r.status) + " " + r.error;
    default: return "incomplete";
  }
}

TEST(HttpHead, CapsOnLinesCountAndSize) {
  auto headers = [](size_t n, size_t len) {
    std::string h;
    for (size_t i = 0; i < n; ++i) h += "X-" + std::to_string(i) + ": " + std::string(len, 'v') + "\r\n";
    return h;
  };
  const std::string get = "GET / HTTP/1.1\r\n";
  struct Case {
    std::string received;
    std::string want;
  } cases[] = {
      {get + "Host: a\r\n\r\nnext", "complete 27"},
      {"\r\n" + get + "\r\n", "complete 20"},
      {get + "Host: a\r\n", "incomplete"},
      {get + headers(100, 10) + "\r\n", "complete " + std::to_string(get.size() + headers(100, 10).size() + 2)},
      {get + headers(101, 10) + "\r\n", "431 too many request headers"},
      {get + headers(200, 1), "431 too many request headers"},
      {get + headers(1, 9000), "431 request header line too long"},
      {"GET /" + std::string(9000, 'a'), "414 request URI too long"},
      {get + headers(60, 1200) + "\r\n", "431 request headers too large"},
      {get + headers(60, 1200), "431 request headers too large"},
  };
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, c.received.size()}) {
      if (step == 1 && c.received.size() > 20000) continue;
      EXPECT_EQ(scanOutcome(c.received, step), c.want) << c.received.substr(0, 40) << " step " << step;
    }
  }
}

TEST(HttpHead, ParsesOrRefuses) {
  struct Case {
    std::string head;
    std::string want;  // "ok" or the status and error
  } cases[] = {
      {"POST /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n", "ok"},
      {"FOO /x HTTP/1.1\r\n\r\n", "ok"},
      {"GET /x HTTP/2.0\r\n\r\n", "505 HTTP version not supported"},
      {"GET  /x HTTP/1.1\r\n\r\n", "400 malformed request"},
      {"GET x HTTP/1.1\r\n\r\n", "400 malformed request"},
      {"GET /x HTTP/1.1\r\nNo colon\r\n\r\n", "400 malformed request"},
      {"GET /x HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", "400 malformed request"},
      {"POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "400 invalid content length"},
      {"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400 invalid content length"},
      {"POST /x HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", "400 invalid content length"},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "501 unsupported transfer encoding"},
  };
  for (const auto& c : cases) {
    auto r = transfer::httpd::ParseHead(c.head);
    if (auto* e = std::get_if<transfer::httpd::HeadError>(&r)) {
      EXPECT_EQ(std::to_string(e->status) + " " + e->error, c.want) << c.head;
    } else {
      EXPECT_EQ("ok", c.want) << c.head;
    }
  }
  auto r = std::get<transfer::httpd::Request>(transfer::httpd::ParseHead(
      "POST /a%20b?terminal_id=a+b%2F&x=1&terminal_id=second HTTP/1.1\r\ncontent-length: 5\r\n\r\n"));
  EXPECT_EQ(r.path, "/a b");
  EXPECT_EQ(r.param("terminal_id"), "a b/");
  EXPECT_EQ(r.param("missing"), "");
  EXPECT_EQ(r.contentLength, 5u);
  EXPECT_EQ(r.get("Content-Length"), "5");
}

TEST(CrossSite, OriginDecidesElseFetchSite) {
  struct Case {
    std::optional<std::string> origin;
    std::string fetchSite, host, terminalHost;
    bool refused;
  } cases[] = {
      {std::nullopt, "", "127.0.0.1:7683", "example.dev", false},
      {std::nullopt, "same-origin", "127.0.0.1:7683", "example.dev", false},
      {std::nullopt, "none", "127.0.0.1:7683", "example.dev", false},
      {std::nullopt, "same-site", "127.0.0.1:7683", "example.dev", true},
      {std::nullopt, "cross-site", "127.0.0.1:7683", "example.dev", true},
      {"https://example.dev", "same-origin", "127.0.0.1:7683", "example.dev", false},
      {"https://EXAMPLE.dev:443", "", "127.0.0.1:7683", "example.dev", false},
      {"http://127.0.0.1:7683", "", "127.0.0.1:7683", "example.dev", false},
      {"https://term.example.dev", "", "term.example.dev", "example.dev", false},
      // A preview is a subdomain of the terminal's domain: same-site, refused.
      {"https://shop-main.example.dev", "same-site", "127.0.0.1:7683", "example.dev", true},
      {"https://shop-main.example.dev", "same-origin", "127.0.0.1:7683", "example.dev", true},
      {"https://example.dev.evil.net", "", "127.0.0.1:7683", "example.dev", true},
      {"http://localhost:3001", "", "localhost:7683", "localhost", true},
      {"http://127.0.0.1:7684", "", "127.0.0.1:7683", "example.dev", true},
      {"null", "", "127.0.0.1:7683", "example.dev", true},
      {"https://example.dev/path", "", "127.0.0.1:7683", "example.dev", true},
      {"ftp://example.dev", "", "127.0.0.1:7683", "example.dev", true},
      {"https://user@example.dev", "", "127.0.0.1:7683", "example.dev", true},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(transfer::crossSiteRequest(origin, c.fetchSite, c.host, c.terminalHost), c.refused)
        << c.origin.value_or("<none>") << " " << c.fetchSite;
  }
}

}  // namespace
