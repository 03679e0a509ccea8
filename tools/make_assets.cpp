// make_assets: writes the demo's ten pictures and its music into a folder.
//
// Usage: make_assets <dir>. The build runs it into build/assets. Everything is
// drawn and synthesized here from fixed seeds, so every run writes the same bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/make_assets/music.h"
#include "tools/make_assets/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  if (failure) {
    std::fprintf(stderr, "make_assets: %s: %s\n", dir.c_str(), failure.message().c_str());
    return 1;
  }
  std::string error;
  if (!MakePictures(dir, &error)) {
    std::fprintf(stderr, "make_assets: %s/%s\n", dir.c_str(), error.c_str());
    return 1;
  }
  const std::string musicPath = dir + "/korvessa.ogg";
  if (!MakeMusic(musicPath, &error)) {
    std::fprintf(stderr, "make_assets: %s: %s\n", musicPath.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
