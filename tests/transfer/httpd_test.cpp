/*
 * Table-driven tests of the HTTP layer in transfer::httpd: scanning and parsing a request head,
 * decoding a body, ranking and choosing connections to close, admitting a whole head, tracking a
 * sender's pace, sizing capacity from a descriptor limit, and the Host and cross-site checks of
 * transfer. Each test lists inputs with the outcome expected, then loops over them calling one
 * function and comparing. Streaming parts (the head scanner and body decoder) are fed the same
 * bytes in pieces of several sizes, and every size must give the same outcome, so a result never
 * depends on how the bytes arrive.
 */
#include "transfer/httpd.h"

#include <gtest/gtest.h>

#include "transfer/transfer.h"

namespace {

using transfer::httpd::HeadScan;
using transfer::httpd::HeadScanner;

// Hands one HeadScanner ever longer prefixes of `received`, `step` bytes longer each time, until
// it answers something other than Incomplete or has seen all of it, then renders the answer as
// text. With 10 bytes and a step of 4 the prefixes are 4, 8 and 10 bytes long.
std::string scanOutcome(const std::string& received, size_t step) {
  HeadScanner s;
  HeadScan r;
  // Clamping every prefix to the input's size makes the last one the whole input, and the break
  // then ends the loop; an empty input is scanned once, as an empty prefix.
  for (size_t n = std::min(step, received.size());; n = std::min(n + step, received.size())) {
    r = s.Scan(std::string_view(received).substr(0, n));
    if (r.kind != HeadScan::Incomplete || n == received.size()) break;
  }
  // Only Complete and Refused carry a length or a status, so every other kind reads as
  // "incomplete".
  switch (r.kind) {
    case HeadScan::Complete: return "complete " + std::to_string(r.length);
    case HeadScan::Refused: return std::to_string(r.status) + " " + r.error;
    default: return "incomplete";
  }
}

// The request line here is 16 bytes, so "Host: a" with its CRLF and the blank line make 27: "next"
// belongs to what follows, and a complete length counts only the head, leading empty line included
// (2 + 16 + 2 = 20). 100 header lines pass and 101 are refused. "X: " plus 8189 bytes is a line of
// 8192 before its end, and a request line of "GET /", 8178 bytes and " HTTP/1.1" is 8192 as well.
TEST(HttpHead, CapsOnLinesCountAndSize) {
  auto headers = [](size_t n, size_t len) {
    std::string h;
    // Each line is "X-", its index, ": ", `len` bytes of 'v' and CRLF, so 60 lines of 1200 pass
    // the per-line cap but are refused by the total size cap.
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
      // A line of 8,192 bytes without its end passes however its CR and LF
      // arrive; one byte more is refused, with a bare LF as well.
      {get + "X: " + std::string(8189, 'v') + "\r\n\r\n", "complete " + std::to_string(get.size() + 8196)},
      {get + "X: " + std::string(8190, 'v') + "\r\n\r\n", "431 request header line too long"},
      {get + "X: " + std::string(8190, 'v') + "\n\n", "431 request header line too long"},
      {"GET /" + std::string(8178, 'a') + " HTTP/1.1\r\n\r\n", "complete 8196"},
      {"GET /" + std::string(8179, 'a') + " HTTP/1.1\r\n\r\n", "414 request URI too long"},
      {"GET /" + std::string(9000, 'a'), "414 request URI too long"},
      {get + headers(60, 1200) + "\r\n", "431 request headers too large"},
      {get + headers(60, 1200), "431 request headers too large"},
  };
  for (const auto& c : cases) {
    // The same input in pieces of 1, 7, 4096 bytes and all at once must give one outcome; pieces
    // of one byte are skipped for the inputs over 20000 bytes to keep the count of scans down.
    for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, c.received.size()}) {
      if (step == 1 && c.received.size() > 20000) continue;
      EXPECT_EQ(scanOutcome(c.received, step), c.want) << c.received.substr(0, 40) << " step " << step;
    }
  }
}

// ParseHead yields either a Request or a HeadError with a status. An unknown method such as FOO is
// accepted, and only HTTP/1.1 passes. A double space, a target without its leading slash, a line
// without a colon and a folded line are malformed. Content-Length is refused when repeated,
// negative or sent with Transfer-Encoding, which may only be chunked. The strings with NUL are
// built with explicit lengths, 40 and 21, since a literal would end at the NUL.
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
      // NUL is no token character, in a header name or a method.
      {std::string("POST /x HTTP/1.1\r\nContent-Length\0: 5\r\n\r\n", 40), "400 malformed request"},
      {std::string("PO\0ST /x HTTP/1.1\r\n\r\n", 21), "400 malformed request"},
      {"POST /x HTTP/1.1\r\nContent Length: 5\r\n\r\n", "400 malformed request"},
      {"POST /x HTTP/1.1\r\nContent-L\xe9ngth: 5\r\n\r\n", "400 malformed request"},
  };
  for (const auto& c : cases) {
    auto r = transfer::httpd::ParseHead(c.head);
    if (auto* e = std::get_if<transfer::httpd::HeadError>(&r)) {
      EXPECT_EQ(std::to_string(e->status) + " " + e->error, c.want) << c.head;
    } else {
      EXPECT_EQ("ok", c.want) << c.head;
    }
  }
  // The path comes percent-decoded. In the query '+' becomes a space and %2F a slash, the first of
  // two terminal_id values wins, and a missing name gives an empty string. Header names match
  // whatever their case, as "content-length" is found by "Content-Length".
  auto r = std::get<transfer::httpd::Request>(transfer::httpd::ParseHead(
      "POST /a%20b?terminal_id=a+b%2F&x=1&terminal_id=second HTTP/1.1\r\ncontent-length: 5\r\n\r\n"));
  EXPECT_EQ(r.path, "/a b");
  EXPECT_EQ(r.param("terminal_id"), "a b/");
  EXPECT_EQ(r.param("missing"), "");
  EXPECT_EQ(r.contentLength, 5u);
  EXPECT_EQ(r.get("Content-Length"), "5");
}

// The payload, the end state and how many bytes the body took, fed in
// pieces of `step` bytes.
std::string decodeBody(const std::string& head, const std::string& sent, uint64_t limit, size_t step) {
  // Feeds `sent` to a BodyDecoder in pieces of `step` bytes, summing what each Feed takes. It
  // stops when the decoder has ended or took less than its piece, since the rest is not the
  // body's. `states` must follow the order of the decoder's state values, which index it.
  auto req = std::get<transfer::httpd::Request>(transfer::httpd::ParseHead(head));
  transfer::httpd::BodyDecoder d(req, limit);
  std::string payload;
  size_t used = 0;
  for (size_t at = 0; at < sent.size() && !d.ended(); at += step) {
    const std::string_view piece = std::string_view(sent).substr(at, step);
    const size_t took = d.Feed(piece, payload);
    used += took;
    if (took < piece.size()) break;
  }
  const char* states[] = {"more", "done", "malformed", "over limit"};
  return payload + "|" + states[static_cast<int>(d.state())] + "|" + std::to_string(used);
}

// A length body takes exactly its 5 bytes and leaves "GET /". Chunks take 10, 6 and 5 bytes, 21 in
// all. A length over the limit is refused before any byte is taken. A size line of 16 digits is
// malformed once its 18 bytes are in. 2000 zeros are refused after 1025 bytes, and trailers after
// "0\r\n" plus 8193 bytes, 8196 in all.
TEST(HttpBody, FramingIsDecodedWhateverThePieces) {
  const std::string chunked = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string length5 = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  struct Case {
    std::string name, head, sent;
    uint64_t limit;
    std::string want;
  } cases[] = {
      {"length", length5, "helloGET /", 100, "hello|done|5"},
      {"length cut short", length5, "hel", 100, "hel|more|3"},
      {"length over the limit", length5, "hello", 4, "|over limit|0"},
      {"chunks", chunked, "5\r\nhello\r\n1\r\n!\r\n0\r\n\r\nGET /", 100, "hello!|done|21"},
      {"bare line ends", chunked, "5\nhello\n0\n\n", 100, "hello|done|11"},
      {"extensions", chunked, "5;name=v\r\nhello\r\n0;x\r\n\r\n", 100, "hello|done|24"},
      {"upper-case hex", chunked, "A\r\n0123456789\r\n0\r\n\r\n", 100, "0123456789|done|20"},
      {"trailers", chunked, "1\r\nx\r\n0\r\nX-Sum: 1\r\n\r\n", 100, "x|done|21"},
      {"bad hex size", chunked, "5g\r\nhello\r\n", 100, "|malformed|4"},
      {"empty size", chunked, "\r\nhello", 100, "|malformed|2"},
      {"size of 16 digits", chunked, "1000000000000000\r\n", 100, "|malformed|18"},
      {"missing line end after data", chunked, "5\r\nhelloX\r\n", 100, "hello|malformed|9"},
      {"size line too long", chunked, std::string(2000, '0'), 10000, "|malformed|1025"},
      {"trailers too long", chunked, "0\r\n" + std::string(9000, 't'), 100000, "|malformed|8196"},
      // Framing counts: 3 one-byte chunks are 18 bytes as sent.
      {"framing over the limit", chunked, "1\r\na\r\n1\r\nb\r\n1\r\nc\r\n0\r\n\r\n", 10, "ab|over limit|11"},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 3 bytes cut through size lines, data and line ends, and must give the same
    // payload, state and count as the whole at once.
    for (size_t step : {size_t{1}, size_t{3}, c.sent.size()}) {
      EXPECT_EQ(decodeBody(c.head, c.sent, c.limit, step), c.want) << c.name << ", pieces of " << step;
    }
  }
}

// Which connection a full table closes for a newcomer that has sent
// nothing, or for a request whose head is whole.
TEST(HttpRoom, EvictionRankAndVictim) {
  using transfer::httpd::Eviction;
  using transfer::httpd::Phase;
  // Rates are bytes per second, and kMinRate is the floor that splits a slow body or file answer
  // from one that keeps its pace.
  constexpr uint64_t floor = transfer::httpd::kMinRate;
  struct Rank {
    Phase phase;
    uint64_t rate;
    Eviction want;
    bool answeredBefore = false;
  } ranks[] = {
      {Phase::Idle, 0, Eviction::Answered},
      {Phase::Draining, 0, Eviction::Answered},
      {Phase::Fresh, 0, Eviction::NoHead},
      {Phase::Head, 0, Eviction::NoHead},
      {Phase::Body, 0, Eviction::SlowBody},
      {Phase::Body, floor - 1, Eviction::SlowBody},
      {Phase::Body, floor, Eviction::Body},
      {Phase::Body, 64 << 10, Eviction::Body},
      {Phase::Ready, 0, Eviction::Never},
      {Phase::Ready, 0, Eviction::AskedAgain, true},
      {Phase::Busy, 0, Eviction::Never},
      {Phase::Busy, 0, Eviction::Never, true},
      {Phase::Held, 0, Eviction::Held},
      {Phase::Idle, 0, Eviction::Answered, true},
      // A file answer is ranked by what its reader takes, as a body by what it sends.
      {Phase::Sending, floor - 1, Eviction::SlowAnswer},
      {Phase::Sending, floor, Eviction::Answer},
  };
  // EvictionRank maps a phase to a rank. Idle and Draining are Answered, Fresh and Head are
  // NoHead, and Held is Held. Body and Sending turn slow just below the floor. Ready is Never
  // unless it was answered before, then AskedAgain, and Busy is always Never.
  for (const auto& r : ranks) {
    EXPECT_EQ(transfer::httpd::EvictionRank(r.phase, r.rate, r.answeredBefore), r.want)
        << static_cast<int>(r.phase) << " at " << r.rate << (r.answeredBefore ? " answered before" : "");
  }

  using transfer::httpd::Claim;
  // One hour past the clock's epoch, so that taking each connection's age off it stays after the
  // epoch.
  const auto t0 = transfer::httpd::Clock::time_point() + std::chrono::hours(1);
  // A connection's rank, the seconds since it entered its phase and a body's rate.
  struct Conn {
    Eviction rank;
    int age;
    uint64_t rate;
  };
  // A case lists connections in order and the index Victim should return, or -1 when none may be
  // closed for the claim.
  struct Case {
    std::string name;
    std::vector<Conn> conns;
    Claim claim;
    int want;  // index of the victim, -1 for none
  } cases[] = {
      {"a fresh connect never takes a body's place from one that has sent nothing",
       {{Eviction::Body, 30, 64 << 10}, {Eviction::NoHead, 0, 0}},
       Claim::Connect,
       1},
      {"nor a body that keeps the floor", {{Eviction::Body, 30, floor}, {Eviction::Never, 9, 0}}, Claim::Connect, -1},
      {"a slow body goes after those without a head",
       {{Eviction::SlowBody, 9, 100}, {Eviction::NoHead, 0, 0}},
       Claim::Connect,
       1},
      {"and before a body that keeps the floor",
       {{Eviction::Body, 9, floor}, {Eviction::SlowBody, 1, floor - 1}},
       Claim::Connect,
       1},
      {"the oldest without a head, whatever the others' age",
       {{Eviction::NoHead, 1, 0}, {Eviction::NoHead, 5, 0}, {Eviction::NoHead, 3, 0}},
       Claim::Connect,
       1},
      {"an answered one first", {{Eviction::NoHead, 9, 0}, {Eviction::Answered, 0, 0}}, Claim::Connect, 1},
      {"answered ones oldest first", {{Eviction::Answered, 1, 0}, {Eviction::Answered, 2, 0}}, Claim::Connect, 1},
      {"a held request after those without a head",
       {{Eviction::Held, 9, 0}, {Eviction::NoHead, 1, 0}},
       Claim::Connect,
       1},
      {"and before a slow body, oldest first",
       {{Eviction::SlowBody, 9, 100}, {Eviction::Held, 1, 0}, {Eviction::Held, 2, 0}},
       Claim::Connect,
       2},
      {"a request never takes a held one's place", {{Eviction::Held, 9, 0}}, Claim::Request, -1},
      {"a request takes the slowest body's place",
       {{Eviction::NoHead, 9, 0}, {Eviction::Answered, 9, 0}, {Eviction::Body, 1, 64 << 10}, {Eviction::Body, 9, 9000}},
       Claim::Request,
       3},
      {"a slow one first", {{Eviction::Body, 1, floor}, {Eviction::SlowBody, 9, floor - 1}}, Claim::Request, 1},
      {"only a body or a file answer gives a request room",
       {{Eviction::NoHead, 9, 0}, {Eviction::Answered, 9, 0}, {Eviction::Never, 9, 0}},
       Claim::Request,
       -1},
      // Of the kind that holds more places, so that neither takes them all.
      {"file answers holding more give a request the place of one, however fast, before a slow body's",
       {{Eviction::SlowBody, 9, 100}, {Eviction::Answer, 1, 10 << 20}, {Eviction::Answer, 1, 4 << 20}},
       Claim::Request,
       2},
      {"bodies holding more give it the place of one before a slow file answer's",
       {{Eviction::Body, 1, 4 << 20}, {Eviction::SlowAnswer, 9, 100}, {Eviction::Body, 2, 10'000}},
       Claim::Request,
       2},
      {"a file answer's on a tie, as a cut download can be asked for again",
       {{Eviction::SlowBody, 9, 100}, {Eviction::Answer, 1, 10 << 20}},
       Claim::Request,
       1},
      {"the slowest file answer", {{Eviction::Answer, 9, 90000}, {Eviction::SlowAnswer, 1, 300}}, Claim::Request, 1},
      {"a newcomer takes a slow file answer's place before a slow body's",
       {{Eviction::SlowBody, 9, 100}, {Eviction::SlowAnswer, 1, floor - 1}, {Eviction::Answer, 9, floor}},
       Claim::Connect,
       1},
      {"and never a file answer that keeps the floor", {{Eviction::Answer, 9, floor}}, Claim::Connect, -1},
      {"a newcomer takes the place of a connection in line again after a held one's",
       {{Eviction::AskedAgain, 9, 0}, {Eviction::Held, 1, 0}},
       Claim::Connect,
       1},
      {"and before a slow file answer's, oldest first",
       {{Eviction::SlowAnswer, 9, 100}, {Eviction::AskedAgain, 1, 0}, {Eviction::AskedAgain, 2, 0}},
       Claim::Connect,
       2},
      {"a request never takes the place of one in line", {{Eviction::AskedAgain, 9, 0}}, Claim::Request, -1},
      {"nothing to close", {}, Claim::Connect, -1},
  };
  // For a newcomer the cases give the order Answered, NoHead, Held, AskedAgain, SlowAnswer and
  // then SlowBody, oldest first within a rank. A fast Body, a fast Answer or Never is not closed
  // for it. A request only takes a body's or a file answer's place, a slow one first, otherwise
  // one of the kind holding more places, a file answer's on a tie.
  for (const auto& c : cases) {
    std::vector<transfer::httpd::Candidate> candidates;
    // A candidate's phase start is t0 minus its age, so a larger age means an older connection.
    for (const auto& conn : c.conns) candidates.push_back({conn.rank, t0 - std::chrono::seconds(conn.age), conn.rate});
    auto victim = transfer::httpd::Victim(candidates, c.claim);
    EXPECT_EQ(victim ? static_cast<int>(*victim) : -1, c.want) << c.name;
  }
}

// What becomes of a request whose head is whole: it starts with a free
// worker, and takes a body's place only then; waiting for a worker it
// takes no one's place, however long the line (its wait is bounded in time).
TEST(HttpRoom, AdmissionOfAWholeHead) {
  using transfer::httpd::Admission;
  // Admit starts a head only with a free worker and no one ahead in line. With no request room it
  // starts in a body's place if a body may give way. Every other case waits, so a waiting head
  // never closes a body.
  struct Case {
    std::string name;
    bool workerFree, requestRoom, bodyMayGiveWay;
    size_t ahead;
    Admission want;
  } cases[] = {
      {"a free worker and room", true, true, false, 0, Admission::Start},
      {"every worker taken, every place taken: no body is closed for it", false, false, true, 0, Admission::Wait},
      {"every worker taken, room for requests", false, true, false, 3, Admission::Wait},
      {"every worker taken and a long line", false, false, true, 400, Admission::Wait},
      {"a free worker but others before it", true, true, true, 2, Admission::Wait},
      {"a free worker but a long line before it", true, true, false, 400, Admission::Wait},
      {"a free worker, every place taken by bodies", true, false, true, 0, Admission::StartInPlaceOfABody},
      {"a free worker, every place taken, no body to give way", true, false, false, 0, Admission::Wait},
  };
  // Room's fields are given in the order of the case's flags and line length.
  for (const auto& c : cases) {
    transfer::httpd::Room room{c.workerFree, c.requestRoom, c.bodyMayGiveWay, c.ahead};
    EXPECT_EQ(transfer::httpd::Admit(room), c.want) << c.name;
  }
}

// The one pace rule of bodies and answers, and the recent rate bodies are
// ranked by, for senders that change speed.
TEST(HttpRoom, PaceAndRecentRate) {
  using namespace std::chrono;
  constexpr uint64_t floor = transfer::httpd::kMinRate;
  struct Stretch {
    int ms;
    uint64_t perSecond;
  };
  struct Case {
    std::string name;
    std::vector<Stretch> sent;  // in 50 ms steps
    bool kept;
    uint64_t rateAtLeast, rateBelow;
  } cases[] = {
      {"just started, nothing yet", {{300, 0}}, true, floor, floor + 1},
      {"just started at 64 KB/s", {{300, 64000}}, true, 56000, 72000},
      {"steady at 9.5 KB/s", {{5000, 9500}}, true, 8500, 10500},
      {"slowed down: the average since its start still looks fine", {{20000, 64000}, {3000, 1000}}, true, 0, floor},
      {"sped up", {{20000, 9000}, {3000, 64000}}, true, 56000, 72000},
      {"stalled under the stall time", {{5000, 64000}, {9000, 0}}, true, 0, 1},
      {"stalled past it", {{5000, 64000}, {10500, 0}}, false, 0, 1},
      {"nothing for 9 s from the start", {{9000, 0}}, true, 0, 1},
      {"past the stall time below the floor on average", {{20000, 4000}}, false, 3000, 5000},
      {"past it at the floor", {{20000, floor + 100}}, true, floor - 500, floor + 700},
  };
  // Each case starts a Pace one hour past the epoch and steps the clock by 50 ms. A step with a
  // nonzero rate reports a twentieth of that rate, one step's share, so 64000 per second moves
  // 3200 bytes a step.
  for (const auto& c : cases) {
    transfer::httpd::Pace pace;
    auto now = transfer::httpd::Clock::time_point() + hours(1);
    pace.Start(now);
    for (const auto& s : c.sent) {
      for (int ms = 0; ms < s.ms; ms += 50) {
        now += milliseconds(50);
        if (s.perSecond > 0) pace.Moved(now, s.perSecond / 20);
      }
    }
    // From the cases, Kept turns false once a stall lasts between 9 and 10.5 s, or once past the
    // stall time the average since the start is below the floor. RecentRate follows recent speed
    // rather than the average: 20 s at 64000 then 3 s at 1000 ranks below the floor. It reads
    // exactly the floor in the first 300 ms with nothing sent, but 0 after 9 s of nothing.
    EXPECT_EQ(pace.Kept(now), c.kept) << c.name;
    const uint64_t rate = pace.RecentRate(now);
    EXPECT_GE(rate, c.rateAtLeast) << c.name;
    EXPECT_LT(rate, c.rateBelow) << c.name;
  }
}

// For each descriptor limit the capacity must leave at least one worker, more connections than
// workers and one head slot, within the caps of 128 workers and 512 connections.
TEST(HttpCapacity, ConnectionsAndWorkersFitTheDescriptors) {
  for (uint64_t limit : {64u, 256u, 1024u, 4096u, 1u << 20}) {
    const auto cap = transfer::httpd::CapacityFor(limit, 8);
    EXPECT_GE(cap.workers, 1u) << limit;
    EXPECT_LE(cap.workers, 128u) << limit;
    EXPECT_GT(cap.connections, cap.workers) << limit;
    EXPECT_LE(cap.connections, 512u) << limit;
    EXPECT_GE(cap.heads, 1u) << limit;
    // Every connection with a request (its socket and an upload's folder and
    // staged file), every one waiting for its head, and what the workers may
    // open stay below the limit.
    EXPECT_LE(8 + 3 * cap.connections + cap.heads + 8 * cap.workers, limit) << limit;
  }
  // A limit of 2^20 descriptors is large enough that both caps are reached.
  EXPECT_EQ(transfer::httpd::CapacityFor(1u << 20, 8).connections, 512u);
  EXPECT_EQ(transfer::httpd::CapacityFor(1u << 20, 8).workers, 128u);
}

// servedHost accepts the exact listen address, or localhost and [::1] at its port, in any case. It
// also accepts the web terminal's host with any port or none: "example.dev:8443" passes, and a
// terminal given as "term.example.dev:443" matches "term.example.dev". A host without a port
// passes only when listening on port 80. Subdomains, suffixed names, an empty Host, and any other
// name when no terminal host is set are refused.
TEST(HostHeader, OwnAddressesAndTheWebTerminalsHost) {
  struct Case {
    std::string host, listen, terminal;
    bool served;
  } cases[] = {
      {"127.0.0.1:7683", "127.0.0.1:7683", "example.dev", true},
      {"localhost:7683", "127.0.0.1:7683", "example.dev", true},
      {"LocalHost:7683", "127.0.0.1:7683", "example.dev", true},
      {"[::1]:7683", "127.0.0.1:7683", "example.dev", true},
      {"10.0.0.5:7683", "10.0.0.5:7683", "example.dev", true},
      {"example.dev", "127.0.0.1:7683", "example.dev", true},
      {"example.dev:8443", "127.0.0.1:7683", "example.dev", true},
      {"term.example.dev", "127.0.0.1:7683", "term.example.dev:443", true},
      {"127.0.0.1:80", "127.0.0.1:80", "", true},
      {"127.0.0.1", "127.0.0.1:80", "", true},
      {"127.0.0.1", "127.0.0.1:7683", "example.dev", false},
      {"127.0.0.1:7684", "127.0.0.1:7683", "example.dev", false},
      {"rebind.example:7683", "127.0.0.1:7683", "example.dev", false},
      {"shop-main.example.dev", "127.0.0.1:7683", "example.dev", false},
      {"example.dev.evil.net", "127.0.0.1:7683", "example.dev", false},
      {"", "127.0.0.1:7683", "example.dev", false},
      {"anything", "127.0.0.1:7683", "", false},
  };
  for (const auto& c : cases) {
    const int port = std::stoi(c.listen.substr(c.listen.rfind(':') + 1));
    EXPECT_EQ(transfer::servedHost(c.host, c.listen, port, c.terminal), c.served) << c.host << " " << c.terminal;
  }
}

// Without an Origin, Sec-Fetch-Site decides: empty, "same-origin" and "none" pass, and "same-site"
// and "cross-site" are refused. With an Origin only the Origin counts, so a preview subdomain is
// refused even as "same-origin". It must be http or https without user or path, and name the Host
// or the terminal host, compared without case and with 443 as the https default. "null" and
// another port, 3001 against 7683, are refused.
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
    // The view points into c.origin, which lives as long as the cases array, so it lasts through
    // the call.
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(transfer::crossSiteRequest(origin, c.fetchSite, c.host, c.terminalHost), c.refused)
        << c.origin.value_or("<none>") << " " << c.fetchSite;
  }
}

}  // namespace
