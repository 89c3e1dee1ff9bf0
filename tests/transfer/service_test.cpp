// The built kvx in transfer mode, driven over loopback with curl and unzip,
// against a private tmux server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"
#include "transfer/transfer.h"

extern char** environ;

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using Json = platform::json::Json;

int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepting(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

template <class F>
bool waitUntil(F f, milliseconds timeout = seconds(20)) {
  for (auto end = steady_clock::now() + timeout; steady_clock::now() < end;) {
    if (f()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return f();
}

// One kvx process started by the test and stopped by its pid.
class Kvx {
 public:
  // openFiles: the limit on open descriptors it starts under (soft and hard), 0 for the usual.
  Kvx(const std::string& addr, const std::string& log, int openFiles = 0) {
    std::string bin = std::string(KVX_BINARY_DIR) + "/kvx";
    std::vector<std::string> args = {bin, "--terminal-transfer-server", "--terminal-transfer-addr", addr};
    if (openFiles > 0) {
      args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(openFiles) + " && exec \"$0\" \"$@\""});
      bin = "/bin/sh";
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Kvx() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Sends the signal and waits for the end: the wait status.
  int stop(int sig) {
    ::kill(pid_, sig);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    exited_ = true;
    return st;
  }
  // The exit status once the process has ended by itself; nullopt while it runs.
  std::optional<int> exitStatus() {
    if (exited_) return status_;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return std::nullopt;
    exited_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// A raw client socket, for what curl will not send.
class Client {
 public:
  // receiveBuffer: the socket's receive buffer (SO_RCVBUF), 0 for the system's own.
  explicit Client(int port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  bool connected() const { return connected_; }

  // Sends what the socket takes within the time; false once the peer has
  // closed or stopped reading.
  bool send(std::string_view data, milliseconds within = seconds(5)) {
    auto end = steady_clock::now() + within;
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
      pollfd p{fd_, POLLOUT, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    }
    return true;
  }

  // What arrives until the peer closes (or resets) or the time is up;
  // `closed` tells which.
  std::string receive(milliseconds within, bool* closed = nullptr) {
    auto end = steady_clock::now() + within;
    for (;;) {
      if (drain()) {
        if (closed) *closed = true;
        return std::exchange(got_, {});
      }
      auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        if (closed) *closed = false;
        return std::exchange(got_, {});
      }
    }
  }

  // Whether the peer has closed the connection by now (what it sent before
  // is kept for receive).
  bool closedByPeer() { return drain(); }

  // One whole answer (its head, and a body of its Content-Length), for a
  // connection kept alive; "" when none came whole within the time.
  std::string receiveAnswer(milliseconds within) {
    auto end = steady_clock::now() + within;
    for (;;) {
      const bool closed = drain();
      if (size_t sep = got_.find("\r\n\r\n"); sep != std::string::npos) {
        size_t length = 0;
        if (size_t at = got_.find("Content-Length: "); at != std::string::npos && at < sep)
          length = std::stoul(got_.substr(at + 16));
        if (got_.size() >= sep + 4 + length) {
          std::string one = got_.substr(0, sep + 4 + length);
          got_.erase(0, one.size());
          return one;
        }
      }
      auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (closed || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    }
  }

  int fd() const { return fd_; }

 private:
  // Reads what is there; true once the peer has closed or reset.
  bool drain() {
    for (;;) {
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        got_.append(buf, static_cast<size_t>(n));
        continue;
      }
      return n == 0 || errno != EAGAIN;
    }
  }

  int fd_;
  bool connected_ = false;
  std::string got_;
};

int64_t peakKiB(pid_t pid) {
  std::string status = testenv::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stoll(status.substr(at + 6));
}

struct Reply {
  int status = 0;
  std::string body;
  std::string headers;
  Json json() const { return platform::json::Parse(body).value_or(Json()); }
  std::string error() const { return json().value("error", std::string("<no error>")); }
};

class TransferService : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) {
    env_.Set("HOME", root_ / "home");
    env_.Set("ZOR_TERMINAL_TRANSFER_DIR", base());
    env_.Set("ZOR_WEB_TERMINAL_TARGET_DIR", root_ / "targets");
    env_.Set("ZOR_TERMINAL_TRANSFER_MAX_MB", "1");
    // Tests write files dated years back; the clean-up that runs at start
    // must not race them (the clean-up test sets its own age).
    env_.Set("ZOR_TERMINAL_TRANSFER_TTL_DAYS", "100000");
    // tmux on a busy machine can take longer than the 5 s a request waits
    // for it: the test that shows that bound sets it back.
    env_.Set("KVX_TRANSFER_SESSION_WAIT_MS", "30000");
    for (const auto& [k, v] : extraEnv) env_.Set(k, v);
    // The pane records what is pasted, byte for byte.
    tmux_.Run({"new-session", "-d", "-s", "web-abc", "-x", "80", "-y", "24",
               "sh -c 'stty raw -echo; exec cat > " + pasted() + "'"});
    tmux_.Run({"new-session", "-d", "-s", "web-admin", "sleep 600"});
    port_ = freePort();
    service_.emplace(addr(), root_ / "kvx.log", openFiles_);
    // A sanitized build starting beside a full machine's other tests can take
    // far longer than the usual few milliseconds.
    ASSERT_TRUE(waitUntil([&] { return accepting(port_); }, seconds(60))) << testenv::ReadFile(root_ / "kvx.log");
  }

  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // The Host line of a request the service serves.
  std::string hostLine() const { return "Host: " + addr() + "\r\n"; }

  // A fresh client's listing on its own connection: the status line, or ""
  // when no answer came within the time.
  std::string probe(milliseconds within) {
    Client c(port_);
    if (!c.connected()) return "";
    c.send("GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine() +
           "Connection: close\r\n\r\n");
    return splitStatus(c.receive(within));
  }
  static std::string splitStatus(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }
  std::string base() const { return root_ / "base"; }
  std::string pasted() const { return root_ / "pasted"; }
  std::string url(const std::string& rest) const { return "http://" + addr() + "/terminal/api/transfers/" + rest; }

  Reply curl(std::vector<std::string> args) {
    const std::string body = root_ / "reply.body", headers = root_ / "reply.headers";
    std::vector<std::string> argv = {"curl", "-s", "-o", body, "-D", headers, "-w", "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    Reply r;
    r.status = std::stoi(testenv::MustRun(argv));
    r.body = testenv::Exists(body) ? testenv::ReadFile(body) : "";
    r.headers = testenv::Exists(headers) ? testenv::ReadFile(headers) : "";
    std::remove(body.c_str());
    std::remove(headers.c_str());
    return r;
  }

  std::string file(const std::string& name, const std::string& content) {
    std::string path = root_ / ("src/" + name);
    testenv::WriteFile(path, content);
    return path;
  }

  std::vector<std::string> sessionEntries(const std::string& session) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base() + "/" + session, ec)) out.push_back(e.path().filename());
    return out;
  }

  testenv::TempDir root_;
  testenv::ScopedEnv env_;
  testenv::PrivateTmux tmux_;
  int port_ = 0;
  int openFiles_ = 0;
  std::optional<Kvx> service_;
};

TEST_F(TransferService, RoutingMethodsAndTerminalIds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{url("upload/?terminal_id=abc")}, 404, "unknown transfer endpoint"},
      {{"-X", "POST", url("nothing")}, 404, "unknown transfer endpoint"},
      {{url("upload?terminal_id=abc")}, 405, "method not allowed"},
      {{"-X", "POST", url("outbox?terminal_id=abc")}, 405, "method not allowed"},
      {{url("outbox")}, 400, "invalid terminal id"},
      {{url("outbox?terminal_id=" + std::string(65, 'a'))}, 400, "invalid terminal id"},
      {{url("outbox?terminal_id=a.b")}, 400, "invalid terminal id"},
      // "web-a" must never reach "web-admin".
      {{url("outbox?terminal_id=a")}, 400, "terminal session not found"},
      {{"-H", "Sec-Fetch-Site: cross-site", "--data", R"({"terminal_id":"abc","text":"x"})", url("paste")},
       403,
       "cross-site request refused"},
      {{"-H", "Sec-Fetch-Site: same-origin", url("outbox?terminal_id=abc")}, 200, ""},
  };
  for (const auto& c : cases) {
    Reply r = curl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    if (!c.error.empty()) {
      EXPECT_EQ(r.body, "{\"error\":\"" + c.error + "\"}\n") << c.args.back();
    }
    EXPECT_NE(r.headers.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
  }
  EXPECT_EQ(curl({"-I", url("outbox?terminal_id=abc")}).status, 405);
  EXPECT_FALSE(testenv::Exists(pasted()) && !testenv::ReadFile(pasted()).empty());
}

TEST_F(TransferService, StickyTargetFileChoosesTheSession) {
  testenv::WriteFile(root_ / "targets/xyz", "  web-admin \n", 0600);
  fs::create_directories(base() + "/web-admin/outbox");
  testenv::WriteFile(base() + "/web-admin/outbox/f.txt", "x");
  Reply r = curl({url("outbox?terminal_id=xyz")});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["files"].size(), 1u);
  testenv::WriteFile(root_ / "targets/xyz", "gone\n", 0600);
  EXPECT_EQ(curl({url("outbox?terminal_id=xyz")}).error(), "terminal session not found");
}

TEST_F(TransferService, SingleFileUpload) {
  std::string src = file("in.pdf", "%PDF-1.7 content");
  Reply r = curl({"-F", "files=@" + src + ";filename=Rapport final (draft).pdf", url("upload?terminal_id=abc")});
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  std::string path = j["path"];
  EXPECT_EQ(j["kind"], "file");
  EXPECT_EQ(j["files"], 1);
  EXPECT_EQ(j["session"], "web-abc");
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(base() + "/web-abc/inbox"));
  EXPECT_TRUE(fs::path(path).filename().string().ends_with("-000000000-Rapport-final-draft-.pdf")) << path;
  EXPECT_EQ(testenv::ReadFile(path), "%PDF-1.7 content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((base() + "/web-abc/inbox").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Staging files never stay behind.
  EXPECT_EQ(sessionEntries("web-abc"), std::vector<std::string>{"inbox"});

  // A base folder that others can write into is not used.
  fs::permissions(base(), fs::perms::group_write, fs::perm_options::add);
  Reply refused = curl({"-F", "files=@" + src, url("upload?terminal_id=abc")});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.error(), "cannot create inbox");
}

TEST_F(TransferService, UploadsOfOneSecondNeverReplaceAFileAndTakeTheNextFreeName) {
  // Occupy the names, and the first de-duplicated ones, of every stamp the
  // uploads below can get.
  fs::create_directories(base() + "/web-abc/inbox");
  auto now = platform::Now();
  for (int d = -2; d <= 30; ++d) {
    std::string stamp = transfer::formatStamp(now + seconds(d));
    for (const char* name : {"-a.txt", "-a-2.txt", "-upload.zip", "-upload-2.zip"})
      testenv::WriteFile(base() + "/web-abc/inbox/" + stamp + name, "old");
  }
  std::string src = file("a.txt", "new");
  Reply single = curl({"-F", "files=@" + src, url("upload?terminal_id=abc")});
  ASSERT_EQ(single.status, 200) << single.body;
  std::string path = single.json()["path"];
  EXPECT_TRUE(path.ends_with("-000000000-a-3.txt")) << path;
  EXPECT_EQ(testenv::ReadFile(path), "new");
  Reply zip = curl({"-F", "files=@" + src, "-F", "files=@" + src, url("upload?terminal_id=abc")});
  ASSERT_EQ(zip.status, 200) << zip.body;
  std::string zipPath = zip.json()["path"];
  EXPECT_TRUE(zipPath.ends_with("-000000000-upload-3.zip")) << zipPath;
  for (const auto& e : fs::directory_iterator(base() + "/web-abc/inbox")) {
    if (e.path() != path && e.path() != zipPath) {
      EXPECT_EQ(testenv::ReadFile(e.path()), "old") << e.path();
    }
  }
  EXPECT_EQ(sessionEntries("web-abc"), std::vector<std::string>{"inbox"});
}

TEST_F(TransferService, ArchiveUploads) {
  std::string a = file("a.txt", "alpha"), b = file("b.txt", "beta"), c = file("c.txt", "gamma");
  struct Case {
    std::vector<std::string> form;
    std::vector<std::string> entries;
  } cases[] = {
      {{"files=@" + a, "files=@" + b, R"(manifest={"paths":["docs/a.txt","../etc/passwd"]})"},
       {"docs/a.txt", "file-2"}},
      {{"files=@" + a, "files=@" + b, "files=@" + c, R"(manifest={"paths":["a.txt","a.txt","a-2.txt"]})"},
       {"a.txt", "a-2.txt", "a-2-2.txt"}},
      {{"files=@" + a + ";filename=x y.txt", R"(manifest={"force_zip":true})"}, {"x-y.txt"}},
      {{"files=@" + a, R"(manifest={"paths":["d/e.txt"]})"}, {"d/e.txt"}},
  };
  for (const auto& tc : cases) {
    std::vector<std::string> args;
    for (const auto& f : tc.form) args.insert(args.end(), {"-F", f});
    args.push_back(url("upload?terminal_id=abc"));
    Reply r = curl(args);
    ASSERT_EQ(r.status, 200) << r.body;
    Json j = r.json();
    EXPECT_EQ(j["kind"], "zip");
    std::string path = j["path"];
    EXPECT_TRUE(path.ends_with("-000000000-upload.zip")) << path;
    std::string listing = testenv::MustRun({"unzip", "-Z1", path});
    std::string want;
    for (const auto& e : tc.entries) want += e + "\n";
    EXPECT_EQ(listing, want);
    EXPECT_EQ(testenv::MustRun({"unzip", "-p", path, tc.entries[0]}), "alpha");
    // Deflated entries without a modification time: method 8, DOS time and date 0.
    std::string raw = testenv::ReadFile(path);
    size_t at = raw.find("PK\x01\x02");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(raw.substr(at + 10, 6), std::string("\x08\x00\x00\x00\x00\x00", 6));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Archives of the same second would clash: move each one aside.
    fs::rename(path, root_ / fs::path(path).filename().string());
  }
}

TEST_F(TransferService, UploadErrors) {
  std::string a = file("a.txt", "alpha");
  std::string big = file("big.bin", std::string((1 << 20) + 10, 'z'));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-F", "files=@" + a, "-F", "manifest=[1]"}, "invalid upload manifest"},
      {{"-F", "files=@" + a, "-F", R"(manifest={"paths":[1]})"}, "invalid upload manifest"},
      {{"-F", "manifest=  "}, "no files uploaded"},
      {{"-F", "other=@" + a}, "no files uploaded"},
      {{"--data", "x=1"}, "invalid multipart upload"},
      {{"-F", "files=@" + big}, "invalid multipart upload"},
      {{"-H", "Expect:", "-F", "files=@" + big}, "invalid multipart upload"},
      {{"-H", "Transfer-Encoding: chunked", "-F", "files=@" + big}, "invalid multipart upload"},
  };
  for (auto c : cases) {
    c.args.push_back(url("upload?terminal_id=abc"));
    Reply r = curl(c.args);
    EXPECT_EQ(r.status, 400) << c.args[1];
    EXPECT_EQ(r.error(), c.error) << c.args[1];
  }
  EXPECT_TRUE(!fs::exists(base() + "/web-abc/inbox") || fs::is_empty(base() + "/web-abc/inbox"));
  for (const auto& e : sessionEntries("web-abc")) EXPECT_EQ(e, "inbox");
  // A blank manifest counts as absent.
  Reply ok = curl({"-F", "files=@" + a, "-F", "manifest= ", url("upload?terminal_id=abc")});
  EXPECT_EQ(ok.status, 200) << ok.body;
}

TEST_F(TransferService, PasteTypesTheTextWithoutEnter) {
  auto pasteBody = [&](const std::string& id, size_t n) {
    std::string path = root_ / "paste.json";
    testenv::WriteFile(path, R"({"terminal_id":")" + id + R"(","text":")" + std::string(n, 'x') + "\"}");
    return "@" + path;
  };
  Reply big = curl({"--data-binary", pasteBody("bad.id", 65537), url("paste")});
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(big.error(), "paste text is too large");
  // Refused from its length alone; the body stays within what the server
  // drains after its answer, so curl reads that answer on a loaded machine too.
  EXPECT_EQ(curl({"--data-binary", pasteBody("abc", 900 << 10), url("paste")}).error(), "paste text is too large");
  EXPECT_EQ(curl({"-X", "POST", url("paste")}).error(), "invalid paste request");
  EXPECT_EQ(curl({"--data", R"({"terminal_id":1})", url("paste")}).error(), "invalid paste request");
  EXPECT_EQ(curl({"--data", R"({"terminal_id":"nobody","text":"x"})", url("paste")}).error(),
            "terminal session not found");

  Reply ok = curl({"--data-binary", pasteBody("abc", 65536), url("paste")});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "{\"ok\":true}\n");
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(pasted()) && testenv::ReadFile(pasted()).size() >= 65536; }));
  EXPECT_EQ(testenv::ReadFile(pasted()), std::string(65536, 'x'));
  // No buffer of the service is left on the tmux server.
  EXPECT_EQ(tmux_.Run({"list-buffers", "-F", "#{buffer_name}"}), "");
}

TEST_F(TransferService, OutboxListingAndDownload) {
  const std::string box = base() + "/web-abc/outbox";
  fs::create_directories(box + "/folder");
  auto at = [&](const std::string& name, const std::string& content, int64_t unix) {
    testenv::WriteFile(box + "/" + name, content);
    auto t = system_clock::time_point(seconds(unix));
    fs::last_write_time(box + "/" + name, fs::file_time_type::clock::from_sys(t));
  };
  at("b.txt", "bee", 1'700'000'000);
  at("a b.txt", "0123456789abcdef", 1'700'000'000);
  at("new.bin", "n", 1'700'000'100);
  fs::create_symlink(box + "/b.txt", box + "/link.txt");

  Reply list = curl({url("outbox?terminal_id=abc")});
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(
      list.body,
      R"({"files":[)"
      R"({"name":"new.bin","size":1,"modified_at":1700000100,"download_url":"/terminal/api/transfers/download?terminal_id=abc\u0026name=new.bin"},)"
      R"({"name":"a b.txt","size":16,"modified_at":1700000000,"download_url":"/terminal/api/transfers/download?terminal_id=abc\u0026name=a+b.txt"},)"
      R"({"name":"b.txt","size":3,"modified_at":1700000000,"download_url":"/terminal/api/transfers/download?terminal_id=abc\u0026name=b.txt"}]})"
      "\n");

  Reply whole = curl({url("download?terminal_id=abc&name=a+b.txt")});
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(whole.body, "0123456789abcdef");
  EXPECT_NE(whole.headers.find("Content-Disposition: attachment; filename=\"a b.txt\""), std::string::npos);
  EXPECT_NE(whole.headers.find("X-Content-Type-Options: nosniff"), std::string::npos);
  EXPECT_NE(whole.headers.find("Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT"), std::string::npos) << whole.headers;
  EXPECT_NE(whole.headers.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);

  Reply part = curl({"-H", "Range: bytes=0-9", url("download?terminal_id=abc&name=a+b.txt")});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "0123456789");
  EXPECT_NE(part.headers.find("Content-Range: bytes 0-9/16"), std::string::npos);
  EXPECT_EQ(curl({"-H", "Range: bytes=99-", url("download?terminal_id=abc&name=a+b.txt")}).status, 416);
  EXPECT_EQ(
      curl({"-H", "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT", url("download?terminal_id=abc&name=a+b.txt")})
          .status,
      304);

  struct Case {
    std::string name;
    int status;
    std::string error;
  } cases[] = {
      {"", 400, "invalid download name"},      {"a%2Fb", 400, "invalid download name"},
      {"a%5Cb", 400, "invalid download name"}, {"a%09b", 400, "invalid download name"},
      {"..", 404, "download not found"},       {".", 404, "download not found"},
      {"folder", 404, "download not found"},   {"link.txt", 404, "download not found"},
      {"missing", 404, "download not found"},
  };
  for (const auto& c : cases) {
    Reply r = curl({url("download?terminal_id=abc&name=" + c.name)});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  Reply none = curl({url("outbox?terminal_id=admin")});
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"files\":[]}\n");
}

TEST_F(TransferService, CleanupRunsAtStartAndListeningFailureEndsTheMode) {
  service_.reset();
  const std::string inbox = base() + "/web-abc/inbox";
  fs::create_directories(inbox);
  fs::permissions(base(), fs::perms::owner_all, fs::perm_options::replace);
  testenv::WriteFile(inbox + "/old", "o");
  fs::last_write_time(inbox + "/old", fs::file_time_type::clock::now() - hours(25));
  testenv::WriteFile(inbox + "/new", "n");
  tmux_.Run({"kill-server"});
  start({{"ZOR_TERMINAL_TRANSFER_TTL_DAYS", "1"}});
  EXPECT_TRUE(waitUntil([&] { return !testenv::Exists(inbox + "/old"); }));
  EXPECT_TRUE(testenv::Exists(inbox + "/new"));
  EXPECT_TRUE(fs::is_directory(inbox));

  Kvx second(addr(), root_ / "second.log");
  ASSERT_TRUE(waitUntil([&] { return second.exitStatus().has_value(); }));
  EXPECT_EQ(second.exitStatus(), 1);
  EXPECT_EQ(testenv::ReadFile(root_ / "second.log").substr(0, 0), "");
  std::string log = testenv::ReadFile(root_ / "second.log");
  EXPECT_NE(log.find("terminal transfer server: listen tcp " + addr() + ": Address already in use\n"),
            std::string::npos)
      << log;
  // Its standard output is a journal, not a terminal: no window title in it.
  EXPECT_EQ(log.find("\x1b]0;"), std::string::npos) << log;
}

// The status line and body of one raw answer, and how many answers came.
struct RawAnswer {
  std::string status;
  std::string body;
  size_t answers = 0;
};
RawAnswer splitAnswer(const std::string& raw) {
  RawAnswer a;
  size_t sep = raw.find("\r\n\r\n");
  a.status = raw.substr(0, raw.find("\r\n"));
  if (sep != std::string::npos) a.body = raw.substr(sep + 4);
  for (size_t at = 0; (at = raw.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++a.answers;
  return a;
}

TEST_F(TransferService, BadHeadsGetOneJSONAnswerAndTheConnectionEnds) {
  auto lines = [](size_t n, size_t len) {
    std::string h;
    for (size_t i = 0; i < n; ++i) h += "X-" + std::to_string(i) + ": " + std::string(len, 'v') + "\r\n";
    return h;
  };
  const std::string paste = "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine();
  struct Case {
    std::string request;
    std::string status;
    std::string error;
  } cases[] = {
      {paste + lines(101, 8) + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large", "too many request headers"},
      {paste + lines(90, 1000) + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large", "request headers too large"},
      {paste + lines(1, 9000) + "GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "request header line too long"},
      {"GET /terminal/api/transfers/outbox?terminal_id=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", "request URI too long"},
      {"BREW /terminal/api/transfers/upload HTTP/1.1\r\n" + hostLine() + "X-Next: GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed", "method not allowed"},
      {"GET /terminal/api/transfers/outbox HTTP/1.1 extra\r\n\r\n", "HTTP/1.1 400 Bad Request", "malformed request"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    bool closed = false;
    RawAnswer a = splitAnswer(client.receive(seconds(10), &closed));
    EXPECT_EQ(a.status, c.status) << c.error;
    EXPECT_EQ(a.body, "{\"error\":\"" + c.error + "\"}\n");
    EXPECT_EQ(a.answers, 1u) << c.error;
    EXPECT_TRUE(closed) << c.error;
  }
}

TEST_F(TransferService, HeaderFloodKeepsMemoryFlat) {
  ASSERT_EQ(curl({url("outbox?terminal_id=abc")}).status, 200);
  const int64_t before = peakKiB(service_->pid());
  // Four clients push header lines as fast as the service takes them.
  std::vector<std::thread> floods;
  std::atomic<int> refused{0};
  for (int k = 0; k < 4; ++k) {
    floods.emplace_back([&] {
      Client c(port_);
      std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
      std::string block = "POST /terminal/api/transfers/paste HTTP/1.1\r\n";
      while (block.size() < (1 << 20)) block += line;
      for (int sent = 0; sent < 64 && c.send(block, seconds(3)); ++sent) {
      }
      // The service stopped reading long before 64 MiB.
      if (c.closedByPeer() || c.receive(seconds(5)).find("431") != std::string::npos) ++refused;
    });
  }
  for (auto& t : floods) t.join();
  EXPECT_EQ(refused.load(), 4);
  // Growth, not the total: a sanitizer build starts far higher.
  EXPECT_LT(peakKiB(service_->pid()) - before, 32 * 1024);
  EXPECT_EQ(curl({url("outbox?terminal_id=abc")}).status, 200);
}

TEST_F(TransferService, SlowAndIdleClientsNeitherStallOthersNorStay) {
  const std::string outbox = "GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine();
  std::vector<std::unique_ptr<Client>> idle, trickling, slowBodies;
  for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<Client>(port_));
  for (int i = 0; i < 100; ++i) {
    trickling.push_back(std::make_unique<Client>(port_));
    trickling.back()->send(outbox);
  }
  // Bodies that trickle hold a worker each, more than a fixed pool had.
  for (int i = 0; i < 40; ++i) {
    slowBodies.push_back(std::make_unique<Client>(port_));
    slowBodies.back()->send("POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine() +
                            "Content-Length: 100000\r\n\r\n{");
  }
  const auto start = steady_clock::now();
  int fresh = 0;
  while (steady_clock::now() - start < seconds(16)) {
    for (auto& c : trickling) c->send("X-Slow: 1\r\n", milliseconds(100));
    for (auto& c : slowBodies) c->send(" ", milliseconds(100));
    if (fresh < 3 && steady_clock::now() - start > seconds(1 + 3 * fresh)) {
      // Generous against a loaded machine; a stalled service took minutes.
      auto t0 = steady_clock::now();
      Reply r = curl({"--max-time", "10", url("outbox?terminal_id=abc")});
      EXPECT_EQ(r.status, 200);
      EXPECT_LT(steady_clock::now() - t0, seconds(5));
      ++fresh;
    }
    std::this_thread::sleep_for(milliseconds(500));
  }
  // Headers must be whole 10 s after their first byte, and an idle
  // connection does not stay either.
  int idleOpen = 0, tricklingOpen = 0;
  for (auto& c : idle) idleOpen += c->closedByPeer() ? 0 : 1;
  for (auto& c : trickling) tricklingOpen += c->closedByPeer() ? 0 : 1;
  EXPECT_EQ(idleOpen, 0);
  EXPECT_EQ(tricklingOpen, 0);
  RawAnswer late = splitAnswer(trickling.front()->receive(seconds(1)));
  EXPECT_EQ(late.status, "HTTP/1.1 408 Request Timeout");
  // A body of one byte a second is too slow to keep.
  int slowOpen = 0;
  for (auto& c : slowBodies) slowOpen += c->closedByPeer() ? 0 : 1;
  EXPECT_EQ(slowOpen, 0);
}

TEST_F(TransferService, PastesFromOtherSitesAreRefused) {
  service_.reset();
  start({{"ZOR_PREVIEW_DOMAIN", "example.dev"}});
  const std::string body = R"({"terminal_id":"abc","text":"echo owned\n"})";
  struct Case {
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {{"Origin: https://shop-main.example.dev", "Sec-Fetch-Site: same-site"}, 403},
      {{"Origin: https://shop-main.example.dev"}, 403},
      {{"Sec-Fetch-Site: same-site"}, 403},
      {{"Origin: https://evil.net", "Sec-Fetch-Site: cross-site"}, 403},
      {{"Origin: null"}, 403},
      {{"Origin: https://example.dev", "Sec-Fetch-Site: same-origin"}, 200},
      {{"Origin: http://" + addr()}, 200},
      {{}, 200},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-H", "Content-Type: text/plain", "--data-binary", body};
    for (const auto& h : c.headers) args.insert(args.end(), {"-H", h});
    args.push_back(url("paste"));
    Reply r = curl(args);
    EXPECT_EQ(r.status, c.status) << (c.headers.empty() ? "" : c.headers[0]);
    if (c.status == 403) {
      EXPECT_EQ(r.body, "{\"error\":\"cross-site request refused\"}\n");
    }
  }
  // Only the three accepted pastes reached the pane.
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(pasted()) && testenv::ReadFile(pasted()).size() >= 33; }));
  std::string got = testenv::ReadFile(pasted());
  EXPECT_EQ(got, "echo owned\recho owned\recho owned\r");
}

TEST_F(TransferService, TargetFilesThatAreNotPlainFilesAreIgnored) {
  fs::create_directories(root_ / "targets");
  ASSERT_EQ(::mkfifo((root_ / "targets/abc").c_str(), 0600), 0);
  Reply fifo = curl({"--max-time", "10", url("outbox?terminal_id=abc")});
  EXPECT_EQ(fifo.status, 200) << "a FIFO must not hang the request";
  std::remove((root_ / "targets/abc").c_str());
  fs::create_symlink("/dev/zero", root_ / "targets/abc");
  const int64_t before = peakKiB(service_->pid());
  Reply zero = curl({"--max-time", "10", url("outbox?terminal_id=abc")});
  EXPECT_EQ(zero.status, 200);
  EXPECT_LT(peakKiB(service_->pid()) - before, 32 * 1024);
  std::remove((root_ / "targets/abc").c_str());
  testenv::WriteFile(root_ / "targets/abc", "web-admin" + std::string(4096, ' ') + "\n", 0600);
  fs::create_directories(base() + "/web-admin/outbox");
  testenv::WriteFile(base() + "/web-admin/outbox/secret.txt", "s");
  EXPECT_EQ(curl({url("outbox?terminal_id=abc")}).json()["files"].size(), 0u);
}

TEST_F(TransferService, TargetFilesUnderTheTemporaryFolderMustBePrivate) {
  service_.reset();
  const std::string tmp = root_ / "tmp";
  const std::string targets = tmp + "/claude-code/web-terminal-targets";
  fs::create_directories(targets);
  testenv::WriteFile(targets + "/abc", "web-admin\n", 0600);
  fs::create_directories(base() + "/web-admin/outbox");
  testenv::WriteFile(base() + "/web-admin/outbox/f.txt", "x");
  start({{"HOME", ""}, {"ZOR_WEB_TERMINAL_TARGET_DIR", ""}, {"TMPDIR", tmp}});
  struct Case {
    unsigned parentMode, folderMode;
    size_t files;  // 1 when the target file is followed to web-admin
  } cases[] = {{0700, 0700, 1}, {0755, 0700, 0}, {0700, 0733, 0}, {0700, 0750, 0}};
  for (const auto& c : cases) {
    ::chmod((tmp + "/claude-code").c_str(), c.parentMode);
    ::chmod(targets.c_str(), c.folderMode);
    Reply r = curl({url("outbox?terminal_id=abc")});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["files"].size(), c.files) << std::oct << c.parentMode << " " << c.folderMode;
  }
}

TEST_F(TransferService, UploadLimitCountsEveryByteOfTheBody) {
  // Empty parts cost only framing; a small file comes last. The limit is 1 MiB;
  // what passes it stays within what the server drains after its answer, so
  // curl sends the whole body and reads that answer on a loaded machine too.
  std::string body;
  const std::string empty = "--B\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n\r\n";
  while (body.size() < (3 << 19)) body += empty;
  body += "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n\r\nalpha\r\n--B--\r\n";
  const std::string path = root_ / "flood.body";
  testenv::WriteFile(path, body);
  for (bool chunked : {true, false}) {
    std::vector<std::string> args = {
        "-H", "Content-Type: multipart/form-data; boundary=B", "-H", "Expect:", "--data-binary", "@" + path};
    if (chunked) args.insert(args.end(), {"-H", "Transfer-Encoding: chunked"});
    args.push_back(url("upload?terminal_id=abc"));
    Reply r = curl(args);
    EXPECT_EQ(r.status, 400) << chunked;
    EXPECT_EQ(r.error(), "invalid multipart upload") << chunked;
  }
  EXPECT_TRUE(!fs::exists(base() + "/web-abc/inbox") || fs::is_empty(base() + "/web-abc/inbox"));

  // Chunk framing counts too: 600 KiB sent as one-byte chunks is 3.6 MiB.
  Client c(port_);
  std::string head = "POST /terminal/api/transfers/upload?terminal_id=abc HTTP/1.1\r\n" + hostLine() +
                     "Content-Type: "
                     "multipart/form-data; boundary=B\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string chunks;
  for (int i = 0; i < 600 * 1024; ++i) chunks += "1\r\nx\r\n";
  c.send(head);
  c.send(chunks, seconds(10));
  RawAnswer a = splitAnswer(c.receive(seconds(10)));
  EXPECT_EQ(a.status, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a.body, "{\"error\":\"invalid multipart upload\"}\n");
}

TEST_F(TransferService, EmptyAndBracketedPastes) {
  tmux_.Run({"new-session", "-d", "-s", "web-brk", "-x", "80", "-y", "24",
             "sh -c 'printf \"\\033[?2004h\"; stty raw -echo; exec cat > " + root_ / "brk" + "'"});
  Reply empty = curl({"--data", R"({"terminal_id":"abc","text":""})", url("paste")});
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"ok\":true}\n");
  // The pane's program asked for bracketed pastes: a Ctrl+C in the text
  // arrives inside the brackets, as text.
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(root_ / "brk"); }));
  Reply ok = curl({"--data", R"({"terminal_id":"brk","text":"a\u0003b"})", url("paste")});
  EXPECT_EQ(ok.status, 200) << ok.body;
  ASSERT_TRUE(waitUntil([&] { return testenv::ReadFile(root_ / "brk").size() >= 15; }));
  EXPECT_EQ(testenv::ReadFile(root_ / "brk"),
            "\x1b[200~a\x03"
            "b\x1b[201~");
  EXPECT_FALSE(testenv::Exists(pasted()) && !testenv::ReadFile(pasted()).empty());
}

TEST_F(TransferService, NulIsNoTokenCharacter) {
  using namespace std::string_literals;
  const std::string body = R"({"terminal_id":"abc","text":"smuggled\n"})";
  const std::string smuggled = "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine() +
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string heads[] = {
      // The length hidden behind a NUL would leave the paste below to run as
      // a request of its own.
      "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine() + "Content-Length\0: "s +
          std::to_string(smuggled.size()) + "\r\n\r\n",
      "PO\0ST /terminal/api/transfers/paste HTTP/1.1\r\n"s + hostLine() +
          "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n",
  };
  for (const auto& head : heads) {
    Client c(port_);
    ASSERT_TRUE(c.send(head + smuggled));
    bool closed = false;
    RawAnswer a = splitAnswer(c.receive(seconds(10), &closed));
    EXPECT_EQ(a.status, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(a.body, "{\"error\":\"malformed request\"}\n");
    EXPECT_EQ(a.answers, 1u);
    EXPECT_TRUE(closed);
  }
  // Pastes reach the pane in order: once this one is there, a smuggled one
  // would be too.
  ASSERT_EQ(curl({"--data", R"({"terminal_id":"abc","text":"mark"})", url("paste")}).status, 200);
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(pasted()) && testenv::ReadFile(pasted()).size() >= 4; }));
  EXPECT_EQ(testenv::ReadFile(pasted()), "mark");
}

TEST_F(TransferService, OnlyItsOwnHostsAreServed) {
  service_.reset();
  start({{"ZOR_PREVIEW_DOMAIN", "example.dev"}});
  const std::string port = std::to_string(port_);
  const std::string outbox = "GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n";
  const std::string rebound = R"({"terminal_id":"abc","text":"echo owned\n"})";
  struct Case {
    std::string request;
    std::string status;
    std::string error;
  } cases[] = {
      // A page at rebind.example whose name now points at this machine.
      {outbox + "Host: rebind.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request", "misdirected request"},
      {"POST /terminal/api/transfers/paste HTTP/1.1\r\nHost: rebind.example:" + port +
           "\r\nOrigin: http://rebind.example:" + port +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(rebound.size()) + "\r\n\r\n" + rebound,
       "HTTP/1.1 421 Misdirected Request", "misdirected request"},
      {outbox + "Host: shop-main.example.dev\r\n", "HTTP/1.1 421 Misdirected Request", "misdirected request"},
      {outbox + "Host: 127.0.0.1:1\r\n", "HTTP/1.1 421 Misdirected Request", "misdirected request"},
      {outbox + hostLine() + "Host: rebind.example\r\n", "HTTP/1.1 400 Bad Request", "multiple host headers"},
      {outbox, "HTTP/1.1 400 Bad Request", "missing host header"},
      {outbox + "Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK", ""},
      {outbox + "Host: LOCALHOST:" + port + "\r\n", "HTTP/1.1 200 OK", ""},
      {outbox + "Host: [::1]:" + port + "\r\n", "HTTP/1.1 200 OK", ""},
      {outbox + hostLine(), "HTTP/1.1 200 OK", ""},
      // The web terminal's proxy passes its own host on, with a port or not.
      {outbox + "Host: example.dev\r\n", "HTTP/1.1 200 OK", ""},
      {outbox + "Host: example.dev:8443\r\n", "HTTP/1.1 200 OK", ""},
      {"GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.0\r\n", "HTTP/1.1 200 OK", ""},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.send(c.request + (c.request.ends_with("\r\n") ? "Connection: close\r\n\r\n" : "")));
    RawAnswer a = splitAnswer(client.receive(seconds(10)));
    EXPECT_EQ(a.status, c.status) << c.request;
    if (!c.error.empty()) {
      EXPECT_EQ(a.body, "{\"error\":\"" + c.error + "\"}\n") << c.request;
    }
  }
  ASSERT_EQ(curl({"--data", R"({"terminal_id":"abc","text":"mark"})", url("paste")}).status, 200);
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(pasted()) && testenv::ReadFile(pasted()).size() >= 4; }));
  EXPECT_EQ(testenv::ReadFile(pasted()), "mark");
}

TEST_F(TransferService, PasteBodiesSkipWhatTheyDoNotKeep) {
  auto nested = [](size_t levels, const std::string& text) {
    return R"({"terminal_id":"abc","e":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"text":")" +
           text + R"("})";
  };
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {R"({"terminal_id":"abc","text":"nested","extra":{"a":"b","text":"not this"}})", 200, ""},
      {R"({"terminal_id":"abc","text":"list","extra":["a",{"b":[1,null]}]})", 200, ""},
      {nested(63, "deep"), 200, ""},
      {nested(64, "too deep"), 400, "invalid paste request"},
      {std::string(448 << 10, '['), 400, "invalid paste request"},
      {R"({"terminal_id":"abc","text":{"a":"b"}})", 400, "invalid paste request"},
      {R"({"terminal_id":"abc","n":1.5e3,"b":true,"z":null,"text":"flat"} trailing)", 200, ""},
  };
  for (const auto& c : cases) {
    const std::string path = root_ / "paste.json";
    testenv::WriteFile(path, c.body);
    Reply r = curl({"--data-binary", "@" + path, url("paste")});
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.body.substr(0, 60);
    }
  }
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(pasted()) && testenv::ReadFile(pasted()).size() >= 18; }));
  EXPECT_EQ(testenv::ReadFile(pasted()), "nestedlistdeepflat");
}

TEST_F(TransferService, AnIdPastItsCapNamesNoSession) {
  const std::string a64(64, 'a');
  const std::string record = root_ / "long-id";
  tmux_.Run({"new-session", "-d", "-s", "web-" + a64, "-x", "80", "-y", "24",
             "sh -c 'stty raw -echo; exec cat > " + record + "'"});
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(record); }));
  // One more character, escaped or not, is a terminal id of 65 bytes or
  // more: never the session of the first 64.
  for (const std::string& extra : {std::string("\\u00e9"), std::string("\xc3\xa9"), std::string("\\u00e9b")}) {
    Reply r = curl({"--data-binary", R"({"terminal_id":")" + a64 + extra + R"(","text":"X"})", url("paste")});
    EXPECT_EQ(r.status, 400) << extra;
    EXPECT_EQ(r.error(), "invalid terminal id") << extra;
  }
  Reply ok = curl({"--data-binary", R"({"terminal_id":")" + a64 + R"(","text":"ok"})", url("paste")});
  ASSERT_EQ(ok.status, 200) << ok.body;
  ASSERT_TRUE(waitUntil([&] { return testenv::ReadFile(record).size() >= 2; }));
  EXPECT_EQ(testenv::ReadFile(record), "ok");
}

TEST_F(TransferService, PasteMarkersInTheTextCannotEndTheBracketedPaste) {
  const std::string record = root_ / "brk";
  tmux_.Run({"new-session", "-d", "-s", "web-brk", "-x", "80", "-y", "24",
             "sh -c 'printf \"\\033[?2004h\"; stty raw -echo; exec cat > " + record + "'"});
  ASSERT_TRUE(waitUntil([&] { return testenv::Exists(record); }));
  // After an end marker, the rest would reach the program as typed keys,
  // its line end as Enter.
  Reply r = curl({"--data", R"({"terminal_id":"brk","text":"a\u001b[201~\nrm x\u001b[200~\u001b[20\u001b[201~1~b"})",
                  url("paste")});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string want = "\x1b[200~a\rrm xb\x1b[201~";
  ASSERT_TRUE(waitUntil([&] { return testenv::ReadFile(record).size() >= want.size(); }));
  const std::string got = testenv::ReadFile(record);
  auto count = [&](std::string_view marker) {
    size_t n = 0;
    for (size_t at = got.find(marker); at != std::string::npos; at = got.find(marker, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[200~"), 1u) << got;
  EXPECT_EQ(count("\x1b[201~"), 1u) << got;
  EXPECT_EQ(got, want);
}

// Slow senders, each keeping above the minimum rate, that opened a paste or
// an upload body and send a little of it now and then.
class SlowSenders {
 public:
  SlowSenders(int port, const std::string& hostLine, int pastes, int uploads) {
    const std::string paste = "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine +
                              "Content-Length: " + std::to_string(448 << 10) + "\r\n\r\n" +
                              R"({"terminal_id":"abc","text":")";
    const std::string upload =
        "POST /terminal/api/transfers/upload?terminal_id=abc HTTP/1.1\r\n" + hostLine +
        "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " + std::to_string(1 << 20) +
        "\r\n\r\n--B\r\nContent-Disposition: form-data; name=\"files\"; "
        "filename=\"slow.bin\"\r\n\r\n";
    for (int i = 0; i < pastes + uploads; ++i) {
      clients_.push_back(std::make_unique<Client>(port));
      clients_.back()->send(i < pastes ? paste : upload, milliseconds(200));
    }
  }
  // Sends 2 KiB on every connection: called every 100 ms, 20 KB/s each.
  void tick() {
    const std::string piece(2048, 'x');
    for (auto& c : clients_) c->send(piece, milliseconds(20));
  }

 private:
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(TransferService, SlowBodiesHoldNoWorker) {
  // More bodies than there are workers.
  SlowSenders senders(port_, hostLine(), 150, 40);
  const auto start = steady_clock::now();
  int probes = 0;
  auto nextProbe = start + seconds(1);
  while (steady_clock::now() - start < seconds(12)) {
    senders.tick();
    if (steady_clock::now() >= nextProbe) {
      const auto t0 = steady_clock::now();
      EXPECT_EQ(probe(seconds(8)), "HTTP/1.1 200 OK") << "probe " << probes;
      // Generous against a loaded machine; held workers kept it waiting until a
      // body ended, 20 s and more at this pace.
      EXPECT_LT(steady_clock::now() - t0, seconds(6)) << "probe " << probes;
      ++probes;
      nextProbe = steady_clock::now() + seconds(2);
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_GE(probes, 3);
}

TEST_F(TransferService, AFullTableUnderALowDescriptorLimitMakesRoom) {
  service_.reset();
  openFiles_ = 64;
  start();
  // Far more idle sockets than 64 descriptors can hold.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>(port_));
  auto t0 = steady_clock::now();
  EXPECT_EQ(probe(seconds(8)), "HTTP/1.1 200 OK");
  EXPECT_LT(steady_clock::now() - t0, seconds(4));
  idle.clear();
  // A table full of slow bodies gives way to a fresh client.
  SlowSenders senders(port_, hostLine(), 60, 10);
  const auto start = steady_clock::now();
  int probes = 0;
  while (steady_clock::now() - start < seconds(6)) {
    senders.tick();
    if (steady_clock::now() - start > seconds(1 + 2 * probes)) {
      t0 = steady_clock::now();
      EXPECT_EQ(probe(seconds(8)), "HTTP/1.1 200 OK") << "probe " << probes;
      EXPECT_LT(steady_clock::now() - t0, seconds(4)) << "probe " << probes;
      ++probes;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_GE(probes, 2);
}

// A local process that opens empty connections at a steady rate, sends
// nothing on them and keeps the latest ones open.
class ConnectFlood {
 public:
  ConnectFlood(int port, int perSecond, size_t keep)
      : thread_([this, port, perSecond, keep] {
          std::deque<std::unique_ptr<Client>> open;
          const auto gap = microseconds(1'000'000 / perSecond);
          for (auto next = steady_clock::now(); !stop_; next += gap) {
            open.push_back(std::make_unique<Client>(port));
            if (open.size() > keep) open.pop_front();
            // Behind time on a loaded machine: no burst to catch up.
            next = std::max(next, steady_clock::now() - milliseconds(100));
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~ConnectFlood() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One request whose body goes out at a steady rate on a thread of its own:
// what the test does beside it never holds it back, and a thread that ran
// late sends at once what is due.
class PacedRequest {
 public:
  // The head goes at once, with the connection, as a browser sends it.
  PacedRequest(int port, const std::string& head, std::string body, uint64_t rate)
      : client_(port), body_(std::move(body)), cut_(!client_.send(head)), thread_([this, rate] {
          cut_ = cut_ || !send(rate);
          done_ = true;
        }) {}
  ~PacedRequest() { wait(); }
  bool sending() const { return !done_; }
  // Whether the service closed it before its body was all sent.
  bool cut() {
    wait();
    return cut_;
  }
  RawAnswer answer() {
    wait();
    return splitAnswer(client_.receive(seconds(20)));
  }

 private:
  bool send(uint64_t rate) {
    const auto t0 = steady_clock::now();
    for (size_t sent = 0; sent < body_.size(); std::this_thread::sleep_for(milliseconds(20))) {
      const auto ms = static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - t0).count());
      const size_t due = std::min<size_t>(body_.size(), rate * ms / 1000);
      if (due > sent && !client_.send(std::string_view(body_).substr(sent, due - sent))) return false;
      sent = std::max(sent, due);
    }
    return true;
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  Client client_;
  std::string body_;
  std::atomic<bool> cut_{false}, done_{false};
  std::thread thread_;
};

// The honest transfers a flood must not cut, each sent at several times the
// minimum rate for seconds: a 300 KB upload at 60 KB/s, and a paste of
// 52 KB of accented text whose JSON escapes every non-ASCII character
// (121 KB) at 40 KB/s.
class HonestTransfers {
 public:
  HonestTransfers() {
    while (content_.size() < 300'000) content_ += std::to_string(content_.size()) + ",";
    while (text_.size() < 52'000) text_ += "été ";
  }
  void start(int port, const std::string& hostLine) {
    const std::string upload = "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"flood.txt\"\r\n\r\n" +
                               content_ + "\r\n--B--\r\n";
    up_ = std::make_unique<PacedRequest>(
        port,
        "POST /terminal/api/transfers/upload?terminal_id=abc HTTP/1.1\r\n" + hostLine +
            "Content-Type: multipart/form-data; boundary=B\r\nConnection: close\r\nContent-Length: " +
            std::to_string(upload.size()) + "\r\n\r\n",
        upload, 60'000);
    std::string escaped;
    for (size_t at = 0, next; at < text_.size(); at = next) {
      next = text_.find("é", at);
      escaped += text_.substr(at, next - at);
      if (next == std::string::npos) break;
      escaped += "\\u00e9";
      next += std::string_view("é").size();
    }
    const std::string paste = R"({"terminal_id":"abc","text":")" + escaped + R"("})";
    paste_ = std::make_unique<PacedRequest>(port,
                                            "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine +
                                                "Connection: close\r\nContent-Length: " + std::to_string(paste.size()) +
                                                "\r\n\r\n",
                                            paste, 40'000);
  }
  bool sending() const { return up_->sending() || paste_->sending(); }
  // Both ended 200 and whole: the stored file holds the upload, and the
  // paste reached the session.
  void expectWhole(const std::string& pastedFile) {
    EXPECT_FALSE(up_->cut());
    EXPECT_FALSE(paste_->cut());
    RawAnswer pasted = paste_->answer();
    EXPECT_EQ(pasted.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(pasted.body, "{\"ok\":true}\n");
    RawAnswer stored = up_->answer();
    ASSERT_EQ(stored.status, "HTTP/1.1 200 OK") << stored.body;
    const std::string path = platform::json::Parse(stored.body).value_or(Json::object()).value("path", "");
    EXPECT_EQ(testenv::ReadFile(path), content_);
    ASSERT_TRUE(
        waitUntil([&] { return testenv::Exists(pastedFile) && testenv::ReadFile(pastedFile).size() >= text_.size(); }));
    EXPECT_EQ(testenv::ReadFile(pastedFile), text_);
  }

 private:
  std::string content_, text_;
  std::unique_ptr<PacedRequest> up_, paste_;
};

// A fresh listing every `gap` while the honest transfers are sent, each to
// be answered 200 within 4 s; gives how many there were.
template <class Probe>
int probeWhileSending(const HonestTransfers& honest, seconds gap, Probe probe) {
  const auto start = steady_clock::now();
  int probes = 0;
  while (honest.sending()) {
    if (steady_clock::now() - start > seconds(1) + gap * probes) {
      const auto t0 = steady_clock::now();
      EXPECT_EQ(probe(), "HTTP/1.1 200 OK") << "probe " << probes;
      EXPECT_LT(steady_clock::now() - t0, seconds(4)) << "probe " << probes;
      ++probes;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return probes;
}

TEST_F(TransferService, AConnectFloodCutsNoBodyThatKeepsTheMinimumRate) {
  service_.reset();
  // A table the flood below outruns many times a second.
  openFiles_ = 256;
  start();
  HonestTransfers honest;

  ConnectFlood flood(port_, 400, 400);
  std::this_thread::sleep_for(milliseconds(500));
  honest.start(port_, hostLine());
  const int probes = probeWhileSending(honest, seconds(2), [&] { return probe(seconds(8)); });
  honest.expectWhole(pasted());
  EXPECT_GE(probes, 2);
}

// Made-up ids by the thousand must not each keep a connection open for a
// next request.
TEST_F(TransferService, AnIdThatNamesNoSessionEndsItsConnection) {
  for (const char* id : {"made-up", "a.b"}) {
    Client c(port_);
    ASSERT_TRUE(c.send(std::string("GET /terminal/api/transfers/outbox?terminal_id=") + id + " HTTP/1.1\r\n" +
                       hostLine() + "\r\n"));
    bool closed = false;
    const std::string raw = c.receive(seconds(10), &closed);
    EXPECT_EQ(splitStatus(raw), "HTTP/1.1 400 Bad Request") << id;
    EXPECT_NE(raw.find("Connection: close\r\n"), std::string::npos) << id;
    EXPECT_TRUE(closed) << id;
  }
}

// A local process that sends whole requests for made-up terminal ids at a
// steady rate, each on its own connection, never reading the answers and
// keeping the latest connections open.
class RequestFlood {
 public:
  RequestFlood(int port, std::string hostLine, int perSecond, size_t keep)
      : thread_([this, port, hostLine, perSecond, keep] {
          std::deque<std::unique_ptr<Client>> open;
          const auto gap = microseconds(1'000'000 / perSecond);
          for (auto next = steady_clock::now(); !stop_; next += gap) {
            open.push_back(std::make_unique<Client>(port));
            open.back()->send("GET /terminal/api/transfers/outbox?terminal_id=made-up-" + std::to_string(sent_) +
                                  " HTTP/1.1\r\n" + hostLine + "\r\n",
                              milliseconds(50));
            ++sent_;
            if (open.size() > keep) open.pop_front();
            next = std::max(next, steady_clock::now() - milliseconds(100));
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~RequestFlood() { stop(); }
  // Stops it; gives how many requests it sent.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// The real tmux, found before a fake one goes first on PATH.
std::string realTmux() {
  for (const auto& dir : platform::text::Split(platform::proc::Getenv("PATH"), ":")) {
    if (!dir.empty() && ::access((dir + "/tmux").c_str(), X_OK) == 0) return dir + "/tmux";
  }
  return "tmux";
}

TEST_F(TransferService, RequestsForMadeUpIdsShareTheLookAtTmuxAndTakeNoBodysPlace) {
  service_.reset();
  // tmux through a wrapper that counts the service's looks at its sessions
  // and makes each one slow, as on a busy machine.
  testenv::FakeBin bin;
  const std::string looks = bin.dir() + "/looks";
  bin.AddScript("tmux", "case \"$1\" in list-sessions|has-session) echo \"$1\" >> '" + looks +
                            "'; sleep 0.2;; esac\nexec '" + realTmux() + "' \"$@\"\n");
  // A small table, which requests waiting for a worker once filled.
  openFiles_ = 256;
  start();
  std::remove(looks.c_str());

  HonestTransfers honest;

  // The upload and the paste under way before the flood, the session found
  // live a moment before so that neither waits for a look: what the flood
  // must not take is their bodies' places. (A client whose head comes only
  // after its connection has been accepted, as on a busy machine, has sent
  // nothing yet, and a table full of requests may turn it away.)
  ASSERT_EQ(curl({url("outbox?terminal_id=abc")}).status, 200);
  const auto start = steady_clock::now();
  honest.start(port_, hostLine());
  RequestFlood flood(port_, hostLine(), 250, 200);
  while (honest.sending()) std::this_thread::sleep_for(milliseconds(50));
  const int sent = flood.stop();
  const double elapsed = duration<double>(steady_clock::now() - start).count();

  // The looks follow the time, a few a second, not the number of ids: one
  // each would be at least forty a second here, however loaded the machine.
  const auto calls = platform::text::Split(platform::text::Trim(testenv::ReadFile(looks)), "\n").size();
  EXPECT_LT(static_cast<double>(calls), 4 + 8 * elapsed) << sent << " requests in " << elapsed << " s";
  EXPECT_LT(calls * 10, static_cast<size_t>(sent)) << elapsed << " s";

  honest.expectWhole(pasted());

  // Both answers still right once the flood is over.
  EXPECT_EQ(curl({url("outbox?terminal_id=made-up-1")}).error(), "terminal session not found");
  EXPECT_EQ(curl({url("outbox?terminal_id=abc")}).status, 200);
}

// tmux for the service through a wrapper first on its PATH, which counts
// its looks at tmux's sessions (`list-sessions`) and lets the test make
// them slow, each bounded at 30 s:
//  - "slow-once": the first look to find it waits for "release", then lists;
//  - "hold": every look lists, then waits while "hold" stays before it answers;
//  - "stuck": every look waits for "release";
//  - "delay": every look takes 0.2 s more;
//  - "slow-paste": every paste's `load-buffer` is counted in "pastes" and
//    waits while the flag stays.
class SlowTmux {
 public:
  SlowTmux() {
    // %D% stands for the folder of the flags, %TMUX% for the real tmux.
    std::string script = R"(if [ "$1" = load-buffer ] && [ -e '%D%slow-paste' ]; then
  echo x >> '%D%pastes'
  i=0; while [ $i -lt 600 ] && [ -e '%D%slow-paste' ]; do sleep 0.05; i=$((i+1)); done
fi
if [ "$1" = list-sessions ]; then
  echo x >> '%D%looks'
  if mv '%D%slow-once' '%D%slow-taken' 2>/dev/null; then
    i=0; while [ $i -lt 600 ] && [ ! -e '%D%release' ]; do sleep 0.05; i=$((i+1)); done
  fi
  if [ -e '%D%stuck' ]; then
    i=0; while [ $i -lt 600 ] && [ ! -e '%D%release' ]; do sleep 0.05; i=$((i+1)); done
  fi
  [ -e '%D%delay' ] && sleep 0.2
  if [ -e '%D%hold' ]; then
    out=$('%TMUX%' "$@"); st=$?
    echo x >> '%D%held'
    i=0; while [ $i -lt 600 ] && [ -e '%D%hold' ]; do sleep 0.05; i=$((i+1)); done
    [ -n "$out" ] && printf '%s\n' "$out"
    echo x >> '%D%ended'
    exit $st
  fi
  echo x >> '%D%ended'
fi
exec '%TMUX%' "$@"
)";
    auto fill = [&](std::string_view mark, const std::string& with) {
      for (size_t at = 0; (at = script.find(mark, at)) != std::string::npos; at += with.size())
        script.replace(at, mark.size(), with);
    };
    fill("%D%", bin_.dir() + "/");
    fill("%TMUX%", realTmux());
    bin_.AddScript("tmux", script);
  }
  // Lets every waiting look go, and waits (bounded) for them to end.
  ~SlowTmux() {
    set("release");
    clear("hold");
    clear("slow-paste");
    waitUntil([&] { return count("ended") >= count("looks"); }, seconds(40));
  }
  void set(const std::string& flag) { testenv::WriteFile(bin_.dir() + "/" + flag, ""); }
  void clear(const std::string& flag) { std::remove((bin_.dir() + "/" + flag).c_str()); }
  bool exists(const std::string& flag) const { return testenv::Exists(bin_.dir() + "/" + flag); }
  // Lines of a record: "looks" begun, "held" listed and held, "ended".
  size_t count(const std::string& record) const {
    const std::string path = bin_.dir() + "/" + record;
    if (!testenv::Exists(path)) return 0;
    return platform::text::Split(platform::text::Trim(testenv::ReadFile(path)), "\n").size();
  }

 private:
  testenv::FakeBin bin_;
};

// A listing on a connection of its own, sent now: read it with answer().
class Listing {
 public:
  Listing(int port, const std::string& hostLine, const std::string& id) : c_(port) {
    c_.send("GET /terminal/api/transfers/outbox?terminal_id=" + id + " HTTP/1.1\r\n" + hostLine +
            "Connection: close\r\n\r\n");
  }
  // The status line and the body, or "" when no answer came within the time.
  std::pair<std::string, std::string> answer(milliseconds within) {
    RawAnswer a = splitAnswer(c_.receiveAnswer(within));
    return {a.status, a.body};
  }

 private:
  Client c_;
};

TEST_F(TransferService, ATerminalsFirstRequestFindsTheSessionMadeJustBefore) {
  service_.reset();
  SlowTmux tmux;
  start();
  // A look at tmux's sessions under way, for another page's poll: it has
  // listed them, and holds its answer.
  tmux.set("hold");
  Listing poll(port_, hostLine(), "other-page");
  ASSERT_TRUE(waitUntil([&] { return tmux.count("held") >= 1; }));
  // The terminal's session is made, and its first request comes at once.
  tmux_.Run({"new-session", "-d", "-s", "web-fresh", "sleep 600"});
  Listing first(port_, hostLine(), "fresh");
  tmux.clear("hold");
  EXPECT_EQ(poll.answer(seconds(20)), std::make_pair(std::string("HTTP/1.1 400 Bad Request"),
                                                     std::string("{\"error\":\"terminal session not found\"}\n")));
  EXPECT_EQ(first.answer(seconds(20)), std::make_pair(std::string("HTTP/1.1 200 OK"), std::string("{\"files\":[]}\n")));
}

TEST_F(TransferService, OneSlowLookAtTmuxHoldsNoLaterRequestAndNoneWaitsWithoutBound) {
  service_.reset();
  SlowTmux tmux;
  start({{"KVX_TRANSFER_SESSION_WAIT_MS", ""}});
  // One look that does not answer.
  tmux.set("slow-once");
  Listing stuck(port_, hostLine(), "made-up");
  ASSERT_TRUE(waitUntil([&] { return tmux.exists("slow-taken"); }));
  // Requests after it, for a live terminal and for a made-up one, have
  // their answers while it runs; generous against a loaded machine, where
  // waiting for it would take its whole 30 s.
  Listing live(port_, hostLine(), "abc");
  Listing madeUp(port_, hostLine(), "made-up-too");
  EXPECT_EQ(live.answer(seconds(15)).first, "HTTP/1.1 200 OK");
  EXPECT_EQ(madeUp.answer(seconds(15)).first, "HTTP/1.1 400 Bad Request");
  EXPECT_FALSE(tmux.exists("release"));
  tmux.set("release");
  EXPECT_EQ(stuck.answer(seconds(40)).first, "HTTP/1.1 400 Bad Request");

  // tmux answering no look at all: a request is told so after its bound
  // (5 s), not kept waiting for tmux.
  tmux.clear("release");
  tmux.set("stuck");
  // Past the time a session found live is taken as live.
  std::this_thread::sleep_for(seconds(3));
  Listing unanswered(port_, hostLine(), "abc");
  EXPECT_EQ(unanswered.answer(seconds(20)),
            std::make_pair(std::string("HTTP/1.1 503 Service Unavailable"),
                           std::string("{\"error\":\"terminal session check timed out\"}\n")));
  // At most a few looks were begun for it, however long it waited.
  EXPECT_LE(tmux.count("looks") - tmux.count("ended"), 4u);
}

TEST_F(TransferService, KeptAliveRequestsForALiveTerminalCostNoLookEach) {
  service_.reset();
  SlowTmux tmux;
  start();
  // Every look takes 0.2 s more, as on a busy machine.
  tmux.set("delay");
  Client c(port_);
  ASSERT_TRUE(c.connected());
  const auto t0 = steady_clock::now();
  constexpr int kRequests = 40;
  int ok = 0;
  for (int i = 0; i < kRequests; ++i) {
    c.send("GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine() + "\r\n");
    ok += splitAnswer(c.receiveAnswer(seconds(20))).status == "HTTP/1.1 200 OK" ? 1 : 0;
  }
  const double elapsed = duration<double>(steady_clock::now() - t0).count();
  EXPECT_EQ(ok, kRequests);
  // A look now and then, not one for each request: a live session is
  // taken as live for 2 s.
  EXPECT_LE(static_cast<double>(tmux.count("looks")), 2 + elapsed) << elapsed << " s";
}

TEST_F(TransferService, AHeaderLineAtTheCapGetsOneAnswerHoweverItsEndArrives) {
  for (size_t length : {size_t{8192}, size_t{8193}}) {
    for (bool apart : {false, true}) {
      Client c(port_);
      ASSERT_TRUE(c.connected());
      const std::string line = "X-Long: " + std::string(length - 8, 'v');
      ASSERT_TRUE(c.send("GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine() + line));
      if (apart) {
        // The CR alone, then the LF: the service reads them apart.
        ASSERT_TRUE(c.send("\r"));
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_TRUE(c.send("\n\r\n"));
      } else {
        ASSERT_TRUE(c.send("\r\n\r\n"));
      }
      const std::string status = splitAnswer(c.receiveAnswer(seconds(10))).status;
      EXPECT_EQ(status, length == 8192 ? "HTTP/1.1 200 OK" : "HTTP/1.1 431 Request Header Fields Too Large")
          << length << (apart ? " apart" : " together");
    }
  }
}

// Reads from a client's socket into `got` until it holds `upTo` bytes or
// `during` has passed: as fast as the bytes come, or at `rate` bytes a
// second. False once the peer has closed the connection or failed.
bool readPaced(Client& c, std::string& got, size_t upTo, uint64_t rate, milliseconds during) {
  const auto t0 = steady_clock::now();
  const size_t before = got.size();
  std::vector<char> buf(64 << 10);
  while (got.size() < upTo && steady_clock::now() - t0 < during) {
    size_t want = std::min(buf.size(), upTo - got.size());
    if (rate > 0) {
      const auto ms = static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - t0).count());
      const size_t due = before + rate * ms / 1000;
      if (due <= got.size()) {
        // Tests run a score of readers, each on a thread of its own: woken
        // every 10 ms they kept the tmux clients the service starts waiting
        // for the cores for seconds on a busy machine.
        std::this_thread::sleep_for(milliseconds(50));
        continue;
      }
      want = std::min(want, due - got.size());
    }
    ssize_t n = ::recv(c.fd(), buf.data(), want, 0);
    if (n > 0) {
      got.append(buf.data(), static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || errno != EAGAIN) return false;
    pollfd p{c.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  return true;
}

TEST_F(TransferService, AReaderAboveTheMinimumRateGetsTheWholeDownloadAndOneThatStopsIsCut) {
  const std::string box = base() + "/web-abc/outbox";
  fs::create_directories(box);
  std::string content(6 << 20, '\0');
  std::mt19937 random(56);
  for (auto& ch : content) ch = static_cast<char>(random());
  testenv::WriteFile(box + "/big.bin", content);
  const std::string request = "GET /terminal/api/transfers/download?terminal_id=abc&name=big.bin HTTP/1.1\r\n" +
                              hostLine() + "Connection: close\r\n\r\n";
  auto bodyOf = [](const std::string& raw) {
    size_t sep = raw.find("\r\n\r\n");
    return sep == std::string::npos ? std::string() : raw.substr(sep + 4);
  };

  // A receive window of 64 KiB, as on a slow link: the answer's first 2 MB
  // at once (the service's send buffer grows to megabytes), then 15 s at
  // 12 KB/s, above the minimum of 8 KiB/s, then the rest.
  std::string slow;
  bool slowOpen = false;
  std::thread reader([&] {
    Client c(port_, 64 << 10);
    if (!c.send(request)) return;
    slowOpen = readPaced(c, slow, 2'000'000, 0, seconds(30)) && readPaced(c, slow, SIZE_MAX, 12'000, seconds(15));
    readPaced(c, slow, SIZE_MAX, 0, seconds(60));
  });
  // One that takes nothing after the head: it stalls, and is cut.
  Client stalled(port_, 64 << 10);
  ASSERT_TRUE(stalled.send(request));
  std::this_thread::sleep_for(seconds(25));
  std::string taken;
  EXPECT_FALSE(readPaced(stalled, taken, SIZE_MAX, 0, seconds(30)));
  EXPECT_LT(bodyOf(taken).size(), content.size());

  reader.join();
  EXPECT_TRUE(slowOpen);
  EXPECT_EQ(slow.substr(0, slow.find("\r\n")), "HTTP/1.1 200 OK");
  const std::string body = bodyOf(slow);
  EXPECT_EQ(body.size(), content.size());
  EXPECT_TRUE(body == content);
}

// tmux through a wrapper whose commands, each while stuck, answer after two
// minutes only, each recording its pid. Whatever the service left running
// ends with the test.
class StuckTmux {
 public:
  StuckTmux() {
    bin_.AddScript("tmux", "if [ -e '" + bin_.dir() + "/stuck-'\"$1\" ]; then echo $$ >> '" + bin_.dir() +
                               "/pids-'\"$1\"; exec sleep 120; fi\nexec '" + realTmux() + "' \"$@\"\n");
  }
  ~StuckTmux() {
    for (const auto& command : stuck_) {
      for (pid_t pid : pids(command)) {
        // Only the wrapper's own sleep, never a process that took its pid since.
        if (testenv::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").starts_with("sleep")) ::kill(pid, SIGKILL);
      }
    }
  }
  void stick(const std::string& command = "list-sessions") {
    stuck_.insert(command);
    testenv::WriteFile(bin_.dir() + "/stuck-" + command, "");
  }
  void unstick(const std::string& command = "list-sessions") {
    std::remove((bin_.dir() + "/stuck-" + command).c_str());
  }
  std::vector<pid_t> pids(const std::string& command = "list-sessions") const {
    std::vector<pid_t> pids;
    const std::string file = bin_.dir() + "/pids-" + command;
    if (testenv::Exists(file)) {
      for (const auto& line : platform::text::Split(platform::text::Trim(testenv::ReadFile(file)), "\n"))
        if (!line.empty()) pids.push_back(std::stoi(line));
    }
    return pids;
  }

 private:
  testenv::FakeBin bin_;
  std::set<std::string> stuck_;
};

TEST_F(TransferService, ALookAtTmuxThatNeverAnswersIsEndedAndTheServiceAnswersAgain) {
  service_.reset();
  StuckTmux tmux;
  auto stuckPids = [&] { return tmux.pids(); };
  start();

  // Requests come, each after the last look has run long enough for the
  // next to begin beside it, until every place for a look is stuck.
  tmux.stick();
  std::deque<std::unique_ptr<Listing>> waiting;
  for (auto end = steady_clock::now() + seconds(60); stuckPids().size() < 4 && steady_clock::now() < end;) {
    waiting.push_back(std::make_unique<Listing>(port_, hostLine(), "abc"));
    std::this_thread::sleep_for(milliseconds(600));
  }
  ASSERT_EQ(stuckPids().size(), 4u);

  // tmux answers again, though not to the looks under way: the service
  // answers a live terminal's listing again once they have run their bound.
  tmux.unstick();
  std::string status;
  EXPECT_TRUE(waitUntil(
      [&] {
        status = Listing(port_, hostLine(), "abc").answer(seconds(10)).first;
        return status == "HTTP/1.1 200 OK";
      },
      seconds(60)))
      << status;
  // The stuck clients were ended and reaped.
  for (pid_t pid : stuckPids()) EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << pid;
}

// A paste whose tmux never answers gets its answer once the client has run
// its bound, and that client is ended: the worker it held is free again.
TEST_F(TransferService, APasteIntoATmuxThatNeverAnswersIsAnsweredAndItsClientEnded) {
  service_.reset();
  StuckTmux tmux;
  start();
  tmux.stick("paste-buffer");
  const std::string body = R"({"terminal_id":"abc","text":"hello"})";
  Client paste(port_);
  ASSERT_TRUE(paste.send("POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine() +
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body));
  RawAnswer a = splitAnswer(paste.receiveAnswer(seconds(60)));
  EXPECT_EQ(a.status, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(a.body, "{\"error\":\"cannot paste into terminal\"}\n");
  ASSERT_EQ(tmux.pids("paste-buffer").size(), 1u);
  const pid_t hung = tmux.pids("paste-buffer").front();
  EXPECT_TRUE(waitUntil([&] { return ::kill(hung, 0) != 0 && errno == ESRCH; })) << hung;
}

TEST_F(TransferService, LooksAtTmuxBeginAFewTimesASecondUnderAFloodOfMadeUpIds) {
  service_.reset();
  SlowTmux tmux;
  start();
  const size_t before = tmux.count("looks");
  const auto t0 = steady_clock::now();
  RequestFlood flood(port_, hostLine(), 250, 200);
  std::this_thread::sleep_for(seconds(2));
  // A session made under the flood is found by its terminal's first request.
  tmux_.Run({"new-session", "-d", "-s", "web-fresh", "sleep 600"});
  Listing first(port_, hostLine(), "fresh");
  EXPECT_EQ(first.answer(seconds(20)).first, "HTTP/1.1 200 OK");
  std::this_thread::sleep_for(seconds(2));
  const int sent = flood.stop();
  const size_t looks = tmux.count("looks") - before;
  const double elapsed = duration<double>(steady_clock::now() - t0).count();
  // One look a quarter of a second at most, however many ids come.
  EXPECT_LE(static_cast<double>(looks), 3 + 4 * elapsed) << sent << " requests in " << elapsed << " s";
  EXPECT_EQ(curl({url("outbox?terminal_id=made-up-1")}).error(), "terminal session not found");
}

TEST_F(TransferService, APasteToASessionEndedAMomentAgoGetsTheAnswerOfAGoneSession) {
  tmux_.Run({"new-session", "-d", "-s", "web-ending", "sleep 600"});
  // Found by a listing, then ended while the find still holds.
  ASSERT_EQ(curl({url("outbox?terminal_id=ending")}).status, 200);
  tmux_.Run({"kill-session", "-t", "=web-ending"});
  Reply r = curl({"--data", R"({"terminal_id":"ending","text":"x"})", url("paste")});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"terminal session not found\"}\n");
}

// The state letter of a process ('T' once stopped).
char processState(pid_t pid) {
  const std::string stat = testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// A paste of one short text, whole in one request.
std::string pasteRequest(const std::string& hostLine) {
  const std::string body = R"({"terminal_id":"abc","text":"x"})";
  return "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine +
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(TransferService, ARequestThatCanHaveAWorkerGetsOneAtOnce) {
  service_.reset();
  SlowTmux tmux;
  start();
  // A worker that has served a few listings and waits for more.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probe(seconds(10)), "HTTP/1.1 200 OK");
  // Pastes that come together, each holding its worker while tmux takes
  // its time: every one reaches tmux, none waits in line behind another.
  // They are sent while the service is stopped, so that it finds them all
  // at once, as on a busy machine.
  tmux.set("slow-paste");
  constexpr size_t kPastes = 16;
  ASSERT_EQ(::kill(service_->pid(), SIGSTOP), 0);
  const bool stopped = waitUntil([&] { return processState(service_->pid()) == 'T'; });
  std::vector<std::unique_ptr<Client>> pastes;
  for (size_t i = 0; stopped && i < kPastes; ++i) {
    pastes.push_back(std::make_unique<Client>(port_));
    EXPECT_TRUE(pastes.back()->send(pasteRequest(hostLine())));
  }
  // Let go before any check: a stopped service would not end when the test does.
  ::kill(service_->pid(), SIGCONT);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(waitUntil([&] { return tmux.count("pastes") >= kPastes; }, seconds(10))) << tmux.count("pastes");
  // Nor does the next listing.
  const auto t0 = steady_clock::now();
  EXPECT_EQ(probe(seconds(10)), "HTTP/1.1 200 OK");
  EXPECT_LT(steady_clock::now() - t0, seconds(5));
  tmux.clear("slow-paste");
  for (auto& c : pastes) EXPECT_EQ(splitStatus(c->receive(seconds(30))), "HTTP/1.1 200 OK");
}

TEST_F(TransferService, SlowDownloadsHoldNoWorkerAndHonestRequestsAreAnswered) {
  // Few workers under a small descriptor limit: more readers than workers,
  // then more than the places for requests.
  struct Case {
    int openFiles;
    size_t readers;
    bool allKeep;  // each reader keeps its download
  } cases[] = {{256, 20, true}, {64, 12, false}};
  for (const auto& tc : cases) {
    service_.reset();
    openFiles_ = tc.openFiles;
    start();
    const std::string box = base() + "/web-abc/outbox";
    fs::create_directories(box);
    testenv::WriteFile(box + "/big.bin", std::string(16 << 20, 'b'));
    testenv::WriteFile(box + "/small.txt", "small");
    const std::string request = "GET /terminal/api/transfers/download?terminal_id=abc&name=big.bin HTTP/1.1\r\n" +
                                hostLine() + "Connection: close\r\n\r\n";
    // Readers that take 40 KB/s each, several times the minimum rate,
    // through a small window, for 20 s.
    const auto readersEnd = steady_clock::now() + seconds(20);
    std::vector<std::string> got(tc.readers);
    std::vector<int> open(tc.readers, 0);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < tc.readers; ++i) {
      readers.emplace_back([&, i] {
        Client c(port_, 16 << 10);
        const auto left = duration_cast<milliseconds>(readersEnd - steady_clock::now());
        if (c.send(request)) open[i] = readPaced(c, got[i], SIZE_MAX, 40'000, left) ? 1 : 0;
      });
    }
    std::this_thread::sleep_for(seconds(2));
    EXPECT_EQ(probe(seconds(15)), "HTTP/1.1 200 OK") << tc.openFiles;
    Reply small = curl({"--max-time", "15", url("download?terminal_id=abc&name=small.txt")});
    EXPECT_EQ(small.status, 200) << tc.openFiles;
    EXPECT_EQ(small.body, "small") << tc.openFiles;
    EXPECT_EQ(curl({"--max-time", "15", "--data", R"({"terminal_id":"abc","text":"y"})", url("paste")}).status, 200)
        << tc.openFiles;
    // Answered while the readers still read: readers that held every
    // worker kept them waiting for as long as they read.
    EXPECT_LT(steady_clock::now(), readersEnd) << tc.openFiles;
    for (auto& t : readers) t.join();
    if (!tc.allKeep) continue;
    for (size_t i = 0; i < tc.readers; ++i) {
      EXPECT_EQ(got[i].substr(0, got[i].find("\r\n")), "HTTP/1.1 200 OK") << "reader " << i;
      EXPECT_TRUE(open[i]) << "reader " << i;
    }
  }
}

// Kept-alive connections, each re-asking a live terminal's listing as soon
// as it is answered; one that is closed comes back at once.
class ReAskers {
 public:
  ReAskers(int port, const std::string& hostLine, size_t count)
      : thread_([this, port, hostLine, count] {
          const std::string request =
              "GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine + "\r\n";
          std::vector<std::unique_ptr<Client>> conns;
          auto open = [&] {
            auto c = std::make_unique<Client>(port);
            c->send(request, milliseconds(100));
            return c;
          };
          for (size_t i = 0; i < count; ++i) conns.push_back(open());
          std::vector<pollfd> fds;
          while (!stop_) {
            fds.clear();
            for (auto& c : conns) fds.push_back({c->fd(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (size_t i = 0; i < conns.size(); ++i) {
              if (!fds[i].revents) continue;
              for (std::string a; !(a = conns[i]->receiveAnswer(milliseconds(0))).empty();) {
                ++answers_;
                conns[i]->send(request, milliseconds(100));
              }
              if (conns[i]->closedByPeer()) conns[i] = open();
            }
          }
        }) {}
  ~ReAskers() {
    stop_ = true;
    thread_.join();
  }
  size_t answers() const { return answers_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> answers_{0};
  std::thread thread_;
};

TEST_F(TransferService, KeptAliveConnectionsReAskingLeaveFreshClientsTheirAnswer) {
  service_.reset();
  // Few workers under a small descriptor limit (14, and room for 60
  // connections), and many more connections re-asking than there are
  // workers, each with a request under way nearly all the time.
  openFiles_ = 256;
  start();
  // A listing that takes its worker a little while.
  fs::create_directories(base() + "/web-abc/outbox");
  for (int i = 0; i < 400; ++i) testenv::WriteFile(base() + "/web-abc/outbox/f" + std::to_string(i), "x");
  ReAskers reasking(port_, hostLine(), 50);
  ASSERT_TRUE(waitUntil([&] { return reasking.answers() > 1000; }));
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(probe(seconds(10)), "HTTP/1.1 200 OK") << "probe " << i;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

// A local process that keeps paste bodies in flight, each sent at a steady
// rate, and opens a new one for each the service closes.
class BodyFlood {
 public:
  BodyFlood(int port, const std::string& hostLine, size_t count, uint64_t rate)
      : thread_([this, port, hostLine, count, rate] {
          constexpr size_t kLength = 448 << 10;
          const std::string head = "POST /terminal/api/transfers/paste HTTP/1.1\r\n" + hostLine +
                                   "Content-Length: " + std::to_string(kLength) + "\r\n\r\n" +
                                   R"({"terminal_id":"abc","text":")";
          struct Body {
            std::unique_ptr<Client> client;
            steady_clock::time_point began;
            size_t sent = 0;
          };
          auto open = [&] {
            Body b{std::make_unique<Client>(port), steady_clock::now()};
            b.client->send(head, milliseconds(100));
            return b;
          };
          std::vector<Body> bodies;
          for (size_t i = 0; i < count; ++i) bodies.push_back(open());
          while (!stop_) {
            for (auto& b : bodies) {
              if (b.client->closedByPeer()) {
                b = open();
                ++reopened_;
                continue;
              }
              const auto ms = duration_cast<milliseconds>(steady_clock::now() - b.began).count();
              const size_t due = std::min<size_t>(kLength / 2, rate * static_cast<uint64_t>(ms) / 1000);
              if (due > b.sent && b.client->send(std::string(due - b.sent, 'x'), milliseconds(0))) b.sent = due;
            }
            std::this_thread::sleep_for(milliseconds(50));
          }
        }) {}
  ~BodyFlood() {
    stop_ = true;
    thread_.join();
  }
  // Bodies the service closed, each opened again.
  size_t reopened() const { return reopened_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reopened_{0};
  std::thread thread_;
};

// A full table closes a connection of the kind, file answers or bodies,
// that holds more places: neither downloads nor bodies, however many, take
// every place from the other kind.
TEST_F(TransferService, NeitherDownloadsNorBodiesTakeEveryPlaceFromTheOther) {
  service_.reset();
  // Room for 14 requests under way.
  openFiles_ = 128;
  start();
  const std::string box = base() + "/web-abc/outbox";
  fs::create_directories(box);
  testenv::WriteFile(box + "/big.bin", std::string(16 << 20, 'b'));
  std::string content;
  while (content.size() < (4 << 20)) content += std::to_string(content.size()) + ",";
  testenv::WriteFile(box + "/honest.bin", content);
  auto download = [&](const std::string& name) {
    return "GET /terminal/api/transfers/download?terminal_id=abc&name=" + name + " HTTP/1.1\r\n" + hostLine() +
           "Connection: close\r\n\r\n";
  };

  // More readers than the places, beside an honest upload and paste and
  // listings that each need a place.
  {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 16; ++i) {
      readers.emplace_back([&] {
        Client c(port_, 16 << 10);
        std::string got;
        if (c.send(download("big.bin"))) {
          while (!stop && readPaced(c, got, SIZE_MAX, 40'000, milliseconds(200))) {
          }
        }
      });
    }
    std::this_thread::sleep_for(seconds(2));
    HonestTransfers honest;
    honest.start(port_, hostLine());
    const int probes = probeWhileSending(honest, seconds(1), [&] { return probe(seconds(8)); });
    stop = true;
    for (auto& t : readers) t.join();
    honest.expectWhole(pasted());
    EXPECT_GE(probes, 3);
  }

  // More paste bodies than the places, each opened again once closed,
  // beside honest downloads one after the other, each read at 2 MB/s.
  BodyFlood flood(port_, hostLine(), 16, 10'000);
  std::this_thread::sleep_for(seconds(2));
  for (int i = 0; i < 3; ++i) {
    Client c(port_);
    ASSERT_TRUE(c.send(download("honest.bin")));
    std::string got;
    readPaced(c, got, SIZE_MAX, 2'000'000, seconds(30));
    RawAnswer a = splitAnswer(got);
    EXPECT_EQ(a.status, "HTTP/1.1 200 OK") << "download " << i;
    EXPECT_EQ(a.body.size(), content.size()) << "download " << i;
    EXPECT_TRUE(a.body == content) << "download " << i;
  }
  // The bodies filled the table all along: some were closed for room.
  EXPECT_GT(flood.reopened(), 0u);
}

TEST_F(TransferService, AConnectionInLineAgainGivesItsPlaceToAFreshClient) {
  service_.reset();
  SlowTmux tmux;
  // A small table (12 connections, 2 workers).
  openFiles_ = 64;
  start();
  const std::string listing = "GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n" + hostLine();
  // Kept-alive connections answered once, more than the table holds.
  std::vector<std::unique_ptr<Client>> kept;
  for (int i = 0; i < 20; ++i) {
    kept.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(kept.back()->send(listing + "\r\n"));
    ASSERT_EQ(splitStatus(kept.back()->receiveAnswer(seconds(10))), "HTTP/1.1 200 OK") << i;
  }
  // Every worker held by a paste tmux takes its time over.
  tmux.set("slow-paste");
  std::vector<std::unique_ptr<Client>> pastes;
  for (int i = 0; i < 4; ++i) {
    pastes.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(pastes.back()->send(pasteRequest(hostLine())));
  }
  ASSERT_TRUE(waitUntil([&] { return tmux.count("pastes") >= 2; }, seconds(10)));
  // Those still open ask again and wait in line: the table is full.
  std::erase_if(kept, [](const auto& c) { return c->closedByPeer(); });
  ASSERT_GE(kept.size(), 4u);
  for (auto& c : kept) ASSERT_TRUE(c->send(listing + "\r\n"));
  Client fresh(port_);
  ASSERT_TRUE(fresh.send(listing + "Connection: close\r\n\r\n"));
  // One of them gives way, told so; the fresh client and the others are
  // answered once the workers are free again.
  Client* gaveWay = nullptr;
  EXPECT_TRUE(waitUntil(
      [&] {
        for (auto& c : kept)
          if (c->closedByPeer()) gaveWay = c.get();
        return gaveWay != nullptr;
      },
      seconds(4)));
  tmux.clear("slow-paste");
  EXPECT_EQ(splitStatus(fresh.receive(seconds(10))), "HTTP/1.1 200 OK");
  for (auto& c : kept) {
    if (c.get() == gaveWay) {
      EXPECT_EQ(splitStatus(c->receive(seconds(1))), "HTTP/1.1 503 Service Unavailable");
    } else {
      EXPECT_EQ(splitStatus(c->receiveAnswer(seconds(10))), "HTTP/1.1 200 OK");
    }
  }
}

TEST_F(TransferService, AConnectionClosedForRoomIsAnsweredFirst) {
  service_.reset();
  SlowTmux tmux;
  // A small table.
  openFiles_ = 64;
  start();
  // tmux answers no look: requests for made-up ids are held, and fill it.
  tmux.set("stuck");
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 30; ++i) {
    held.push_back(std::make_unique<Client>(port_));
    held.back()->send("GET /terminal/api/transfers/outbox?terminal_id=made-up-" + std::to_string(i) + " HTTP/1.1\r\n" +
                      hostLine() + "\r\n");
  }
  // A client whose head has begun; newcomers after it need its place.
  Client honest(port_);
  ASSERT_TRUE(honest.send("GET /terminal/api/transfers/outbox?terminal_id=abc HTTP/1.1\r\n"));
  std::vector<std::unique_ptr<Client>> later;
  for (int i = 0; i < 30; ++i) later.push_back(std::make_unique<Client>(port_));
  bool closed = false;
  const std::string raw = honest.receive(seconds(10), &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(splitStatus(raw), "HTTP/1.1 503 Service Unavailable") << raw;
}

size_t threadCount(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

TEST_F(TransferService, WorkersABurstStartedLeaveOnceIdleAndTheNextBurstGetsItsOwn) {
  service_.reset();
  SlowTmux tmux;
  start({{"KVX_TRANSFER_WORKER_IDLE_MS", "300"}});
  constexpr size_t kPastes = 16;
  for (size_t round = 1; round <= 2; ++round) {
    // Pastes that each hold a worker while tmux takes its time.
    tmux.set("slow-paste");
    std::vector<std::unique_ptr<Client>> pastes;
    for (size_t i = 0; i < kPastes; ++i) {
      pastes.push_back(std::make_unique<Client>(port_));
      EXPECT_TRUE(pastes.back()->send(pasteRequest(hostLine())));
    }
    ASSERT_TRUE(waitUntil([&] { return tmux.count("pastes") >= round * kPastes; })) << tmux.count("pastes");
    const size_t burst = threadCount(service_->pid());
    EXPECT_GE(burst, kPastes);
    tmux.clear("slow-paste");
    for (auto& c : pastes) EXPECT_EQ(splitStatus(c->receive(seconds(30))), "HTTP/1.1 200 OK");
    // Idle, the workers leave, down to a few.
    size_t after = burst;
    const bool left = waitUntil([&] {
      after = threadCount(service_->pid());
      return after + kPastes - 4 <= burst;
    });
    EXPECT_TRUE(left) << burst << " threads, then " << after;
  }
  EXPECT_EQ(probe(seconds(10)), "HTTP/1.1 200 OK");
}

TEST_F(TransferService, ALookReadsABoundOfTmuxsAnswer) {
  service_.reset();
  // tmux prints 27 MB of session names, a live terminal's among them,
  // written before the clock starts: making them as the look reads took
  // longer than a request may wait on a busy machine.
  const std::string listed = root_ / "listed";
  {
    std::string names;
    while (names.size() < 27'000'000) names += "web-abc\n";
    testenv::WriteFile(listed, names);
  }
  testenv::FakeBin bin;
  bin.AddScript(
      "tmux", "if [ \"$1\" = list-sessions ]; then exec cat '" + listed + "'; fi\nexec '" + realTmux() + "' \"$@\"\n");
  start();
  const int64_t before = peakKiB(service_->pid());
  // A failed look: the session is not found, and the service did not hold
  // the answer.
  EXPECT_EQ(curl({url("outbox?terminal_id=abc")}).error(), "terminal session not found");
  // Reading all of it took hundreds of MiB; a sanitized build keeps what
  // it frees a while, so the bound leaves it room.
  EXPECT_LT(peakKiB(service_->pid()) - before, 64 << 10);
}

// Whether the process has ended (an ended one nobody has reaped yet included).
bool ended(pid_t pid) {
  const std::string stat = testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.size() < paren + 3 || stat[paren + 2] == 'Z';
}

TEST_F(TransferService, AStoppedServiceLeavesNoStagingFileAndNoTmuxClientUnderWay) {
  service_.reset();
  StuckTmux tmux;
  start();

  // An upload under way, half of its body sent.
  const std::string part = "--b\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n\r\n";
  Client upload(port_);
  ASSERT_TRUE(upload.send("POST /terminal/api/transfers/upload?terminal_id=abc HTTP/1.1\r\n" + hostLine() +
                          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 400000\r\n\r\n" + part +
                          std::string(200000, 'x')));
  const std::string session = base() + "/web-abc";
  auto staging = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(session, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(".kvx-")) names.push_back(it->path().filename());
    return names;
  };
  ASSERT_TRUE(waitUntil([&] { return !staging().empty(); }));

  // A paste and a look under way whose tmux clients never answer.
  tmux.stick("load-buffer");
  Client paste(port_);
  ASSERT_TRUE(paste.send(pasteRequest(hostLine())));
  ASSERT_TRUE(waitUntil([&] { return !tmux.pids("load-buffer").empty(); }));
  tmux.stick();
  Listing waiting(port_, hostLine(), "nobody");
  ASSERT_TRUE(waitUntil([&] { return !tmux.pids().empty(); }));
  std::vector<pid_t> clients = tmux.pids();
  clients.push_back(tmux.pids("load-buffer").front());
  // Still running, well within the bound past which the service ends them.
  for (pid_t pid : clients) ASSERT_FALSE(ended(pid)) << pid;

  // Stopped, it ends as the signal says, and leaves none of them behind.
  const int status = service_->stop(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(staging(), std::vector<std::string>{});
  for (pid_t pid : clients) EXPECT_TRUE(waitUntil([&] { return ended(pid); })) << pid;
}

}  // namespace
