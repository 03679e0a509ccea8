// signals: stop requests from the terminal or the system.
//
// On POSIX the requests are SIGINT, SIGTERM and SIGHUP (the console's control
// events would be Windows' own). Once installed, the first request is
// recorded and the program goes on until it looks (StopSignal, once a frame,
// and wherever it waits), then ends in order with status 128 + the signal's
// number. A second request, or SIGQUIT, ends the program at once from the
// handler: it says so on one line, removes the file named by
// SetImmediateStopNote, and its children go with it (see child_process.h).
// A signal ignored when the program started (nohup, a script's background
// job) is left ignored, here and in the children. SDL's own handlers are kept
// out (they would turn the signals into a quit event nobody reads). SIGPIPE is ignored: a reader that has gone shows as
// EPIPE on the write.
#pragma once
#include <cstdint>
#include <string>

// Installs the handlers; call before SDL is initialised.
void InstallStopSignals();
// The signal that asked to stop, or 0.
int32_t StopSignal();
// Exit status for a run ended by the signal: 128 + its number.
int32_t StopStatus(int32_t signal);
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT" (or "a signal").
const char* SignalName(int32_t signal);
// The line a stopped run ends with, on standard error: "korvessa: stopped by
// SIGx" and tail ("; out.mp4 not written", or nothing). Every stop, the
// immediate one too, says it through here.
void PrintStopLine(int32_t signal, const char* tail);

// What an immediate stop leaves behind while a file is being written: the
// file at removePath is removed and the line reads "korvessa: stopped by
// SIGx" followed by tail ("; out.mp4 not written"). Copied into fixed room: a
// path too long to hold is not removed; an empty one removes nothing. Set by
// one thread at a time, as often as once a frame: the handler always sees a
// whole note, the old or the new. Clear it once the file is in place or gone.
void SetImmediateStopNote(const std::string& removePath, const std::string& tail);
void ClearImmediateStopNote();

// Makes a file's move into place and the note that then says so one step as
// an immediate stop sees it: a stop that comes in between waits (at most a
// couple of seconds) until ReleaseImmediateStop, so its line never counts one
// file too few. Held by one thread at a time, around a short piece of work.
void HoldImmediateStop();
void ReleaseImmediateStop();
