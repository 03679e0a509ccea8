// child_process: what every system's implementation shares (see child_process.h).
#include "platform/os/child_process.h"

#include <cstring>

namespace {

constexpr int32_t kGiveUpLookMillis = 100;  // how often RunCaptured asks whether to give up

} // namespace

int32_t RunCaptured(const std::vector<std::string>& argv, std::string* output, bool (*giveUp)()) {
  std::string error;
  ChildProcess* child = StartChild(argv, ChildOptions {}, &error);
  if (child == nullptr) {
    *output = error;
    return kRunNotStarted;
  }
  bool gaveUp = false;
  // Each wait lasts at most 100 ms, so giveUp is asked about ten times a second.
  while (!WaitChild(child, kGiveUpLookMillis)) {
    if (giveUp != nullptr && giveUp()) {
      gaveUp = true;
      break;
    }
  }
  if (gaveUp) {
    // FreeChild kills and reaps the still-running child; its output is never read.
    FreeChild(child);
    return kRunGivenUp;
  }
  *output = ChildOutput(child);
  const ChildEnd end = ChildResult(child);
  FreeChild(child);
  // A child ended by signal 9, for example, gives 137.
  return end.exited ? end.exitStatus : 128 + end.signal;
}

std::string ErrorText(int32_t error) { return std::strerror(error); }
