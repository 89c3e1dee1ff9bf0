#pragma once
// The full-screen terminal runtime, everything a screen needs:
//   Msg, KeyMsg, PasteMsg, WindowSizeMsg, QuitMsg, KeyText  (msg.h)
//   Cmd, Emit, Batch, Sequence, Tick, Quit, Exec            (cmd.h)
//   Model                                                   (model.h)
//   Program                                                 (program.h)
// Tests add "platform/term/testing.h" (the headless Driver).
#include "platform/term/cmd.h"
#include "platform/term/model.h"
#include "platform/term/msg.h"
#include "platform/term/program.h"
