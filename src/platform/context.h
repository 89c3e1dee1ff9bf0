#pragma once
// A cancellation shared between a long operation (a scheduled run, the loop
// service) and whoever may stop it: a signal handler thread, a screen. The
// operation polls Done() or sleeps with WaitFor(), which wakes at once on
// Cancel(). A Context nobody cancels never ends.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace platform {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ends the context; the first reason is kept.
  void Cancel(std::string reason);
  bool Done() const;
  // The reason it ended; empty while it runs.
  std::string Err() const;
  // Sleeps up to `d`; true when the context has ended (before or meanwhile).
  bool WaitFor(std::chrono::nanoseconds d) const;
  // Ends the context and takes back the grace given to what was stopping
  // cleanly: a child process still running is killed at once.
  void Hurry(std::string reason);
  bool Hurried() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool done_ = false;
  bool hurried_ = false;
  std::string err_;
};

}  // namespace platform
