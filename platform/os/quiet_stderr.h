// quiet_stderr: the process's standard error held shut around a library call
// that prints diagnostics of its own. Opening a sound device where there is
// none makes ALSA print eight lines before SDL hands back the one reason the
// caller reports.
// NOTE: everything any thread writes to stderr meanwhile is lost: hold it shut
// only around the call, while no other thread has anything to say.
#pragma once

struct QuietStderr {
  int savedDescriptor = -1;  // the real stderr while held shut; -1: nothing held
};

// Points stderr at the null device; on any failure it leaves stderr as it is.
QuietStderr HoldStderrShut();
// Puts the real stderr back.
void ReopenStderr(QuietStderr* held);
