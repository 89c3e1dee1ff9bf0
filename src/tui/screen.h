#pragma once
// What every screen model of the application shares. A screen model is a
// plain value with
//   Cmd update(const Msg& msg);                          // keys and its own results
//   std::string view(int rainbowOffset, int width) const; // the screen as text
// and a constructor function (newProjects, newBranches, ...) that the
// application model calls when it opens the page. A screen never changes the
// page itself: it returns a command yielding one of the messages of
// messages.h, and the application model decides what comes next.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/term/term.h"

namespace tui {

using platform::term::Cmd;
using platform::term::Msg;

// The configuration the application works on, shared with the screens that
// read it. Commands never capture it: they take copies of what they need.
using ConfigPtr = std::shared_ptr<config::Config>;

// Which request a background result answers. A screen that loads in the
// background takes a new one when it is made, its commands copy it into
// their results, and its update drops a result carrying another: the answer
// to a page that was left (another project's branches, say) never lands on
// the page shown now.
using RequestID = std::uint64_t;
// Never 0, never the same twice in a process.
RequestID NewRequest();

}  // namespace tui
