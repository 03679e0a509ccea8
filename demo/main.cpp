// korvessa: a self-running audiovisual demo.
//
// Without arguments it plays full screen from the pictures and music in the
// working directory. --window plays in a desktop window; --render writes the
// frames and the soundtrack to files instead of showing them. The options
// are read in demo/command_line.
#include <atomic>
#include <cstdio>
#include <string>

#include "demo/command_line.h"
#include "platform/gfx/display.h"
#include "platform/os/signals.h"

int main(int argc, char** argv) {
  // The program's entry runs once. On Windows it is a function the system's
  // entry calls by name; called again, it would start a second run over the
  // first one's display, sound and signal state.
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) {
    std::fprintf(stderr, "korvessa: the program's entry was called a second time\n");
    return 1;
  }
  CommandLine command;
  std::string error;
  if (!ParseCommandLine(argc, argv, &command, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsageError;
  }
  if (command.rendererNamed) {
    SelectRenderer(command.renderer);
  } else {
    SelectDefaultRenderer();
  }
  switch (command.action) {
    case CommandAction::Help: return PrintToStdout(HelpText());
    case CommandAction::Version: return PrintToStdout("korvessa " KORVESSA_VERSION "\n");
    case CommandAction::Render: InstallStopSignals(); return RunRenderMode(command.render);
    case CommandAction::Play: InstallStopSignals(); return RunLive(command.live);
  }
  return 1;
}
