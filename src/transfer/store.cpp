/*
 * Manages the service's files on disk: the base and session folders, staging files for uploads,
 * ZIP archives and the removal of old files. Each Staged file is made under a random ".kvx-" name
 * and recorded in a process-wide set. Publish then moves it to its final name without replacing
 * anything, or its destructor removes it, and a stopping service can remove every file still
 * recorded. The ZIP library is loaded with dlopen on first use and kept for the life of the
 * process. Each archive is written with it and then patched in place so that every entry's DOS
 * date and time are zero.
 */
#include "transfer/store.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/listing.h"

namespace transfer::store {
namespace {

// RemoveOlderThan skips any folder it meets at depth 32 or deeper; the folder passed in is depth
// 0.
constexpr int kMaxDepth = 32;

// Strictly before the cut-off, seconds first: with a cut-off of (100 s, 500 ns), an mtime of (100,
// 499) is older, but (100, 500) is not.
bool olderThan(const struct stat& st, int64_t cutoffSec, long cutoffNsec) {
  return st.st_mtim.tv_sec < cutoffSec || (st.st_mtim.tv_sec == cutoffSec && st.st_mtim.tv_nsec < cutoffNsec);
}

// Little-endian: the bytes {0x50, 0x4b} with n = 2 give 0x4b50.
uint64_t le(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A short read counts as a failure, just as an error does.
bool preadAll(int fd, void* buf, size_t n, off_t at) {
  auto got = platform::fsx::ReadAt(fd, buf, n, at, "archive");
  return got && *got == n;
}

// libzip always writes a real DOS date (an entry without a time gets 1980);
// the archive's entries must carry none, so the two fields are cleared in
// every central and local header after the archive is written.
[[nodiscard]] Status clearDosTimes(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
  auto fd = platform::fsx::Open(path, O_RDWR | O_NOFOLLOW);
  if (!fd) return platform::Failf("open {}: {}", path, std::strerror(fd.error().code));
  auto st = platform::fsx::Stat(fd->get());
  if (!st) return platform::Failf("open {}: {}", path, std::strerror(st.error().code));
  const off_t size = st->st_size;
  // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so only that
  // tail is read; for a 1000-byte file the whole file is read.
  const off_t tailStart = std::max<off_t>(0, size - (22 + 65535));
  std::vector<unsigned char> tail(static_cast<size_t>(size - tailStart));
  if (!preadAll(fd->get(), tail.data(), tail.size(), tailStart)) return platform::Failf("read {}", path);
  size_t eocd = std::string::npos;
  // Scans backwards from the last position where a full 22-byte record fits, so the match nearest
  // the end wins; a file under 22 bytes makes no pass and fails below.
  for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    if (le(&tail[i], 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return platform::Failf("{}: no end of central directory", path);
  // The end record gives the total entry count at offset 10 and the start of the central directory
  // at offset 16.
  uint64_t count = le(&tail[eocd + 10], 2);
  uint64_t cdOffset = le(&tail[eocd + 16], 4);
  // An all-ones value in either field sends the reader to the zip64 locator 20 bytes earlier,
  // whose offset 8 gives the zip64 end record; that record's fields at 32 and 48 replace both
  // values.
  if ((count == 0xffff || cdOffset == 0xffffffff) && eocd >= 20 && le(&tail[eocd - 20], 4) == 0x07064b50) {
    unsigned char rec[56];
    if (!preadAll(fd->get(), rec, sizeof rec, static_cast<off_t>(le(&tail[eocd - 20 + 8], 8))) ||
        le(rec, 4) != 0x06064b50)
      return platform::Failf("{}: bad zip64 end record", path);
    count = le(rec + 32, 8);
    cdOffset = le(rec + 48, 8);
  }
  // The two-byte DOS time and two-byte DOS date, side by side.
  constexpr std::string_view zero("\0\0\0\0", 4);
  off_t at = static_cast<off_t>(cdOffset);
  // Each central header is 46 fixed bytes followed by its name, extra field and comment; `at`
  // steps past all four.
  for (uint64_t k = 0; k < count; ++k) {
    unsigned char h[46];
    if (!preadAll(fd->get(), h, sizeof h, at) || le(h, 4) != 0x02014b50)
      return platform::Failf("{}: bad central directory", path);
    const uint64_t nameLen = le(h + 28, 2), extraLen = le(h + 30, 2), commentLen = le(h + 32, 2);
    uint64_t local = le(h + 42, 4);
    if (local == 0xffffffff) {
      // The offset then sits in the zip64 extra field, after the sizes that overflowed.
      std::vector<unsigned char> extra(extraLen);
      if (!preadAll(fd->get(), extra.data(), extra.size(), at + 46 + static_cast<off_t>(nameLen)))
        return platform::Failf("read {}", path);
      for (size_t e = 0; e + 4 <= extra.size();) {
        uint64_t id = le(&extra[e], 2), len = le(&extra[e + 2], 2);
        if (id == 1) {
          // Inside the zip64 block, the uncompressed size (h+24) and the compressed size (h+20)
          // come first, 8 bytes each, but only when that 32-bit field overflowed. If both
          // overflowed, skip is 16 and the offset is read at e+20. If the block is too short,
          // local stays at its all-ones value.
          size_t skip = (le(h + 24, 4) == 0xffffffff ? 8 : 0) + (le(h + 20, 4) == 0xffffffff ? 8 : 0);
          if (e + 4 + skip + 8 <= extra.size()) local = le(&extra[e + 4 + skip], 8);
          break;
        }
        // Any other extra block is skipped by its 4-byte header plus its length.
        e += 4 + len;
      }
    }
    // The time sits at offset 12 in the central header and at offset 10 in the local one; the
    // first failed write is returned, and earlier entries stay cleared.
    auto cleared = platform::fsx::WriteAllAt(fd->get(), zero, at + 12, path);
    if (cleared) cleared = platform::fsx::WriteAllAt(fd->get(), zero, static_cast<off_t>(local) + 10, path);
    if (!cleared) return cleared;
    at += 46 + static_cast<off_t>(nameLen + extraLen + commentLen);
  }
  return {};
}

// The staging files of uploads under way, by path, so that a service told
// to stop can remove them rather than leave them to the clean-up.
struct InFlight {
  // Paths are added by Create and dropped by Publish, by unstage and by RemoveStagingInFlight;
  // stopped is set only by RemoveStagingInFlight, and nothing here clears it.
  std::mutex mu;
  std::unordered_set<std::string> paths;
  bool stopped = false;
};

InFlight& inFlight() {
  // Never destroyed: a worker may still end its upload while the process exits.
  static auto* staged = new InFlight;
  return *staged;
}

void forget(const std::string& path) {
  InFlight& f = inFlight();
  std::lock_guard lock(f.mu);
  f.paths.erase(path);
}

// A staging file given up: removed, and no longer one for a stop to remove.
void unstage(int dir, const std::string& name, const std::string& path) {
  // An empty name marks a value that was moved from or published, so the destructor and move
  // assignment leave its file alone.
  if (name.empty()) return;
  (void)platform::fsx::UnlinkAt(dir, name);
  forget(path);
}

}  // namespace

std::expected<Fd, OpenFailure> OpenBase(const std::string& base, bool create) {
  // A folder that cannot be made counts as Refused; only ENOENT from opening counts as Missing.
  if (create && !platform::fsx::MkdirAll(base, 0700)) return std::unexpected(OpenFailure::Refused);
  auto fd = platform::fsx::OpenDir(base);
  if (!fd) return std::unexpected(fd.error().code == ENOENT ? OpenFailure::Missing : OpenFailure::Refused);
  // Others may read it; nobody else may write in it.
  if (!platform::fsx::OwnFolder(fd->get(), 022)) return std::unexpected(OpenFailure::Refused);
  return std::move(*fd);
}

std::expected<Fd, OpenFailure> OpenSubdir(int parent, const std::string& name, bool create) {
  if (create) {
    // An existing folder is reused; opening it then decides whether it is acceptable.
    if (auto made = platform::fsx::MkdirAt(parent, name, 0700); !made && made.error().code != EEXIST)
      return std::unexpected(OpenFailure::Refused);
  }
  auto fd = platform::fsx::OpenDirAt(parent, name);
  if (!fd) return std::unexpected(fd.error().code == ENOENT ? OpenFailure::Missing : OpenFailure::Refused);
  return std::move(*fd);
}

// Clearing the source's name keeps the source's destructor from removing the file now owned here.
Staged::Staged(Staged&& o) noexcept
    : dir_(o.dir_), name_(std::move(o.name_)), path_(std::move(o.path_)), fd_(std::move(o.fd_)) {
  o.name_.clear();
}

Staged& Staged::operator=(Staged&& o) noexcept {
  if (this != &o) {
    // The file this value held until now is removed before it takes over another.
    unstage(dir_, name_, path_);
    dir_ = o.dir_;
    name_ = std::move(o.name_);
    path_ = std::move(o.path_);
    fd_ = std::move(o.fd_);
    o.name_.clear();
  }
  return *this;
}

Staged::~Staged() { unstage(dir_, name_, path_); }

Result<Staged> Staged::Create(int dir, const std::string& dirPath, const std::string& suffix) {
  // Made and counted as one step: a stop in between would miss the file.
  InFlight& f = inFlight();
  // The lock is held across the create and the insert, and the stopped flag is checked under it,
  // so a stop sees either no file or a recorded one.
  std::lock_guard lock(f.mu);
  if (f.stopped) return platform::Failf("create staging file in {}: the service is stopping", dirPath);
  // Eight random bytes give sixteen hex digits. Only a name clash (EEXIST) tries again, up to
  // eight times; any other error fails at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<uint8_t, 8> bytes{};
    if (!platform::RandomBytes(bytes)) return platform::Fail("no random source for a staging file");
    std::string name = ".kvx-";
    for (uint8_t b : bytes) name += fmt::format("{:02x}", b);
    name += suffix;
    auto fd = platform::fsx::OpenAt(dir, name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!fd) {
      if (fd.error().code == EEXIST) continue;
      return platform::Failf("create staging file in {}: {}", dirPath, std::strerror(fd.error().code));
    }
    Staged s;
    s.dir_ = dir;
    s.name_ = name;
    s.path_ = platform::fsx::Join({dirPath, name});
    s.fd_ = std::move(*fd);
    f.paths.insert(s.path_);
    return s;
  }
  return platform::Failf("create staging file in {}: too many name clashes", dirPath);
}

// The file stays staged after closing: it is removed on destruction unless it has been published.
Status Staged::Close() {
  if (auto closed = fd_.Close(); !closed)
    return platform::Failf("close {}: {}", path_, std::strerror(closed.error().code));
  return {};
}

Status Staged::Publish(int toDir, const std::string& name) {
  if (auto moved = platform::fsx::RenameNoReplaceAt(dir_, name_, toDir, name); !moved) {
    int e = moved.error().code;
    // Only EINVAL and ENOSYS fall back to a link; any other error, EEXIST included, fails and
    // leaves name_ set, so the destructor still removes the staging file.
    if (e != EINVAL && e != ENOSYS) return platform::Failf("publish {}: {}", name, std::strerror(e));
    // File systems without no-replace renames: a hard link never replaces either.
    if (auto linked = platform::fsx::LinkAt(dir_, name_, toDir, name); !linked)
      return platform::Failf("publish {}: {}", name, std::strerror(linked.error().code));
    (void)platform::fsx::UnlinkAt(dir_, name_);
  }
  // Once published, the file no longer belongs to the staging set, so neither the destructor nor a
  // stop removes it.
  name_.clear();
  forget(path_);
  return {};
}

Result<std::string> Staged::PublishFree(int toDir, const std::string& name) {
  // Uploads of the same second share their stamp; each still gets a file.
  constexpr int kTries = 1000;
  // The name splits at its last dot: "a.tar.gz" tries "a.tar-2.gz" next, and "notes" tries
  // "notes-2".
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; n <= kTries; ++n) {
    std::string candidate = n == 1 ? name : fmt::format("{}-{}{}", stem, n, ext);
    if (Publish(toDir, candidate)) return candidate;
    // It moves on to the next candidate only when this one is taken; any other failure ends the
    // search.
    if (!platform::fsx::ExistsAt(toDir, candidate))
      return platform::Failf("publish {}: cannot move the file", candidate);
  }
  return platform::Failf("publish {}: no free name", name);
}

Status Staged::Chmod(mode_t mode) {
  if (auto changed = platform::fsx::ChmodAt(dir_, name_, mode); !changed)
    return platform::Failf("chmod {}: {}", path_, std::strerror(changed.error().code));
  return {};
}

namespace {

constexpr const char* kZipLibrary = "libzip.so.4";

// The ZIP library pulls compression and crypto libraries behind it; only the
// transfer service writes archives, so it is opened when that service needs
// it rather than at every start of the launcher.
struct ZipLib {
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
  decltype(&::zip_error_strerror) errorStrerror = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_source_file) sourceFile = nullptr;
  decltype(&::zip_file_add) fileAdd = nullptr;
  decltype(&::zip_source_free) sourceFree = nullptr;
  decltype(&::zip_set_file_compression) setFileCompression = nullptr;
  decltype(&::zip_close) close = nullptr;
  std::string error;
};

// Every symbol is looked up even after a miss, but only the first miss is reported; any miss
// closes the handle, leaving the pointers unused.
ZipLib openZipLib(const char* soname) {
  ZipLib z;
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    z.error = fmt::format("cannot load the ZIP library: {}", why ? why : soname);
    return z;
  }
  auto find = [&]<class F>(F& fn, const char* name) {
    fn = reinterpret_cast<F>(::dlsym(h, name));
    if (!fn && z.error.empty()) z.error = fmt::format("cannot load the ZIP library: {} has no {}", soname, name);
  };
  find(z.open, "zip_open");
  find(z.errorInitWithCode, "zip_error_init_with_code");
  find(z.errorStrerror, "zip_error_strerror");
  find(z.errorFini, "zip_error_fini");
  find(z.strerror, "zip_strerror");
  find(z.discard, "zip_discard");
  find(z.sourceFile, "zip_source_file");
  find(z.fileAdd, "zip_file_add");
  find(z.sourceFree, "zip_source_free");
  find(z.setFileCompression, "zip_set_file_compression");
  find(z.close, "zip_close");
  if (!z.error.empty()) ::dlclose(h);
  // Otherwise the handle stays open for the life of the process: the pointers live in it.
  return z;
}

const ZipLib& zipLib() {
  // Loaded once, even across threads; a failure is kept and never retried for the process's
  // lifetime.
  static const ZipLib lib = openZipLib(kZipLibrary);
  return lib;
}

}  // namespace

Status LoadZip() {
  const ZipLib& z = zipLib();
  if (!z.error.empty()) return platform::Fail(z.error);
  return {};
}

Status TryZipLibrary(const char* soname) {
  // This load is separate from the shared one; on success its handle also stays open.
  ZipLib z = openZipLib(soname);
  if (!z.error.empty()) return platform::Fail(z.error);
  return {};
}

namespace {

[[nodiscard]] Status writeZip(const ZipLib& z, const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  // ZIP_TRUNCATE discards whatever the file held, so the path may name an existing staging file.
  zip_t* za = z.open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t ze;
    z.errorInitWithCode(&ze, err);
    std::string msg = z.errorStrerror(&ze);
    z.errorFini(&ze);
    return platform::Failf("zip open {}: {}", path, msg);
  }
  auto fail = [&](const std::string& what) {
    std::string msg = fmt::format("zip {}: {}", what, z.strerror(za));
    z.discard(za);
    return platform::Fail(msg);
  };
  for (const auto& e : entries) {
    // Offset 0 and length -1 take the whole file; libzip reads it only when the archive is closed.
    zip_source_t* src = z.sourceFile(za, e.path.c_str(), 0, -1);
    if (!src) return fail(e.name);
    zip_int64_t idx = z.fileAdd(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // A source that could not be added still belongs to the caller, so it is freed here; once
    // added, the archive owns it.
    if (idx < 0) {
      z.sourceFree(src);
      return fail(e.name);
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // Deflate at the library's default level.
    if (z.setFileCompression(za, i, ZIP_CM_DEFLATE, 0) != 0) return fail(e.name);
  }
  if (z.close(za) != 0) return fail("close");
  // libzip writes the headers during close, so the times can be cleared only afterwards.
  return clearDosTimes(path);
}

}  // namespace

Status WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  if (auto loaded = LoadZip(); !loaded) return loaded;
  return writeZip(zipLib(), path, entries);
}

void RemoveOlderThan(int dir, int64_t cutoffSec, long cutoffNsec, int depth) {
  // A folder that cannot be listed is treated as empty, and entries that fail to stat are skipped;
  // only regular files are removed.
  for (const auto& name : platform::fsx::ListNames(dir).value_or(std::vector<std::string>{})) {
    auto st = platform::fsx::StatAt(dir, name);
    if (!st) continue;
    if (S_ISDIR(st->st_mode)) {
      if (depth >= kMaxDepth) continue;
      if (auto sub = platform::fsx::OpenDirAt(dir, name)) RemoveOlderThan(sub->get(), cutoffSec, cutoffNsec, depth + 1);
      continue;
    }
    if (S_ISREG(st->st_mode) && olderThan(*st, cutoffSec, cutoffNsec)) (void)platform::fsx::UnlinkAt(dir, name);
  }
}

void RemoveStagingInFlight() {
  InFlight& f = inFlight();
  std::lock_guard lock(f.mu);
  // Set before removing, under the same lock as Create, so no staging file is made after this
  // returns.
  f.stopped = true;
  for (const std::string& path : f.paths) (void)platform::fsx::RemoveFile(path);
  f.paths.clear();
}

void RemoveOldStaging(int sessionDir, int64_t cutoffSec, long cutoffNsec) {
  for (const auto& name : platform::fsx::ListNames(sessionDir).value_or(std::vector<std::string>{})) {
    // Only names with Create's prefix, and only directly in the session folder.
    if (!name.starts_with(".kvx-")) continue;
    auto st = platform::fsx::StatAt(sessionDir, name);
    if (!st) continue;
    if (S_ISREG(st->st_mode) && olderThan(*st, cutoffSec, cutoffNsec)) (void)platform::fsx::UnlinkAt(sessionDir, name);
  }
}

}  // namespace transfer::store
