// sound_decoder: the file opened, its format picked, its lines gathered (see sound_decoder.h).
#include "platform/audio/sound_decoder.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "platform/audio/ogg_vorbis_decoder.h"
#include "platform/audio/wav_decoder.h"
#include "platform/os/files.h"

namespace {

// Only these first bytes of the file pick the decoder; a file shorter than this fails the read
// below.
constexpr int32_t kMagicBytes = 4;  // "OggS" or "RIFF"

}  // namespace

// Formats twice: the first vsnprintf only measures, and the second writes into the string's tail
// through a copy of the argument list, because a va_list cannot be walked again once used. A
// length of zero or an encoding error appends nothing.
void AppendSoundMessage(std::string* messages, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const size_t at = messages->size();
    messages->resize(at + static_cast<size_t>(length) + 1);  // vsnprintf writes the terminator too
    std::vsnprintf(messages->data() + at, static_cast<size_t>(length) + 1, format, again);
    // Cuts the terminator back off, so the string ends at the last formatted character.
    messages->resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}

bool ReadSoundBytesAt(FILE* file, int64_t offset, void* into, size_t bytes) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(into, 1, bytes, file) == bytes;
}

bool DecodeSoundStream(const char* name, FILE* file, uint64_t maxBytes, TSound* out, std::string* messages) {
  int64_t fileBytes = -1;
  // fileBytes stays -1 when the seek to the end fails, and ftello gives -1 on its own failure.
  if (fseeko(file, 0, SEEK_END) == 0) fileBytes = ftello(file);
  uint8_t magic[kMagicBytes] = {};
  // Seeks back to offset 0 after the magic read, so each format decoder starts from the file's
  // beginning.
  if (fileBytes < 0 || !ReadSoundBytesAt(file, 0, magic, sizeof magic) || fseeko(file, 0, SEEK_SET) != 0) {
    if (fileBytes == 0) AppendSoundMessage(messages, "korvessa: %s: empty file\n", name);
    else if (fileBytes < 0) AppendSoundMessage(messages, "korvessa: %s: cannot read it (%s)\n", name, std::strerror(errno));
    else AppendSoundMessage(messages, "korvessa: %s: too short for a sound file (%lld bytes)\n", name, static_cast<long long>(fileBytes));
    std::fclose(file);
    return false;
  }
  TSound sound;
  bool ok = false;
  if (std::memcmp(magic, "OggS", kMagicBytes) == 0) {
    ok = DecodeOggVorbis(name, file, fileBytes, maxBytes, &sound, messages);
  } else if (std::memcmp(magic, "RIFF", kMagicBytes) == 0) {
    ok = DecodeWav(name, file, fileBytes, maxBytes, &sound, messages);
  } else {
    AppendSoundMessage(messages, "korvessa: %s: neither Ogg Vorbis nor WAV\n", name);
  }
  std::fclose(file);
  // *out is assigned only on success, so a failed decode leaves it as it was; the stream is closed
  // on every path above.
  if (ok) *out = std::move(sound);
  return ok;
}

bool DecodeSoundFile(const char* path, uint64_t maxBytes, TSound* out, std::string* messages) {
  // A missing name fails before any file is opened.
  if (path == nullptr || path[0] == '\0') {
    AppendSoundMessage(messages, "korvessa: DecodeSoundFile without a file name\n");
    return false;
  }
  std::string reason;
  FILE* file = OpenInputFile(path, &reason);
  if (file == nullptr) {
    AppendSoundMessage(messages, "korvessa: %s: cannot open it (%s)\n", path, reason.c_str());
    return false;
  }
  return DecodeSoundStream(path, file, maxBytes, out, messages);
}
