#include <string>
#include <vector>

#include "kvxmain/kvxmain.h"
#include "platform/term/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A read left running at the quit (the conversation history) must not
  // meet the static objects being destroyed.
  platform::term::ExitProcess(kvx::main::Main(args, kvx::main::DefaultHooks()));
}
