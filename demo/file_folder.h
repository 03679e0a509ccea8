// file_folder: the folder the demo reads its pictures and music from.
//
// The working directory, as always, when it holds any of the demo's files. A
// working directory with none of them (the demo started from a file manager,
// or as ~/Downloads/korvessa/korvessa from the home folder) reads them from
// the folder holding the program instead, when that folder has any of them.
// Where neither has one, the working directory stays and each missing file is
// reported by name as usual.
#pragma once
#include <cstdint>
#include <string>

// The folder for the files names[0 .. count-1]: "" for the working directory,
// otherwise programFolder with a trailing slash, ready to go before a name.
std::string ChooseFileFolder(const char* const* names, int32_t count, const std::string& programFolder);

// ChooseFileFolder for the demo's ten pictures and its music, from the
// program's own folder; when that is not the working directory, says so on
// one line on stderr.
std::string DemoFileFolder();
