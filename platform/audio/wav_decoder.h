// wav_decoder: a RIFF WAVE file decoded whole into 16-bit PCM.
//
// PCM, plain or in the extensible format, 8/16/24/32-bit (24 and 32 keep their
// top 16 bits; 8-bit is unsigned around 128), 1 to 64 channels (more than two
// keep the front pair, WAV order front left, front right, ...). Every chunk
// size is checked against the file, except the sizes a writer to a pipe leaves
// unknown (0 or 0xFFFFFFFF): the data then runs to the end of the file.
// Floating-point samples and other formats are refused by name.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/audio/sound_decoder.h"

// Decodes the WAV file open as `file` (fileBytes long) into *sound; each
// failure appends "<name>: <reason>" to messages. The file stays open.
bool DecodeWav(const char* name, FILE* file, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
               std::string* messages);
