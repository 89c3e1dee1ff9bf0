#pragma once
// The newest lines of a log: the file's last part, or its lines one by one
// back from its end. A log only grows by appends, so what is appended while
// it is read is left for the next reader.
#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/fsx.h"

namespace platform::fsx {

// The newest lines of a file that only grows by appends (a log), with
// ReadRegular's checks; a file longer than `cap` is no error: its last `cap`
// bytes are read, less the line they begin inside.
[[nodiscard]] Result<std::string> ReadRegularLastLines(const std::string& path, size_t cap);

// The lines of a file that only grows by appends (a log), newest first, read
// back from its end in blocks: what is held is a block and the line being
// put together, however long the file, so a caller that needs only its newest
// lines stops early. ReadRegularLastLines's checks and window: the last
// `window` bytes, less the line they begin inside, as the file was when
// opened; the last line is given even without its line feed (a cut append).
// A line longer than `maxLine` is skipped whole.
class LinesBackward {
 public:
  [[nodiscard]] static Result<LinesBackward> Open(const std::string& path, size_t window,
                                                  size_t block = size_t{64} << 10,
                                                  size_t maxLine = std::numeric_limits<size_t>::max());
  // The line before the one given last (the file's last first), without its
  // line feed, or none at the window's start. The view lasts until the next call.
  [[nodiscard]] Result<std::optional<std::string_view>> Previous();
  // Once Previous gave none at a window that begins after the file's start:
  // opens the window to the file's start, so Previous goes on with the line
  // the window began inside, whole, then the older ones, in the same blocks.
  // False (nothing changes) when there is nothing before the window.
  bool ReadToStart();

 private:
  LinesBackward() = default;
  [[nodiscard]] Status readBlock();

  UniqueFd fd_;
  std::string path_;
  size_t block_ = 0;
  size_t maxLine_ = 0;
  off_t floor_ = 0;     // the first byte read: the window's, or the one before it
  off_t low_ = 0;       // where the window begins: a kept line starts here or later
  off_t bufStart_ = 0;  // the file offset of buf_[0]
  std::string buf_;     // bytes read from bufStart_; those before end_ not given yet
  size_t end_ = 0;
  bool skipping_ = false;  // the line being read is over maxLine: it is dropped
  bool done_ = false;
};

}  // namespace platform::fsx
