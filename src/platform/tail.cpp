#include "platform/tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::fsx {

Result<std::string> ReadRegularLastLines(const std::string& path, size_t cap) {
  size_t size = 0;
  auto opened = OpenRegular(path, std::numeric_limits<size_t>::max(), size);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd = std::move(*opened);
  // From one byte before the part kept: a line break there means the part
  // begins with a whole line.
  const bool cut = size > cap;
  const off_t from = cut ? static_cast<off_t>(size - cap - 1) : 0;
  if (::lseek(fd.get(), from, SEEK_SET) < 0) return Failf("seek {}: {}", path, std::strerror(errno));
  // The file may have grown since fstat: what came after is left for next time.
  auto text = ReadUpTo(fd.get(), cut ? cap + 1 : size, path);
  if (!text) return text;
  if (cut) {
    const size_t start = text->find('\n');
    text->erase(0, start == std::string::npos ? text->size() : start + 1);
  }
  return text;
}

Result<LinesBackward> LinesBackward::Open(const std::string& path, size_t window, size_t block, size_t maxLine) {
  size_t size = 0;
  auto opened = OpenRegular(path, std::numeric_limits<size_t>::max(), size);
  if (!opened) return std::unexpected(opened.error());
  LinesBackward r;
  r.fd_ = std::move(*opened);
  r.path_ = path;
  r.block_ = std::max<size_t>(block, 1);
  r.maxLine_ = maxLine;
  r.low_ = static_cast<off_t>(size > window ? size - window : 0);
  // One byte before a cut window: a line feed there means its first line is whole.
  r.floor_ = r.low_ > 0 ? r.low_ - 1 : 0;
  // What is appended after this point is left for the next reader.
  r.bufStart_ = static_cast<off_t>(size);
  return r;
}

Status LinesBackward::readBlock() {
  const size_t n = std::min(block_, static_cast<size_t>(bufStart_ - floor_));
  std::string next(n + end_, '\0');
  auto got = ReadAt(fd_.get(), next.data(), n, bufStart_ - static_cast<off_t>(n), path_);
  if (!got) return std::unexpected(got.error());
  if (*got != n) return Failf("read {}: fichier raccourci pendant la lecture", path_);
  std::memcpy(next.data() + n, buf_.data(), end_);
  buf_ = std::move(next);
  bufStart_ -= static_cast<off_t>(n);
  end_ = buf_.size();
  return {};
}

Result<std::optional<std::string_view>> LinesBackward::Previous() {
  while (!done_) {
    const char* base = buf_.data();
    if (const void* feed = end_ > 0 ? ::memrchr(base, '\n', end_) : nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(feed) - base);
      const std::string_view line(base + at + 1, end_ - at - 1);
      end_ = at;
      if (std::exchange(skipping_, false) || line.size() > maxLine_) continue;
      return line;
    }
    if (bufStart_ == floor_) {
      done_ = true;
      // Without a line feed before it, what is left is the file's first line,
      // or the rest of the line the window begins inside.
      if (low_ > 0 || skipping_ || end_ > maxLine_) break;
      return std::string_view(base, end_);
    }
    if (end_ > maxLine_) {
      skipping_ = true;
      end_ = 0;
    }
    if (auto read = readBlock(); !read) return std::unexpected(read.error());
  }
  return std::nullopt;
}

bool LinesBackward::ReadToStart() {
  if (!done_ || low_ == 0) return false;
  // What is held from the window's last read is the end of the line it began
  // inside: the blocks before it complete that line.
  low_ = 0;
  floor_ = 0;
  done_ = false;
  return true;
}

}  // namespace platform::fsx
