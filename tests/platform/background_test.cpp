// The wait for background tasks at the end of the process, which a hand-off
// typing that never ends must not hold forever.
#include "platform/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Background, WaitIsBounded) {
  std::atomic<bool> release{false};
  platform::background::Start([&release] {
    while (!release) std::this_thread::sleep_for(5ms);
  });
  EXPECT_FALSE(platform::background::Wait(50ms));
  release = true;
  EXPECT_TRUE(platform::background::Wait(5s));
}

}  // namespace
