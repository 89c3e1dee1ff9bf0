/*
 * Wraps POSIX file calls for the rest of the program, returning Result or Status values. It holds
 * lexical path helpers, bounded reads, atomic replacement through a temporary file with fsync and
 * rename, line appends, and thin *at wrappers over a folder descriptor. The bounded readers open
 * with O_NOFOLLOW and O_NONBLOCK and then check type and size on the descriptor itself, so the
 * file they check is the file they read. Writers create a temporary next to the target, named by
 * tempName, and RemoveStaleTemporaries later finds such files by the process id in the name.
 * Failures built by sysFail carry errno in Error::code.
 */
#include "platform/fsx.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/listing.h"

namespace platform::fsx {

// Cleans a path as text, without touching the disk. Empty and "." elements drop, and ".." removes
// the element before it. A ".." that has nothing to remove is kept in a relative path but dropped
// at the root. So "a/../../b" gives "../b", "/../x" gives "/x", "a//b/" gives "a/b", and a path
// with nothing left gives ".".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

// Empty parts are skipped instead of producing "//". When every part is empty the result is "",
// not Clean's ".". For example, {"a", "", "../b"} cleans "a/../b" to "b".
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return "";
  return Clean(joined);
}

// Trailing slashes are stripped first, so "a/b//" gives "b". A path of only slashes gives "/", and
// an empty one gives ".".
std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto pos = path.rfind('/');
  if (pos != std::string_view::npos) path = path.substr(pos + 1);
  return std::string(path);
}

// Keeps everything up to and including the last slash, then cleans it. "a/b" gives "a", "/a" gives
// "/", and a name with no slash gives ".".
std::string Dir(std::string_view path) {
  auto pos = path.rfind('/');
  if (pos == std::string_view::npos) return ".";
  return Clean(path.substr(0, pos + 1));
}

// The first stat follows links, so a link to a folder counts as done. Otherwise the parents are
// created first by recursion, which stops at "." or "/". EEXIST from mkdir is accepted in case the
// folder was made at the same time, and the final stat rejects an EEXIST that came from a
// non-folder.
Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Failf("mkdir {}: not a directory", path);
  }
  std::string clean = Clean(path);
  std::string parent = Dir(clean);
  if (parent != clean && parent != "." && parent != "/") {
    auto r = MkdirAll(parent, mode);
    if (!r) return r;
  }
  if (::mkdir(clean.c_str(), mode) != 0 && errno != EEXIST) {
    return Failf("mkdir {}: {}", clean, std::strerror(errno));
  }
  if (::stat(clean.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Failf("mkdir {}: not a directory", clean);
  return {};
}

// Reads to the end with no size limit. The reservation of size plus spare is made only for regular
// files; other kinds grow as they are read.
Result<std::string> ReadFile(const std::string& path, size_t spare) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failf("open {}: {}", path, std::strerror(errno));
  std::string data;
  if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    data.reserve(static_cast<size_t>(st.st_size) + spare);
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Failf("read {}: {}", path, std::strerror(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

// Sizes of 1 MiB and up are shown in whole MiB, rounded down, so 3 MiB plus 5 bytes gives "3 Mio".
std::string capText(size_t cap) {
  return cap >= (size_t{1} << 20) ? fmt::format("{} Mio", cap >> 20) : fmt::format("{} octets", cap);
}

Error tooBig(const std::string& path, size_t cap) {
  return Error{fmt::format("{} : fichier trop gros (plus de {})", path, capText(cap))};
}

// Why an open for reading failed with errno `e`.
std::unexpected<Error> openFailed(const std::string& path, int e) {
  // With O_NOFOLLOW, ELOOP means the last element is a link. It is reported as a refused link
  // instead of the system text.
  if (e == ELOOP) return Failf("{} : lien symbolique refusé", path);
  return Failf("open {}: {}", path, std::strerror(e));
}

// Checks an opened file to be a regular file within the cap (closing it
// otherwise); its size in `size`.
[[nodiscard]] Result<int> checkRegular(int fd, const std::string& path, size_t cap, size_t& size) {
  // The descriptor is closed on every failure. On success the caller owns it.
  auto fail = [&](Error e) -> Result<int> {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error{fmt::format("stat {}: {}", path, std::strerror(errno))});
  if (!S_ISREG(st.st_mode)) return fail(Error{fmt::format("{} : pas un fichier ordinaire", path)});
  // A file exactly at the cap passes; one byte more fails.
  if (static_cast<uint64_t>(st.st_size) > cap) return fail(tooBig(path, cap));
  size = static_cast<size_t>(st.st_size);
  return fd;
}

// The file opened for reading without following a link or blocking, and
// checked to be a regular file within the cap; its size in `size`.
[[nodiscard]] Result<int> openRegular(const std::string& path, size_t cap, size_t& size) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. checkRegular then rejects the
  // FIFO because it is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openFailed(path, errno);
  return checkRegular(fd, path, cap, size);
}

// A link's target, or the path itself when it is no link.
[[nodiscard]] Result<std::string> followed(const std::string& path) {
  // A path that is not a link is returned unchanged. A link is resolved by realpath through every
  // link on the way, and a dangling link fails here.
  if (!IsSymlink(path)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return Failf("open {}: {}", path, std::strerror(errno));
  std::string target = real;
  ::free(real);
  return target;
}

}  // namespace

// Runs the same checks as ReadRegular, but hands the open descriptor to the caller in a UniqueFd,
// with the checked size in size.
Result<UniqueFd> OpenRegular(const std::string& path, size_t cap, size_t& size) {
  auto opened = openRegular(path, cap, size);
  if (!opened) return std::unexpected(opened.error());
  return UniqueFd(*opened);
}

Result<std::string> ReadRegular(const std::string& path, size_t cap, size_t spare) {
  size_t size = 0;
  auto opened = openRegular(path, cap, size);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  auto fail = [&](Error e) -> Result<std::string> {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  std::string data;
  data.reserve(size + spare);
  char buf[65536];
  while (true) {
    // One byte past the cap tells a file that grew since fstat.
    size_t want = std::min(sizeof buf, cap + 1 - data.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error{fmt::format("read {}: {}", path, std::strerror(errno))});
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > cap) return fail(tooBig(path, cap));
  }
  ::close(fd);
  return data;
}

// name is opened relative to the folder descriptor dir; shown appears only in messages.
Result<std::string> ReadRegularAt(int dir, const std::string& name, const std::string& shown, size_t cap,
                                  size_t spare) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openFailed(shown, errno);
  size_t size = 0;
  auto checked = checkRegular(fd, shown, cap, size);
  if (!checked) return std::unexpected(checked.error());
  // checkRegular already closed fd on failure, so ownership is taken only after it succeeds.
  UniqueFd owned(fd);
  std::string data;
  size_t have = 0;
  // Asked for one byte more than fstat gave: a regular file answers with
  // fewer bytes than asked only at its end, so a file that fits is read in
  // one call, and one that grew since is read on to its end or past the cap.
  size_t want = std::min(size, cap) + 1;
  while (true) {
    ssize_t n = 0;
    // Reads straight into the string's buffer after the first have bytes and keeps only what
    // arrived. A failed read keeps the length at have, ready for the EINTR retry.
    data.resize_and_overwrite(have + want + spare, [&](char* buf, size_t) {
      n = ::read(fd, buf + have, want);
      return have + static_cast<size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failf("read {}: {}", shown, std::strerror(errno));
    }
    have += static_cast<size_t>(n);
    if (have > cap) return std::unexpected(tooBig(shown, cap));
    if (static_cast<size_t>(n) < want) break;
    // After the first pass, reads go on in steps of at most 64 KiB and never ask for more than one
    // byte past the cap.
    want = std::min<size_t>(65536, cap + 1 - have);
  }
  return data;
}

// For a link, the target found by realpath is then opened with O_NOFOLLOW.
Result<std::string> ReadRegularFollowing(const std::string& path, size_t cap, size_t spare) {
  if (!IsSymlink(path)) return ReadRegular(path, cap, spare);
  auto target = followed(path);
  if (!target) return std::unexpected(target.error());
  return ReadRegular(*target, cap, spare);
}

// Returns at most n bytes from offset at, with no cap on the file size; an offset at or past the
// end gives "". With size 10, at 7 and n 5, three bytes are asked for, and the result is shorter
// if the file shrank since fstat.
Result<std::string> ReadRegularPartFollowing(const std::string& path, uint64_t at, size_t n) {
  auto target = followed(path);
  if (!target) return std::unexpected(target.error());
  size_t size = 0;
  auto opened = openRegular(*target, std::numeric_limits<size_t>::max(), size);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  if (at >= size) return std::string();
  std::string part(static_cast<size_t>(std::min<uint64_t>(n, size - at)), '\0');
  auto got = ReadAt(fd.get(), part.data(), part.size(), static_cast<off_t>(at), *target);
  if (!got) return std::unexpected(got.error());
  part.resize(*got);
  return part;
}

// The moved-from object is left with a null base, so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      size_(std::exchange(other.size_, 0)) {}

// Unmaps its own mapping before taking the other's. The self-check keeps a self-move from
// unmapping the mapping it would keep.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (base_) ::munmap(base_, length_);
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (base_) ::munmap(base_, length_);
}

Result<MappedFile> MapRegular(const std::string& path, size_t cap, size_t spare) {
  size_t size = 0;
  auto opened = openRegular(path, cap, size);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  MappedFile out;
  // Rounded up to whole pages with room for at least one byte past the text. With 4096-byte pages,
  // size 4096 and spare 0 give 8192, and size 0 still maps one page.
  out.length_ = (size + std::max<size_t>(spare, 1) + page - 1) / page * page;
  // The text is read into zero pages populated at once (one call instead of a
  // fault per page), so the bytes past its end read as zeros. It is copied,
  // not mapped from the file: a file cut short in place by any other program
  // would make a later read of a mapped page kill the process.
  void* base = ::mmap(nullptr, out.length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (base == MAP_FAILED) {
    ::close(fd);
    return Failf("map {}: {}", path, std::strerror(errno));
  }
  out.base_ = base;
  char* at = static_cast<char*>(base);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, at + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Failf("read {}: {}", path, std::strerror(err));
    }
    if (n == 0) break;  // cut short since fstat: what is there is the text
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  ::mprotect(base, out.length_, PROT_READ);
  // size_ counts the bytes actually read, which is less than the fstat size if the file shrank in
  // the meantime.
  out.size_ = got;
  return out;
}

// Reads until max bytes or the end, whichever comes first; bytes past max stay unread in fd. A
// read error carries its errno in Error::code, and what names the source in the message.
Result<std::string> ReadUpTo(int fd, size_t max, std::string_view what) {
  std::string data;
  char buf[8192];
  while (data.size() < max) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      Error e{fmt::format("read {}: {}", what, std::strerror(err))};
      e.code = err;
      return std::unexpected(std::move(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

// Goes through followed, so a path that is not a link is mapped as given and a link is mapped at
// its resolved target.
Result<MappedFile> MapRegularFollowing(const std::string& path, size_t cap, size_t spare) {
  auto target = followed(path);
  if (!target) return std::unexpected(target.error());
  return MapRegular(*target, cap, spare);
}

namespace {

// The process id, a counter shared by all threads and four bytes from RandomBytes keep names apart
// across processes and threads. The name extends path itself, so the temporary sits in the same
// folder and can be renamed over it. RemoveStaleTemporaries parses the ".tmp.<pid>." part.
std::string tempName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  uint8_t rnd[4] = {};
  RandomBytes(rnd);
  return fmt::format("{}.tmp.{}.{}.{:02x}{:02x}{:02x}{:02x}", path, ::getpid(), counter.fetch_add(1), rnd[0], rnd[1],
                     rnd[2], rnd[3]);
}

// The folder of a resolved path (absolute, without links), opened element by
// element without following a link: a folder on the way swapped for a link
// after the resolution is refused, not followed.
[[nodiscard]] Result<UniqueFd> openResolvedDir(const std::string& dir) {
  // O_PATH descriptors only serve as bases for the next openat; they need no read permission on
  // the folder.
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return Failf("open /: {}", std::strerror(errno));
  // Iterating "/a/b" yields "/", "a" and "b". The root is skipped, and so is the empty element a
  // trailing slash gives.
  for (const auto& el : std::filesystem::path(dir)) {
    const std::string name = el.string();
    if (name.empty() || name == "/") continue;
    UniqueFd next(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      // With O_NOFOLLOW and O_DIRECTORY, ELOOP or ENOTDIR means an element is a link or not a
      // folder.
      if (errno == ELOOP || errno == ENOTDIR) return Failf("{} : lien symbolique refusé", dir);
      return Failf("open {}: {}", dir, std::strerror(errno));
    }
    at = std::move(next);
  }
  return at;
}

// The file a link leads to, replaced in its own folder. The link is resolved
// once; its folder is then opened without following a link and every later
// step is made in it, so only the links that were there at the resolution
// are followed, never one swapped in between the check and the write.
[[nodiscard]] Status writeThroughLink(const std::string& linkPath, std::string_view data) {
  char* real = ::realpath(linkPath.c_str(), nullptr);
  if (!real) return Failf("resolve {}: {}", linkPath, std::strerror(errno));
  // The resolved path holds no links, so openResolvedDir can walk it without following any.
  const std::string path = real;
  ::free(real);
  auto folder = openResolvedDir(Dir(path));
  if (!folder) return std::unexpected(folder.error());
  const int dir = folder->get();
  const std::string name = Base(path);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Failf("stat {}: {}", path, std::strerror(errno));
  // A link to a device or a FIFO is no state kept elsewhere: never replace it.
  if (!S_ISREG(st.st_mode)) return Failf("{} : pas un fichier ordinaire", linkPath);
  // Only the last element of the temporary name is kept; the file is created relative to the
  // opened folder.
  const std::string tmp = Base(tempName(path));
  int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failf("open {}: {}", Join({Dir(path), tmp}), std::strerror(errno));
  // fd is set to -1 once it is closed, so a failure after the close only removes the temporary.
  auto fail = [&](Error e) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(std::move(e));
  };
  if (auto w = WriteAll(fd, data, path); !w) return fail(w.error());
  // The replacement gets the target's own permission bits instead of the 0600 it was created with.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(Error{fmt::format("chmod {}: {}", tmp, std::strerror(errno))});
  if (::fsync(fd) != 0) return fail(Error{fmt::format("sync {}: {}", tmp, std::strerror(errno))});
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(Error{fmt::format("close {}: {}", tmp, std::strerror(errno))});
  // Renaming within one folder replaces the name atomically: a reader sees either the old content
  // or the new.
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0)
    return fail(Error{fmt::format("rename {}: {}", path, std::strerror(errno))});
  // Make the rename itself durable.
  if (int dfd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

// With WriteTarget and a link at linkPath, the file the link leads to is replaced and the link
// stays. In every other case the name itself is replaced, so a link there becomes a regular file.
Status WriteFileAtomic(const std::string& linkPath, std::string_view data, mode_t mode, Links links) {
  // Written, it would stop every later read of the file: refused while the
  // file is still as it was.
  if (data.size() > kMaxStateBytes) {
    return Failf("{} : trop gros pour être écrit (plus de {}), laissé tel quel", linkPath, capText(kMaxStateBytes));
  }
  if (links == Links::WriteTarget && IsSymlink(linkPath)) return writeThroughLink(linkPath, data);
  const std::string& path = linkPath;
  mode_t finalMode = mode;
  struct stat st {};
  // lstat does not follow a link. An existing regular file keeps its permission bits; otherwise
  // the requested mode is used.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) finalMode = st.st_mode & 07777;
  std::string tmp = tempName(path);
  // O_EXCL creates a new file and never opens one already at the temporary name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failf("open {}: {}", tmp, std::strerror(errno));
  auto fail = [&](Error e) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  // The write, fchmod and fsync all finish before the rename, so the name only switches to a file
  // whose content is already synced.
  if (auto w = WriteAll(fd, data, path); !w) return fail(w.error());
  // The umask must not narrow the requested mode, so set it explicitly.
  if (::fchmod(fd, finalMode) != 0) return fail(Error{fmt::format("chmod {}: {}", tmp, std::strerror(errno))});
  if (::fsync(fd) != 0) return fail(Error{fmt::format("sync {}: {}", tmp, std::strerror(errno))});
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Failf("close {}: {}", tmp, std::strerror(errno));
  }
  // On failure the temporary is removed and the file at path is left as it was.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Failf("rename {}: {}", path, std::strerror(e));
  }
  // Make the rename itself durable.
  int dfd = ::open(Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or sync the folder is not reported, because the file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Deletes temporaries that tempName left next to path for processes no longer running. For
// "state.tmp.1234.0.ab12cd34" the pid 1234 is parsed, and the file is removed only if kill(1234,
// 0) fails with ESRCH. Entries that are not regular files, names without a positive pid followed
// by a dot, and a failed listing are all skipped.
void RemoveStaleTemporaries(const std::string& path) {
  auto entries = ReadDir(Dir(path));
  if (!entries) return;
  const std::string prefix = Base(path) + ".tmp.";
  for (const auto& e : *entries) {
    if (!e.is_regular || e.name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = e.name.substr(prefix.size());
    char* end = nullptr;
    long pid = std::strtol(rest.c_str(), &end, 10);
    if (pid <= 0 || end == rest.c_str() || *end != '.') continue;
    // EPERM: the process exists under another user, its write may be running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(Join({Dir(path), e.name}).c_str());
  }
}

namespace {

// Whether the file ends with a line break; an empty file counts as ended.
bool endsLines(int fd) {
  struct stat st {};
  // A failed fstat also counts as ended.
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  char last = '\n';
  // A failed pread counts as ended too, so no break is added when the last byte cannot be read.
  return ::pread(fd, &last, 1, st.st_size - 1) != 1 || last == '\n';
}

}  // namespace

Status AppendLine(const std::string& path, std::string_view line, mode_t mode, size_t cap) {
  // Read-write, for the look at the last byte; without blocking, so a FIFO
  // put in the log's place is refused below instead of waited on.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) {
    if (errno == ELOOP) return Failf("{} : lien symbolique refusé", path);
    if (errno == EISDIR) return Failf("{} : pas un fichier ordinaire", path);
    return Failf("open {}: {}", path, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failf("stat {}: {}", path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Failf("{} : pas un fichier ordinaire", path);
  // A second name would be another file the line lands in (a hard link to a
  // state file takes the record and turns into no state file at all).
  if (st.st_nlink > 1) return Failf("{} : lié plus d'une fois (lien physique), refusé", path);
  std::string joined;
  // If the file's last line has no break, one is written first: "abc" plus the line "x\n" becomes
  // "abc\nx\n". The caller supplies the line's own ending.
  if (!endsLines(fd.get())) {
    joined.reserve(line.size() + 1);
    joined.push_back('\n');
    joined.append(line);
    line = joined;
  }
  // The cap covers the current size plus everything written now, the added break included.
  // Reaching exactly cap is allowed.
  if (static_cast<uint64_t>(st.st_size) + line.size() > cap) return std::unexpected(tooBig(path, cap));
  ssize_t n;
  do {
    n = ::write(fd.get(), line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // errno is saved before lseek and ftruncate can change it, so the message reports the write.
  const int e = errno;
  if (n > 0 && static_cast<size_t>(n) != line.size()) {
    // Take the partial line back so the file holds whole lines only.
    off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
    // With O_APPEND the offset after the write is the end of the partial line, so cutting n bytes
    // from it restores the old end.
    if (end >= n) (void)::ftruncate(fd.get(), end - n);
  }
  if (n < 0) return Failf("write {}: {}", path, std::strerror(e));
  // Covers a partial write, already cut back above, and a write that returned 0.
  if (static_cast<size_t>(n) != line.size()) return Failf("write {}: short write", path);
  return {};
}

// Follows links and treats every stat failure, permission errors included, as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, unlike IsDir, so a link to a folder does not count as a folder.
bool IsDirNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status RemoveFile(const std::string& path) {
  // A name that is already gone counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Failf("remove {}: {}", path, std::strerror(errno));
}

// Any error from RemoveTree is discarded.
void RemoveAll(const std::string& path) { (void)RemoveTree(path); }

}  // namespace platform::fsx

namespace platform::fsx {
namespace {

// Builds the message "call path: reason" and puts errno in code. The overload without e reads
// errno when it is called, so it must come before anything that may change errno.
std::unexpected<Error> sysFail(std::string_view call, std::string_view path, int e) {
  return std::unexpected(Error{fmt::format("{} {}: {}", call, path, std::strerror(e)), e});
}

std::unexpected<Error> sysFail(std::string_view call, std::string_view path) { return sysFail(call, path, errno); }

}  // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::Close() {
  if (fd_ < 0) return {};
  int fd = release();
  if (::close(fd) != 0) return std::unexpected(Error{fmt::format("close: {}", std::strerror(errno)), errno});
  return {};
}

Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode) {
  // O_CLOEXEC is added to whatever flags are given.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return sysFail("open", path);
  return UniqueFd(fd);
}

Status WriteAll(int fd, std::string_view data, std::string_view what) {
  size_t off = 0;
  while (off < data.size()) {
    // A partial write continues from the offset reached, and EINTR retries the same call.
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysFail("write", what);
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

Result<struct stat> Stat(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sysFail("stat", fmt::format("fd {}", fd));
  return st;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

Result<struct termios> TerminalModes(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO or device from waiting, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_NOFOLLOW refuses a link.
  auto fd = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(fd.error());
  auto st = Stat(fd->get());
  if (!st) return std::unexpected(st.error());
  // Anything but a character device is reported as ENOTTY before tcgetattr is tried.
  if (!S_ISCHR(st->st_mode)) return sysFail("tcgetattr", path, ENOTTY);
  struct termios modes {};
  if (::tcgetattr(fd->get(), &modes) != 0) return sysFail("tcgetattr", path);
  return modes;
}

Result<struct stat> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return sysFail("lstat", path);
  return st;
}

bool ExistsNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::string> ReadLink(const std::string& path) { return ReadLinkAt(AT_FDCWD, path); }

Result<std::string> ReadLinkAt(int dir, const std::string& name) {
  // readlinkat cuts the target silently and adds no terminator, so a result that fills the buffer
  // may be cut. A 300-byte target fills 256 bytes on the first try, then fits in 512.
  std::string target(256, '\0');
  while (true) {
    ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return sysFail("readlink", name);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    // Perhaps cut: read again with room to spare.
    target.assign(target.size() * 2, '\0');
  }
}

Status Symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return sysFail("symlink", link);
  return {};
}

// Creates the new link at tmp and renames it over link, so link switches from the old target to
// the new one in one step. Any tmp left from earlier is removed first so symlink can create it.
Status ReplaceSymlink(const std::string& target, const std::string& link, const std::string& tmp) {
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0) return sysFail("symlink", tmp);
  if (::rename(tmp.c_str(), link.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return sysFail("rename", link, e);
  }
  return {};
}

Status Mkdir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return sysFail("mkdir", path);
  return {};
}

Status Rmdir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return sysFail("rmdir", path);
  return {};
}

Status Chmod(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return sysFail("chmod", path);
  return {};
}

Status Chmod(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return sysFail("chmod", fmt::format("fd {}", fd));
  return {};
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysFail("rename", to);
  return {};
}

// Both names must exist; they trade places in one step.
Status RenameExchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return sysFail("rename", b);
  return {};
}

// Writes into a unique ".new." file, then hard-links it to path. link fails with EEXIST when path
// exists, so path is never replaced and only ever appears with its full content. The temporary is
// unlinked either way; path keeps the data through its own link.
Status CreateExclusive(const std::string& path, std::string_view data, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = fmt::format("{}.new.{}.{}", path, ::getpid(), counter.fetch_add(1));
  // Only the link's failure carries its code: EEXIST then means the name is taken.
  auto tempFail = [&](std::string_view what, int e) -> Status {
    return std::unexpected(Error{fmt::format("{} {}: {}", what, tmp, std::strerror(e))});
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return tempFail("open", errno);
  auto fail = [&](std::string_view what) -> Status {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return tempFail(what, e);
  };
  if (auto w = WriteAll(fd, data, tmp); !w) {
    // fail reads errno, so the write error's code is put back there first.
    errno = w.error().code;
    return fail("write");
  }
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("sync");
  ::close(fd);
  int rc = ::link(tmp.c_str(), path.c_str());
  int e = errno;
  ::unlink(tmp.c_str());
  if (rc != 0) return sysFail("link", path, e);
  return {};
}

Result<UniqueFd> OpenDir(const std::string& path, bool followLinks) {
  // When followLinks is false, O_NOFOLLOW refuses a link at the last element.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return sysFail("open", path);
  return UniqueFd(fd);
}

Result<UniqueFd> OpenDirAt(int dir, const std::string& name) { return OpenAt(dir, name, O_RDONLY | O_DIRECTORY); }

Result<UniqueFd> OpenAt(int dir, const std::string& name, int flags, mode_t mode) {
  // O_NOFOLLOW is always added, so OpenAt and OpenDirAt never open through a link at name.
  int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return sysFail("open", name);
  return UniqueFd(fd);
}

Status MkdirAt(int dir, const std::string& name, mode_t mode) {
  if (::mkdirat(dir, name.c_str(), mode) != 0) return sysFail("mkdir", name);
  return {};
}

Result<struct stat> StatAt(int dir, const std::string& name) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sysFail("stat", name);
  return st;
}

Result<UniqueFd> OpenAtFollowing(int dir, const std::string& name, int flags) {
  int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return sysFail("open", name);
  return UniqueFd(fd);
}

Result<struct stat> StatAtFollowing(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, 0) != 0) return sysFail("stat", name);
  return st;
}

bool ExistsAt(int dir, const std::string& name) {
  // An entry counts as present unless the check fails with ENOENT, so a permission error reads as
  // existing.
  return ::faccessat(dir, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

Status UnlinkAt(int dir, const std::string& name) {
  // With flag 0 only entries that are not folders can be removed.
  if (::unlinkat(dir, name.c_str(), 0) != 0) return sysFail("unlink", name);
  return {};
}

Status ChmodAt(int dir, const std::string& name, mode_t mode) {
  // With flag 0 a link at name is followed.
  if (::fchmodat(dir, name.c_str(), mode, 0) != 0) return sysFail("chmod", name);
  return {};
}

Status RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return sysFail("rename", to);
  return {};
}

Status RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  // Fails with EEXIST instead of replacing an existing name at to.
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) != 0) return sysFail("rename", to);
  return {};
}

Status LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  // Without AT_SYMLINK_FOLLOW, a link at from is linked itself, not its target.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return sysFail("link", to);
  return {};
}

Status SymlinkAt(const std::string& target, int dir, const std::string& name) {
  if (::symlinkat(target.c_str(), dir, name.c_str()) != 0) return sysFail("symlink", name);
  return {};
}

Status RenameExchangeAt(int aDir, const std::string& a, int bDir, const std::string& b) {
  if (::renameat2(aDir, a.c_str(), bDir, b.c_str(), RENAME_EXCHANGE) != 0) return sysFail("rename", b);
  return {};
}

bool OwnFolder(int fd, mode_t closed) {
  struct stat st {};
  // Passes only a folder owned by the effective user with none of the closed bits set: with closed
  // 077, mode 0700 passes and 0750 fails.
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & closed) == 0;
}

namespace {

// Takes ownership of fd whether or not the open worked. A failed open with ELOOP or ENOTDIR (a
// link, or not a folder) gets the same refusal as a folder that fails OwnFolder. Other open errors
// keep their system text and errno.
[[nodiscard]] Result<UniqueFd> privateOrRefused(int fd, std::string_view path) {
  UniqueFd owned(fd);
  if (!owned.valid()) {
    if (errno != ELOOP && errno != ENOTDIR) return sysFail("open", path);
  } else if (OwnFolder(owned.get(), 077)) {
    return owned;
  }
  return std::unexpected(Error{fmt::format("{}: not a private folder of this user", path)});
}

}  // namespace

Result<UniqueFd> OpenPrivateDir(const std::string& path, bool create) {
  // An existing entry gets past mkdir through EEXIST and is then judged by the ownership and mode
  // check like any other.
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return sysFail("mkdir", path);
  return privateOrRefused(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
}

Result<UniqueFd> OpenPrivateDirAt(int dir, const std::string& name) {
  return privateOrRefused(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), name);
}

// ---- The remaining calls of the modules above ----

Result<struct stat> StatFollowing(const std::string& path) {
  // Follows links, unlike Lstat.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return sysFail("stat", path);
  return st;
}

bool ExistsAtFollowing(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, 0) == 0;
}

Result<std::string> RealPath(const std::string& path) {
  // realpath allocates the result, and the holder frees it with std::free on every way out.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return sysFail("realpath", path);
  return std::string(resolved.get());
}

Result<std::string> MakeDirFromPattern(std::string pattern) {
  // mkdtemp fills in the pattern's trailing characters in place, so the returned pattern is the
  // name of the new folder.
  if (!::mkdtemp(pattern.data())) return sysFail("mkdir", pattern);
  return pattern;
}

// Returns fewer than n bytes only at the end of the file. Each pread names its offset, so the file
// offset is left alone.
Result<size_t> ReadAt(int fd, void* buf, size_t n, off_t at, std::string_view what) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, static_cast<char*>(buf) + done, n - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return sysFail("read", what);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

Status WriteAllAt(int fd, std::string_view data, off_t at, std::string_view what) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysFail("write", what);
    done += static_cast<size_t>(n);
  }
  return {};
}

Status RemoveTree(const std::string& path) {
  std::error_code ec;
  // remove_all treats a missing path as no error; a failure carries the error_code's value.
  std::filesystem::remove_all(path, ec);
  if (ec) return std::unexpected(Error{fmt::format("remove {}: {}", path, ec.message()), ec.value()});
  return {};
}

Result<UniqueFd> WakeCounter() {
  // An eventfd counter, non-blocking so TakeWakes never waits.
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return std::unexpected(Error{fmt::format("eventfd: {}", std::strerror(errno)), errno});
  return UniqueFd(fd);
}

// Adds one to the counter, which makes it readable. The result is dropped; the (void)! form
// silences the unused-result warning.
void Wake(int counter) {
  const uint64_t one = 1;
  (void)!::write(counter, &one, sizeof one);
}

void TakeWakes(int counter) {
  // One read returns the total and resets the counter to zero, so many Wake calls fold into one.
  // On an empty counter the non-blocking read fails, and the failure is ignored.
  uint64_t count = 0;
  (void)!::read(counter, &count, sizeof count);
}

}  // namespace platform::fsx
