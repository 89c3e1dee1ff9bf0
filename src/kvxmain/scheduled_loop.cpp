#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "kvxmain/kvxmain.h"
#include "platform/context.h"
#include "scheduled/loop.h"

namespace kvx::main {

int runScheduledActionsLoop(platform::flags::Duration interval) {
  // TERM, INT and HUP end the service cleanly: they are taken by one thread
  // (blocked everywhere else before any thread starts), which ends the
  // context; the loop then stops its runs, closes them and removes their locks.
  // Whoever asks a second time does not want to wait out the agents' grace:
  // they are killed at once, and their runs are closed all the same.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Shared with the thread, which may still take a signal while the process ends.
  auto ctx = std::make_shared<platform::Context>();
  std::thread([ctx, stops] {
    for (int asked = 0; asked < 2;) {
      int sig = 0;
      if (sigwait(&stops, &sig) != 0) continue;
      if (asked++ == 0) {
        ctx->Cancel("interrompu");
      } else {
        ctx->Hurry("interrompu");
      }
    }
  }).detach();

  auto done = scheduled::RunLoop(*ctx, stdout, interval);
  if (!done) {
    std::fprintf(stderr, "scheduled actions loop: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kvx::main
