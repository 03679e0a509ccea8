#include "demo/image_files.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os/file_check.h"
#include "platform/os/files.h"
#include "platform/os/utf8_path.h"

namespace {

// Where a write failed: libpng's own messages are kept quiet and the system's
// reason for the failed write is kept here instead.
struct PngSink {
  FILE* file = nullptr;
  int error = 0; // errno of the first failed write or flush
};

void SinkWrite(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void SinkFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, "flush failed");
  }
}

// libpng would print its message and then longjmp; the caller reports instead.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in here.
bool WritePngRows(PngSink* sink, png_bytep* rows, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, SinkWrite, SinkFlush);
  png_set_compression_level(png, 1); // speed over size: frames are many and large
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The temporary file could not be made: the folder is what refused it, so
// the folder is named, not the hidden name.
void ReportFolderRefused(const std::string& path, int error) {
  const std::filesystem::path target = PathFromUtf8(path);
  const std::string folder = target.has_parent_path() ? Utf8FromPath(target.parent_path()) : std::string(".");
  // A folder that is there yet says "no such file" is on a file system that
  // makes no new files (/proc, /sys).
  const std::string reason = error == ENOENT && KindOfFile(folder) == FileKind::Folder
                                 ? "its file system takes no new files"
                                 : std::strerror(error);
  std::fprintf(stderr, "korvessa: %s: cannot create files in this folder: %s\n", folder.c_str(), reason.c_str());
}

void PutLe(std::vector<uint8_t>* out, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height) {
  const std::string temporary = TemporaryNameFor(path);
  PngSink sink;
  sink.file = OpenOutputFile(temporary);
  if (sink.file == nullptr) {
    ReportFolderRefused(path, errno);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
  errno = 0;
  const bool written = WritePngRows(&sink, rows.data(), width, height);
  if (std::fclose(sink.file) != 0 && sink.error == 0) sink.error = errno != 0 ? errno : EIO;
  if (!written || sink.error != 0) {
    std::fprintf(stderr, "korvessa: %s: cannot write: %s\n", path.c_str(),
                 sink.error != 0 ? std::strerror(sink.error) : "the PNG encoder failed");
    RemoveFile(temporary);
    return false;
  }
  std::string reason;
  if (!MoveIntoPlace(temporary, path, &reason)) {
    std::fprintf(stderr, "korvessa: %s: cannot move the frame into place: %s\n", path.c_str(), reason.c_str());
    RemoveFile(temporary);
    return false;
  }
  return true;
}

bool WriteWav(const std::string& path, const int16_t* samples, int64_t frames, int32_t channels,
              int32_t rate) {
  const uint64_t dataBytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 2u;
  if (dataBytes > 0xFFFFFFFFull - 36u) {
    std::fprintf(stderr, "korvessa: %s: audio too long for a WAV file\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> header;
  header.insert(header.end(), {'R', 'I', 'F', 'F'});
  PutLe(&header, static_cast<uint32_t>(36u + dataBytes), 4);
  header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(&header, 16, 4);
  PutLe(&header, 1, 2); // PCM
  PutLe(&header, static_cast<uint32_t>(channels), 2);
  PutLe(&header, static_cast<uint32_t>(rate), 4);
  PutLe(&header, static_cast<uint32_t>(rate * channels * 2), 4);
  PutLe(&header, static_cast<uint32_t>(channels * 2), 2);
  PutLe(&header, 16, 2);
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  PutLe(&header, static_cast<uint32_t>(dataBytes), 4);

  const std::string temporary = TemporaryNameFor(path);
  FILE* file = OpenOutputFile(temporary);
  if (file == nullptr) {
    ReportFolderRefused(path, errno);
    return false;
  }
  int error = 0;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  // Samples are written little-endian whatever the host order.
  std::vector<uint8_t> block;
  const int64_t total = frames * channels;
  const int64_t kBlockSamples = 65536;
  for (int64_t at = 0; ok && at < total; at += kBlockSamples) {
    const int64_t count = total - at < kBlockSamples ? total - at : kBlockSamples;
    block.clear();
    for (int64_t i = 0; i < count; ++i) PutLe(&block, static_cast<uint16_t>(samples[at + i]), 2);
    ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  }
  if (!ok) error = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  std::string reason = std::strerror(error != 0 ? error : EIO);
  if (ok && !MoveIntoPlace(temporary, path, &reason)) ok = false;
  if (!ok) {
    std::fprintf(stderr, "korvessa: %s: cannot write: %s\n", path.c_str(), reason.c_str());
    RemoveFile(temporary);
  }
  return ok;
}
