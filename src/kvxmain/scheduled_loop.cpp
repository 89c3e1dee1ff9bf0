#include <signal.h>

#include <cstdio>
#include <thread>

#include "kvxmain/kvxmain.h"
#include "platform/context.h"
#include "scheduled/loop.h"

namespace kvx::main {

int runScheduledActionsLoop(platform::flags::Duration interval) {
  // TERM, INT and HUP end the service cleanly: they are taken by one thread
  // (blocked everywhere else before any thread starts), which ends the
  // context; the loop then stops its runs, closes them and removes their locks.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  platform::Context ctx;
  std::thread([&ctx, stops] {
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    ctx.Cancel("interrompu");
  }).detach();

  auto done = scheduled::RunLoop(ctx, stdout, interval);
  if (!done) {
    std::fprintf(stderr, "scheduled actions loop: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kvx::main
