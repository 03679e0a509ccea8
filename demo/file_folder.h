// file_folder: the folder the demo reads its pictures and music from.
//
// The working directory, as always, when it holds any of the demo's files. A
// working directory with none of them (the demo started from a file manager,
// or as ~/Downloads/korvessa/korvessa from the home folder) reads them from
// the folder holding the program instead, when that folder has any of them,
// or else its assets/ folder (where the build puts the files it makes, beside
// build/korvessa). Where none has one, the working directory stays and each
// missing file is reported by name as usual; a render refuses to start
// (CheckDemoFilesFound), since it would only make black, silent frames.
#pragma once
#include <cstdint>
#include <string>

// The folder beside the program the build puts its files in.
constexpr const char* kAssetsFolder = "assets/";

// The folder for the files names[0 .. count-1]: "" for the working directory,
// otherwise programFolder or its assets/ folder with a trailing slash, ready
// to go before a name.
std::string ChooseFileFolder(const char* const* names, int32_t count, const std::string& programFolder);

// Whether any of the files is in the working directory or in one of the
// folders ChooseFileFolder would read.
bool AnyFileFound(const char* const* names, int32_t count, const std::string& programFolder);

// For a render: true when any of the demo's ten pictures or its music is
// found; else says so on one line (naming the folders looked in) and false.
bool CheckDemoFilesFound();

// ChooseFileFolder for the demo's ten pictures and its music, from the
// program's own folder; when that is not the working directory, says so on
// one line on stderr.
std::string DemoFileFolder();
