#pragma once
// Golden files live in tests/agent/golden (path compiled in). Set KVX_UPDATE_GOLDEN=1 to rewrite
// them from the current output (then read the diff before keeping it).
#include <string>

namespace agenttest {

// Compares `got` with the golden file `name`; a mismatch fails the test and
// shows both texts.
void ExpectGolden(const std::string& name, const std::string& got);

}  // namespace agenttest
