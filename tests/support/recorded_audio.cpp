// recorded_audio: recordings read back and aligned by content (see recorded_audio.h).
#include "tests/support/recorded_audio.h"

#include <algorithm>
#include <cstdint>

#include "tests/support/test_files.h"

std::vector<int16_t> ReadRecordedSamples(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Halving rounds down, so an odd trailing byte is never read.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Each pair is one little-endian sample, low byte first: bytes 0x34, 0x12 give 0x1234, then
    // the value is reinterpreted as signed.
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  return samples;
}

size_t FindRecordedSamples(const std::vector<int16_t>& recording, const std::vector<int16_t>& expected, size_t from,
                           size_t count, int32_t channels) {
  // Rejects a bad channel count or a window running past expected's end, written so that from +
  // count cannot overflow. A count longer than the recording could never match.
  if (channels < 1 || from > expected.size() || count > expected.size() - from || count > recording.size()) {
    return SIZE_MAX;
  }
  const auto wanted = expected.begin() + static_cast<std::ptrdiff_t>(from);
  // Steps one frame at a time so that a match starts on a frame boundary: with 2 channels only
  // offsets 0, 2, 4… are tried. The at + count bound keeps each comparison inside the recording.
  for (size_t at = 0; at + count <= recording.size(); at += static_cast<size_t>(channels)) {
    if (std::equal(wanted, wanted + static_cast<std::ptrdiff_t>(count), recording.begin() + static_cast<std::ptrdiff_t>(at))) {
      return at;
    }
  }
  return SIZE_MAX;
}
