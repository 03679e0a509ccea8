// notes_box here: the lines on stderr reach their reader; no box.
#include "platform/os/notes_box.h"

bool NotesNeedABox() { return false; }
void SetNotesNeedABox(bool) {}
void ShowNotesBox(const std::string&) {}
