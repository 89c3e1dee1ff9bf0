#pragma once
// The installer's archived conversations, newest first, with what was asked
// first, when and how big; "enter" resumes the chosen one. init() is its load
// command (archibaldLoadedMsg).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct archibaldLoadedMsg {
  platform::Result<std::shared_ptr<std::vector<library::ArchibaldSession>>> sessions;
  RequestID request = 0;
};

struct archibaldModel {
  std::vector<library::ArchibaldSession> sessions;
  int cursor = 0;
  // Handed by the application; the conversations that do not fit it scroll.
  pageRoom room;
  listWindow window;
  std::optional<platform::Error> loadErr;
  bool loaded = false;
  // The load this screen waits for.
  RequestID request = 0;
  // The ages are counted from it: the application's time, kept by the tick.
  platform::TimePoint now{};
  // The account whose conversations are listed: Claude Code keeps them in
  // ~/.claude, which the load points at that developer's own folder first.
  std::string account;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  std::string head(int rainbowOffset) const;
  // Under the list: the chosen conversation's panel, the count and the keys.
  std::string foot(int rainbowOffset, int width) const;
  void refit();
};

archibaldModel newArchibald(platform::TimePoint now, std::string account = {});

std::string archibaldDetailPanel(const library::ArchibaldSession& session, int rainbowOffset, int width);

// Newlines as blanks, trimmed, then cut to max bytes ("…" in the last place
// when max is above 3), never inside a character.
std::string truncate(std::string_view s, int max);
std::string formatSize(int64_t bytes);
// How long before now; from a week on, the date in the time's own offset
// (local time when there is none).
std::string formatRelative(platform::TimePoint t, platform::TimePoint now, std::optional<int> offset = std::nullopt);
// The first 8 bytes of an id.
std::string shortID(std::string_view id);

}  // namespace tui
