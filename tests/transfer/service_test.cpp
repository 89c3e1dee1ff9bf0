// The built kvx in transfer mode, driven over loopback with curl and unzip,
// against a private tmux server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/json.h"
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
  Kvx(const std::string& addr, const std::string& log) {
    std::string bin = std::string(KVX_BINARY_DIR) + "/kvx";
    std::vector<std::string> args = {bin, "--terminal-transfer-server", "--terminal-transfer-addr", addr};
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
    for (const auto& [k, v] : extraEnv) env_.Set(k, v);
    // The pane records what is pasted, byte for byte.
    tmux_.Run({"new-session", "-d", "-s", "web-abc", "-x", "80", "-y", "24",
               "sh -c 'stty raw -echo; exec cat > " + pasted() + "'"});
    tmux_.Run({"new-session", "-d", "-s", "web-admin", "sleep 600"});
    port_ = freePort();
    service_.emplace(addr(), root_ / "kvx.log");
    ASSERT_TRUE(waitUntil([&] { return accepting(port_); })) << testenv::ReadFile(root_ / "kvx.log");
  }

  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return root_ / "base"; }
  std::string pasted() const { return root_ / "pasted"; }
  std::string url(const std::string& rest) const {
    return "http://" + addr() + "/terminal/api/transfers/" + rest;
  }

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
      {{"-H", "Sec-Fetch-Site: cross-site", "--data", R"({"terminal_id":"abc","text":"x"})", url("paste")}, 403,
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

TEST_F(TransferService, UploadsNeverReplaceAnExistingFile) {
  // Occupy the names of every stamp the uploads below can get.
  fs::create_directories(base() + "/web-abc/inbox");
  auto now = platform::Now();
  for (int d = -2; d <= 30; ++d) {
    std::string stamp = transfer::formatStamp(now + seconds(d));
    testenv::WriteFile(base() + "/web-abc/inbox/" + stamp + "-a.txt", "old");
    testenv::WriteFile(base() + "/web-abc/inbox/" + stamp + "-upload.zip", "old");
  }
  std::string src = file("a.txt", "new");
  Reply single = curl({"-F", "files=@" + src, url("upload?terminal_id=abc")});
  EXPECT_EQ(single.status, 500);
  EXPECT_EQ(single.error(), "cannot write upload");
  Reply zip = curl({"-F", "files=@" + src, "-F", "files=@" + src, url("upload?terminal_id=abc")});
  EXPECT_EQ(zip.status, 500);
  EXPECT_EQ(zip.error(), "cannot write zip");
  for (const auto& e : fs::directory_iterator(base() + "/web-abc/inbox"))
    EXPECT_EQ(testenv::ReadFile(e.path()), "old") << e.path();
  EXPECT_EQ(sessionEntries("web-abc"), std::vector<std::string>{"inbox"});
}

TEST_F(TransferService, ArchiveUploads) {
  std::string a = file("a.txt", "alpha"), b = file("b.txt", "beta"), c = file("c.txt", "gamma");
  struct Case {
    std::vector<std::string> form;
    std::vector<std::string> entries;
  } cases[] = {
      {{"files=@" + a, "files=@" + b, R"(manifest={"paths":["docs/a.txt","../etc/passwd"]})"}, {"docs/a.txt", "file-2"}},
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
  EXPECT_EQ(curl({"--data-binary", pasteBody("abc", 2 << 20), url("paste")}).error(), "paste text is too large");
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
  EXPECT_EQ(list.body,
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
  EXPECT_NE(whole.headers.find("Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT"), std::string::npos)
      << whole.headers;
  EXPECT_NE(whole.headers.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);

  Reply part = curl({"-H", "Range: bytes=0-9", url("download?terminal_id=abc&name=a+b.txt")});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "0123456789");
  EXPECT_NE(part.headers.find("Content-Range: bytes 0-9/16"), std::string::npos);
  EXPECT_EQ(curl({"-H", "Range: bytes=99-", url("download?terminal_id=abc&name=a+b.txt")}).status, 416);
  EXPECT_EQ(curl({"-H", "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT",
                  url("download?terminal_id=abc&name=a+b.txt")})
                .status,
            304);

  struct Case {
    std::string name;
    int status;
    std::string error;
  } cases[] = {
      {"", 400, "invalid download name"},       {"a%2Fb", 400, "invalid download name"},
      {"a%5Cb", 400, "invalid download name"},  {"a%09b", 400, "invalid download name"},
      {"..", 404, "download not found"},        {".", 404, "download not found"},
      {"folder", 404, "download not found"},    {"link.txt", 404, "download not found"},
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
}

}  // namespace
