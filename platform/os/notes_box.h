// notes_box: where a run's lines have no reader (a double click on Windows:
// no console, no output given), what it must say before playing is shown in
// a message box; elsewhere the lines on stderr are read as they come.
#pragma once
#include <string>

// Whether ShowNotesBox shows anything: only for a Windows run without a
// console or an error output (the program's entry says so at start).
bool NotesNeedABox();
void SetNotesNeedABox(bool needed);

// Shows text in one message box titled korvessa and returns once it is
// closed; nothing where NotesNeedABox is false.
void ShowNotesBox(const std::string& text);
