// ogg_vorbis_decoder: an Ogg Vorbis file decoded whole into 16-bit PCM
// (vorbisfile), every logical bitstream of a chained file in order.
//
// - Pages first: before vorbisfile opens the file its pages are walked (libogg's
//   framing, a page at a time), so any Vorbis header packet above 16 MiB is
//   refused before it is allocated, and an Ogg file of Opus, FLAC or another
//   codec is named as such.
// - Chained streams: each link is converted to the first one's rate (linear
//   interpolation, integer arithmetic) and channel count; more than two
//   channels keep the front left and front right of the Vorbis order.
// - The buffer is first reserved for the length the stream claims (capped at
//   the limit, so a false claim costs address space only), grows by doubling
//   past it and is trimmed at the end.
// - A file cut short keeps every complete page and adds one warning line; a
//   gap in the stream (OV_HOLE) or any other decode error fails the load.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/audio/sound_decoder.h"

// Decodes the Ogg file open as `file` (fileBytes long) into *sound; each
// failure or warning appends "<name>: <text>" to messages. The file stays open.
bool DecodeOggVorbis(const char* name, FILE* file, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
                     std::string* messages);
