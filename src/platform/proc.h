#pragma once
// The one place that starts child processes. Programs are run with an explicit
// argument vector (never through a shell), with their own working folder and
// environment, optional standard input, captured output and an optional
// deadline after which the child's whole process group is killed.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace platform::proc {

struct Command {
  std::vector<std::string> argv;
  // Working folder of the child; empty keeps the caller's.
  std::string dir;
  // NAME=VALUE entries laid over the inherited environment. An entry replaces
  // an inherited one of the same name, and among the entries the last wins,
  // so the child sees every name once.
  std::vector<std::string> env;
  // When set, replaces the inherited environment before `env` is applied.
  std::optional<std::vector<std::string>> base_env;
  // Names removed from the child's environment.
  std::vector<std::string> unset_env;
  // Standard input data; none gives the child /dev/null.
  std::optional<std::string> input;
  // Standard error goes into `out` together with standard output.
  bool combine_output = false;
  // Zero means no deadline.
  std::chrono::milliseconds timeout{0};
  // The most bytes of output and error captured together; a child that
  // writes more is killed like one past its deadline. Zero means no cap.
  size_t output_cap = 0;
  // The child inherits the terminal (standard input, output and error) and
  // stays in the caller's process group so it can read the keyboard. Any
  // other child runs in a session of its own, without a controlling terminal.
  bool interactive = false;
  // When set, standard output and error go straight to this open descriptor
  // as the child writes them (nothing is captured, `input` is not used).
  int output_fd = -1;
  // When set, standard output alone goes straight to this open descriptor,
  // so none of it is held in memory; standard error is still captured in
  // `err` (also with `combine_output`). Ignored when `output_fd` is set.
  int stdout_fd = -1;
  // When the context ends, the child's process group gets SIGTERM, then
  // SIGKILL once `stop_grace` has passed, or at once when it is hurried. An
  // interactive child, in the caller's own group, gets them alone.
  const Context* context = nullptr;
  std::chrono::milliseconds stop_grace{10000};
  // The signal the stop sends first instead of SIGTERM, read as the stop
  // begins (the one a caller was itself ended by, handed on); 0 or none
  // keeps SIGTERM.
  const std::atomic<int>* stop_signal = nullptr;
};

struct Outcome {
  int exit_code = -1;   // valid when the child exited normally
  int term_signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  bool over_cap = false;  // killed for writing more than output_cap
  bool canceled = false;  // stopped because its context ended
  std::chrono::milliseconds timeout{0};
  std::string out;
  std::string err;

  bool Success() const { return exit_code == 0 && term_signal == 0 && !timed_out && !over_cap; }
  // "exit status 1", "signal: killed", "timed out after 5s", "output over 4194304 bytes".
  std::string Describe() const;
  // Success, or an error carrying Describe().
  [[nodiscard]] Status AsStatus() const;
};

// Runs the command to its end. The error result means the program could not
// be started at all (not found, bad working folder); a program that ran and
// failed is an Outcome whose Success() is false.
[[nodiscard]] Result<Outcome> Run(const Command& command);

// Runs the command and returns its standard output, or an error
// "{exit description}" when it could not start or did not succeed.
[[nodiscard]] Result<std::string> Output(const Command& command);

// Runs the command with output and error combined: the pair the callers format
// as "{context}: {output}: {cause}". The Status is the run's failure, if any.
struct Combined {
  std::string output;
  Status status;
};
Combined CombinedOutput(const Command& command);

// Replaces this process with the program at `path` (`argv` from its name on)
// and the current environment; returns only when that could not be done.
[[nodiscard]] Status Exec(const std::string& path, const std::vector<std::string>& argv);

// Finds a program on PATH the way a shell would; a name holding "/" is checked as is.
[[nodiscard]] Result<std::string> LookPath(const std::string& name);

// The current process environment as NAME=VALUE entries.
std::vector<std::string> Environ();

// Applies NAME=VALUE overrides to an environment: every name appears once, the last value wins.
std::vector<std::string> MergeEnv(const std::vector<std::string>& base, const std::vector<std::string>& overrides,
                                  const std::vector<std::string>& unset = {});

// The value of an environment variable, empty when unset.
std::string Getenv(const char* name);

// ---- Children of a group of threads ------------------------------------------
//
// The commands of a full-screen program run on worker threads; when it quits,
// the children those still wait for must end with it rather than outlive
// their deadline as orphans. A ChildGroup collects the children (each in its
// own process group) that Run starts on the threads that have joined it.
class ChildGroup;

// While it lives, the children this thread starts belong to `group` (none
// when null).
class ChildGroupScope {
 public:
  explicit ChildGroupScope(std::shared_ptr<ChildGroup> group);
  ~ChildGroupScope();
  ChildGroupScope(const ChildGroupScope&) = delete;
  ChildGroupScope& operator=(const ChildGroupScope&) = delete;

 private:
  std::shared_ptr<ChildGroup> previous_;
};

std::shared_ptr<ChildGroup> NewChildGroup();
// The group this thread's children belong to; null when none.
std::shared_ptr<ChildGroup> CurrentChildGroup();
// Sends SIGTERM to the process group of every running child of the group,
// then SIGKILL to those still there after `grace`; a child the group starts
// later is killed at once. Returns when they have all ended or been killed.
void EndChildGroup(ChildGroup& group, std::chrono::milliseconds grace);

}  // namespace platform::proc
