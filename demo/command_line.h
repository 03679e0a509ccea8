// command_line: the program's arguments, read once into one struct.
//
// Every option is a row of one table (command_line.cpp) that holds its name,
// the word a missing value is called by, its line of --help and the message
// for a bad value; the parsing and the help text are both made from it.
//
// Numbers follow one grammar in every option: decimal digits, and where a
// fraction is allowed (--from) one point with digits on both sides. No sign,
// no blank, no other base, no empty part; leading zeros are decimal
// ("007" is 7). A command line that cannot work is refused with one line
// (ParseCommandLine's error) before anything is opened; main exits with
// kUsageError then.
#pragma once
#include <cstdint>
#include <string>

#include "demo/live_run.h"
#include "demo/render_mode.h"
#include "platform/gfx/renderer.h"

constexpr int32_t kUsageError = 2;  // exit status for a command line that cannot work

enum class CommandAction {
  Play,     // the live run (full screen, or --window)
  Render,   // --render
  Help,     // --help, -h: print HelpText()
  Version,  // --version
};

struct CommandLine {
  CommandAction action = CommandAction::Play;
  LiveOptions live;      // --window, --from, --stats
  RenderOptions render;  // --render, --frames, --size, --lossless
  RendererKind renderer = RendererKind::Gl1;  // --renderer, for the live run and --render alike
  bool rendererNamed = false;                 // false: gl1, or gles2 where no desktop OpenGL context can be made
};

// Reads argv[1..argc-1]. --help and --version end the reading where they
// stand (anything after them is ignored). False with *error set to one line
// (no newline), "korvessa: ... (try --help)", when the command line cannot
// work: an unknown option, a missing or bad value, options that do not go
// together.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* command, std::string* error);

// The --help text, made from the option table.
std::string HelpText();

// Writes text to standard output and flushes it. 0, or 1 with one line on
// stderr when it cannot be written (a full disk, a closed output).
int32_t PrintToStdout(const std::string& text);

