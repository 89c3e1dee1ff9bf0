#pragma once
// The full-screen loop. One thread (the caller of Run) owns the model: it
// waits with poll() on the terminal's input, on the finished commands and on
// signals, hands one message at a time to Update and redraws the View at most
// max_fps times a second. Commands run on worker threads and report back
// through the loop.
//
// On quit (a Quit command, a QuitMsg, or a termination signal) the loop ends
// after the current update and reads no further input: keys typed after the
// quit stay in the terminal for the next program (tmux attach, an agent, a
// login). Raw mode, the alternate screen, the hidden cursor and bracketed
// paste are given back on every way out: normal end, error or exception,
// termination signal, crash.
#include <chrono>
#include <memory>

#include <unistd.h>

#include "platform/error.h"
#include "platform/term/model.h"

namespace platform::term {

struct ProgramOptions {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  // How long a lone ESC waits for a following byte before it is "esc".
  std::chrono::milliseconds escape_timeout{50};
  // How long a paste waits for more text (or its end marker) before it is
  // ended and delivered as it is.
  std::chrono::milliseconds paste_timeout{500};
  int max_fps = 60;
  // At the end, the programs that commands still wait for are ended (their
  // whole process groups: SIGTERM, then SIGKILL after this grace); then how
  // long to wait for commands still running (an Abandonable one is not
  // waited for); the rest are left to finish on their own and their results
  // are dropped.
  std::chrono::milliseconds shutdown_grace{500};
};

// How the loop ended.
struct Exit {
  // The termination signal (SIGTERM, SIGHUP, SIGINT) that ended it, 0 after a
  // quit. The caller should then end the process.
  int signal = 0;
};

// Worker threads of commands still running, in every Program of the process
// (a command the end did not wait for runs on until it returns).
int RunningCommandThreads();

// Ends the process with `code` after flushing stdio. While a command thread
// still runs, the static objects are left alone (it may still use one), so
// the process ends without running their destructors.
[[noreturn]] void ExitProcess(int code);

class Program {
 public:
  // The model must outlive Run; nothing else may touch it while Run runs.
  explicit Program(Model& model, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs the loop to its end. Errors: the terminal could not be set up,
  // another Program is running, the input was closed, or an Update, a View
  // or a command threw (its text is in the message). The terminal is
  // restored in every case.
  [[nodiscard]] Result<Exit> Run();

 private:
  struct Loop;
  Model& model_;
  ProgramOptions options_;
};

}  // namespace platform::term
