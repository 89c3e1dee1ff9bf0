#pragma once
// The scheduled-actions service: every interval it asks the registry which
// actions are due and starts each one in its own task without waiting for
// it. It keeps nothing between passes: the registry and the configuration
// are read again each time, so changes from any launcher apply at the next pass.
#include <chrono>
#include <cstdio>

#include "platform/context.h"
#include "platform/error.h"

namespace scheduled {

// Runs until `ctx` ends; then starts nothing more, waits for the runs under
// way (their agents are stopped by the context) and returns success. Log
// lines go whole to `out` when it is not null. An interval of zero or less
// means 30 seconds.
[[nodiscard]] platform::Status RunLoop(const platform::Context& ctx, std::FILE* out, std::chrono::nanoseconds interval);

}  // namespace scheduled
