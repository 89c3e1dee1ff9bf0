#include <string>
#include <vector>

#include "kvxmain/kvxmain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kvx::main::Main(args, kvx::main::DefaultHooks());
}
