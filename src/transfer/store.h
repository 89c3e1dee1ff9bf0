#pragma once
// Files of the service: the base folder check, per-session folders, staging
// files that are published without replacing anything, ZIP archives and the
// clean-up walk. Everything below the base folder is reached through
// descriptors opened without following links.
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fsx.h"

namespace transfer::store {

using platform::Result;
using platform::Status;

// An owned file descriptor.
using Fd = platform::fsx::UniqueFd;

enum class OpenFailure { Missing, Refused };

// The base folder, created 0700 with its parents when `create` is set. It is
// used only when it is a real folder of this user that nobody else can write.
std::expected<Fd, OpenFailure> OpenBase(const std::string& base, bool create);
// A folder inside an open folder, made 0700 when `create` is set; a link is refused.
std::expected<Fd, OpenFailure> OpenSubdir(int parent, const std::string& name, bool create);

// A new private file in the folder (0600, random name starting with ".kvx-"),
// removed again when the Staged value is destroyed unless it was published.
class Staged {
 public:
  Staged() = default;
  Staged(Staged&&) noexcept;
  Staged& operator=(Staged&&) noexcept;
  ~Staged();
  [[nodiscard]] static Result<Staged> Create(int dir, const std::string& dirPath, const std::string& suffix);
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the file (reporting a failed close, which can hide a failed write).
  [[nodiscard]] Status Close();
  // Sets the mode of the file as it now stands under its name.
  [[nodiscard]] Status Chmod(mode_t mode);
  // Moves the file into `toDir` under `name`; fails when that name exists.
  [[nodiscard]] Status Publish(int toDir, const std::string& name);
  // Moves the file into `toDir` under `name`, or when that is taken under the
  // first free of "stem-2.ext", "stem-3.ext"...; gives the name used.
  [[nodiscard]] Result<std::string> PublishFree(int toDir, const std::string& name);

 private:
  int dir_ = -1;
  std::string name_;
  std::string path_;
  Fd fd_;
};

struct ZipEntry {
  std::string name;  // relative path with "/" between folders
  std::string path;  // file holding the content
};
// Opens the ZIP library once; an error says why it cannot be used. Writing an
// archive opens it too, so calling this first only moves the error earlier.
[[nodiscard]] Status LoadZip();
// Opens a ZIP library by its shared-object name, on its own (for tests).
[[nodiscard]] Status TryZipLibrary(const char* soname);
// Writes a Deflate ZIP archive of the entries over `path` (an empty staging
// file), with DOS date and time 0 in every entry.
[[nodiscard]] Status WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Removes regular files modified strictly before the cut-off (seconds and
// nanoseconds since 1970) below the open folder, never following links;
// folders stay.
void RemoveOlderThan(int dir, int64_t cutoffSec, long cutoffNsec, int depth = 0);
// Same for the staging files of one session folder left by an interrupted upload.
void RemoveOldStaging(int sessionDir, int64_t cutoffSec, long cutoffNsec);
// Removes the staging files of the uploads under way, for a service that
// stops; no staging file can be made after it.
void RemoveStagingInFlight();

}  // namespace transfer::store
