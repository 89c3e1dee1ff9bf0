// The launcher's end as the tests see it: attaches to the session named by
// the first argument, as the launcher does after its last page, with a
// hand-off typing still running in the background. Writes its pid to the
// file named by the second argument first.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/background.h"
#include "tmux/attach.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::background::Start([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
  std::ofstream(argv[2]) << ::getpid() << "\n";
  return tmux::Attach(argv[1]) ? 0 : 1;
}
