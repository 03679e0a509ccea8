// memory_stream on Windows, which has no fmemopen: the bytes in a scratch
// file that the system deletes when the stream is closed (see memory_stream.h).
#include "platform/os/memory_stream.h"

#include "platform/os/scratch_file.h"

FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  FILE* file = OpenScratchFile();
  if (file == nullptr) return nullptr;
  if ((size > 0 && data != nullptr && std::fwrite(data, 1, size, file) != size) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}
