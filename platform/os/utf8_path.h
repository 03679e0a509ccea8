// utf8_path: std::filesystem paths from and to the program's UTF-8 strings.
//
// A path made from a plain std::string, and path::string(), use the system's
// narrow encoding: UTF-8 on Linux, but the machine's code page on Windows,
// where a non-English folder name then turns into another name or an
// exception. Through char8_t the bytes are UTF-8 on every system.
#pragma once
#include <filesystem>
#include <string>

inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
