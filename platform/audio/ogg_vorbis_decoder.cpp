// ogg_vorbis_decoder: Ogg pages walked, then every chained Vorbis stream decoded (see ogg_vorbis_decoder.h).
#include "platform/audio/ogg_vorbis_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr int32_t kDecodeChunkBytes = 16384;   // one ov_read call at most (holds a frame of 255 channels)

// Ogg pages and Vorbis headers.
constexpr int64_t kMaxVorbisHeaderBytes = 16 * 1024 * 1024;  // any one header packet; real ones are a few KiB
constexpr int32_t kVorbisHeaderPackets = 3;                  // identification, comment, setup
constexpr int32_t kOggPageHeaderBytes = 27;                  // before the lacing values
constexpr int32_t kOggSegmentCountOffset = 26;
constexpr int32_t kOggFullLace = 255;
constexpr long kOggScanBlockBytes = 65536;
constexpr size_t kMaxWatchedStreams = 256;                    // streams whose headers are under way at once

const char* VorbisError(int code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "no complete Vorbis stream headers (not Vorbis, or cut short)";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "damaged Vorbis header";
    case OV_EFAULT: return "internal decoder fault";
    case OV_HOLE: return "damaged or missing data in the middle of the stream";
    case OV_EBADLINK: return "broken link in the stream";
    case OV_EINVAL: return "invalid stream state";
    default: return "decoder error";
  }
}

// ---- Ogg pages, walked before vorbisfile opens the file ----
//
// vorbisfile gathers each link's three header packets whole, however large
// a page says they are: a hostile comment header of a gigabyte is a gigabyte
// allocated. Walking the pages first (libogg's framing, a page at a time)
// checks every link's header sizes before anything is allocated for them, and
// names the codec of an Ogg file that holds no Vorbis at all.

struct OggHeaderWatch {
  int serial = 0;
  int32_t packetsDone = 0;  // header packets complete so far
  int64_t packetBytes = 0;  // bytes of the header packet under way
};

// The codec of a logical stream from the start of its first packet; null when unknown.
const char* OggCodecName(const unsigned char* packet, long bytes) {
  struct Signature {
    const char* magic;
    size_t length;
    const char* name;
  };
  static const Signature kSignatures[] = {
      {"\x01vorbis", 7, "Vorbis"},  {"OpusHead", 8, "Opus"},    {"\x7f" "FLAC", 5, "FLAC"},
      {"Speex   ", 8, "Speex"},     {"\x80theora", 7, "Theora"}, {"fishead", 8, "Ogg Skeleton"},
  };
  for (const Signature& signature : kSignatures) {
    if (bytes >= static_cast<long>(signature.length) && std::memcmp(packet, signature.magic, signature.length) == 0) {
      return signature.name;
    }
  }
  return nullptr;
}

// Counts one page's lacing values into the header packet under way.
// Returns false when that packet has grown past the bound.
bool WatchHeaderPage(const ogg_page& page, OggHeaderWatch* watch) {
  const int32_t segments = page.header[kOggSegmentCountOffset];
  for (int32_t i = 0; i < segments && watch->packetsDone < kVorbisHeaderPackets; ++i) {
    const int32_t lace = page.header[kOggPageHeaderBytes + i];
    watch->packetBytes += lace;
    if (watch->packetBytes > kMaxVorbisHeaderBytes) return false;
    if (lace < kOggFullLace) {  // a lacing value below 255 ends the packet
      ++watch->packetsDone;
      watch->packetBytes = 0;
    }
  }
  return true;
}

bool CheckOggPages(const char* path, FILE* file, std::string* messages) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::vector<OggHeaderWatch> watches;  // Vorbis streams whose headers are still coming
  bool firstLink = true;                // still in the beginning-of-stream pages at the start
  bool firstLinkHasVorbis = false;
  const char* firstForeign = nullptr;
  bool ok = true;
  ogg_page page;
  while (ok) {
    const int got = ogg_sync_pageout(&sync, &page);
    if (got == 0) {
      char* buffer = ogg_sync_buffer(&sync, kOggScanBlockBytes);
      const size_t read = buffer != nullptr ? std::fread(buffer, 1, kOggScanBlockBytes, file) : 0;
      if (read == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(read));
      continue;
    }
    if (got < 0) continue;  // bytes skipped to the next page: vorbisfile judges them
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page) != 0) {
      const char* codec = OggCodecName(page.body, page.body_len);
      const bool vorbis = codec != nullptr && std::strcmp(codec, "Vorbis") == 0;
      if (firstLink) {
        firstLinkHasVorbis = firstLinkHasVorbis || vorbis;
        if (!vorbis && firstForeign == nullptr) firstForeign = codec;
      }
      if (vorbis) {
        if (watches.size() >= kMaxWatchedStreams) {
          AppendSoundMessage(messages, "korvessa: %s: more than %zu Ogg streams start at once\n", path, kMaxWatchedStreams);
          ok = false;
          break;
        }
        watches.push_back(OggHeaderWatch{serial, 0, 0});
      }
    } else if (firstLink) {
      firstLink = false;
      if (!firstLinkHasVorbis && firstForeign != nullptr) {
        AppendSoundMessage(messages, "korvessa: %s: %s in Ogg is not supported: Vorbis only\n", path, firstForeign);
        ok = false;
        break;
      }
    }
    for (size_t i = 0; i < watches.size(); ++i) {
      if (watches[i].serial != serial) continue;
      if (!WatchHeaderPage(page, &watches[i])) {
        AppendSoundMessage(messages, "korvessa: %s: a Vorbis header packet of more than %lld bytes (headers are bounded; a damaged or hostile file)\n",
             path, static_cast<long long>(kMaxVorbisHeaderBytes));
        ok = false;
      } else if (watches[i].packetsDone >= kVorbisHeaderPackets) {
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  }
  if (ok && firstLink && !firstLinkHasVorbis && firstForeign != nullptr) {
    AppendSoundMessage(messages, "korvessa: %s: %s in Ogg is not supported: Vorbis only\n", path, firstForeign);
    ok = false;
  }
  ogg_sync_clear(&sync);
  return ok;
}

// The two channels kept from a Vorbis stream: its front left and front right
// (Vorbis channel order; mono keeps its one channel).
void VorbisFrontPair(int32_t channels, int32_t* left, int32_t* right) {
  *left = 0;
  if (channels == 1) *right = 0;
  else if (channels == 2 || channels == 4 || channels > 8) *right = 1;  // L R ... (beyond 8: no fixed order)
  else *right = 2;                                                      // L C R ...
}

// The decoded samples go straight into the sound's buffer. Its first
// reservation follows the length the stream claims, capped at the limit: a
// reservation touches no memory, so a claim that is too large costs only
// address space (trimmed at the end), and one that is too small makes the
// buffer grow. An honest file is decoded with no copy beyond ov_read's.
void ReserveFromClaim(OggVorbis_File* vorbis, int32_t channels, uint64_t maxSamples, std::vector<int16_t>* samples) {
  const ogg_int64_t claimedFrames = ov_pcm_total(vorbis, 0);
  if (claimedFrames <= 0) return;
  const uint64_t claimed = static_cast<uint64_t>(claimedFrames) > maxSamples / static_cast<uint64_t>(channels)
                               ? maxSamples
                               : static_cast<uint64_t>(claimedFrames) * static_cast<uint64_t>(channels);
  try {
    samples->reserve(static_cast<size_t>(claimed));
  } catch (const std::exception&) {
    // No address space for the claim: grow as the data comes instead.
  }
}

void AppendSamples(std::vector<int16_t>* samples, const int16_t* from, size_t count, uint64_t maxSamples) {
  const size_t needed = samples->size() + count;
  if (needed > samples->capacity()) {
    const uint64_t doubled = std::min<uint64_t>(uint64_t{samples->capacity()} * 2, maxSamples);
    samples->reserve(std::max<size_t>(needed, static_cast<size_t>(doubled)));
  }
  samples->insert(samples->end(), from, from + count);
}

// One link's layout as ov_read hands it over.
struct VorbisLink {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t left = 0, right = 0;  // the kept pair (VorbisFrontPair)
};

bool ReadLinkInfo(const char* path, OggVorbis_File* vorbis, int link, VorbisLink* out, std::string* messages) {
  const vorbis_info* info = ov_info(vorbis, link);
  if (info == nullptr) {
    AppendSoundMessage(messages, "korvessa: %s: Vorbis stream without stream information\n", path);
    return false;
  }
  if (info->channels < 1) {
    AppendSoundMessage(messages, "korvessa: %s: Vorbis stream with %d channels\n", path, info->channels);
    return false;
  }
  if (info->rate < kMinSampleRate || info->rate > kMaxSampleRate) {
    AppendSoundMessage(messages, "korvessa: %s: Vorbis rate %ld Hz outside %d .. %d\n", path, info->rate, kMinSampleRate, kMaxSampleRate);
    return false;
  }
  out->rate = static_cast<int32_t>(info->rate);
  out->channels = info->channels;
  VorbisFrontPair(out->channels, &out->left, &out->right);
  return true;
}

// Rewrites a chunk of `frames` frames of the link's layout in place as frames
// of outChannels (1 or 2): the front pair kept, mono doubled, or the pair
// averaged into mono. Each output frame lands at or before where its source
// frame started, except mono doubled to stereo, which the caller gives room
// for (the chunk buffer holds twice what ov_read is asked for).
void ConvertChunkChannels(int16_t* pcm, int64_t frames, const VorbisLink& link, int32_t outChannels) {
  if (outChannels == link.channels && link.channels <= 2) return;
  if (outChannels == 2 && link.channels == 1) {
    for (int64_t f = frames - 1; f >= 0; --f) {  // backwards: the output is the larger
      pcm[2 * f + 1] = pcm[f];
      pcm[2 * f] = pcm[f];
    }
    return;
  }
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t* frame = pcm + f * link.channels;
    const int16_t l = frame[link.left], r = frame[link.right];
    if (outChannels == 1) {
      pcm[f] = static_cast<int16_t>((int32_t{l} + int32_t{r}) / 2);
    } else {
      pcm[2 * f] = l;
      pcm[2 * f + 1] = r;
    }
  }
}

// Appends a link decoded at another rate, converted to outRate by linear
// interpolation between neighbouring frames (integer arithmetic, so the same
// file always gives the same samples).
bool AppendResampled(const std::vector<int16_t>& link, int32_t linkRate, int32_t outRate, int32_t channels,
                     uint64_t maxSamples, std::vector<int16_t>* samples) {
  const int64_t frames = static_cast<int64_t>(link.size()) / channels;
  if (frames == 0) return true;
  const int64_t outFrames = frames * outRate / linkRate;  // < 2^31 frames * 384000: no overflow
  if (samples->size() + static_cast<uint64_t>(outFrames) * channels > maxSamples) return false;
  samples->reserve(samples->size() + static_cast<size_t>(outFrames * channels));
  for (int64_t k = 0; k < outFrames; ++k) {
    const int64_t position = k * linkRate;  // source position, in 1/outRate frames
    const int64_t at = position / outRate;
    const int64_t next = at + 1 < frames ? at + 1 : at;
    const int64_t fraction = position % outRate;
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t a = link[static_cast<size_t>(at * channels + c)];
      const int64_t b = link[static_cast<size_t>(next * channels + c)];
      samples->push_back(static_cast<int16_t>(a + (b - a) * fraction / outRate));
    }
  }
  return true;
}

// Decodes every logical bitstream of the file in order (a chained file, as
// made by joining Ogg files, plays whole): each link converted to the first
// one's rate and channel count. The buffer is reserved for the length the
// stream claims (ReserveFromClaim), grows by doubling when the data runs past
// it, and is trimmed at the end. A file cut short keeps every complete page
// (with a warning); a gap inside the stream fails the load.
bool DecodeVorbis(const char* path, OggVorbis_File* vorbis, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
                  std::string* messages) {
  VorbisLink first;
  if (!ReadLinkInfo(path, vorbis, -1, &first, messages)) return false;
  sound->rate = first.rate;
  sound->channels = first.channels == 1 ? 1 : 2;
  const uint64_t maxSamples = maxBytes / kSoundBytesPerSample;
  const int bigEndian = std::endian::native == std::endian::big ? 1 : 0;  // samples in host order for mixing

  // Twice what one ov_read may fill: room for a mono chunk doubled to stereo.
  int16_t pcm[2 * kDecodeChunkBytes / kSoundBytesPerSample];  // ov_read fills it through a char pointer
  ReserveFromClaim(vorbis, sound->channels, maxSamples, &sound->samples);
  int currentSection = -1;
  VorbisLink link = first;
  std::vector<int16_t> otherRate;  // a link at another rate, gathered whole before it is converted
  bool reachedEnd = false;
  bool overLimit = false;
  for (;;) {
    int section = -1;
    const long got =
        ov_read(vorbis, reinterpret_cast<char*>(pcm), kDecodeChunkBytes, bigEndian, kSoundBytesPerSample, 1, &section);
    if (got == 0) {
      reachedEnd = true;
      break;
    }
    if (got < 0) {
      AppendSoundMessage(messages, "korvessa: %s: %s (after %zu frames)\n", path, VorbisError(static_cast<int>(got)),
           sound->samples.size() / static_cast<size_t>(sound->channels));
      return false;
    }
    if (section != currentSection) {
      // A new link: the one before, if it was at another rate, goes in now.
      if (link.rate != sound->rate &&
          !AppendResampled(otherRate, link.rate, sound->rate, sound->channels, maxSamples, &sound->samples)) {
        overLimit = true;
        break;
      }
      otherRate.clear();
      if (currentSection >= 0 && !ReadLinkInfo(path, vorbis, section, &link, messages)) return false;
      currentSection = section;
    }
    const int64_t frameBytes = static_cast<int64_t>(link.channels) * kSoundBytesPerSample;
    if (got % frameBytes != 0) {
      AppendSoundMessage(messages, "korvessa: %s: decoder returned a partial frame\n", path);
      return false;
    }
    const int64_t frames = got / frameBytes;
    const uint64_t samples = static_cast<uint64_t>(frames) * static_cast<uint64_t>(sound->channels);
    std::vector<int16_t>* into = link.rate == sound->rate ? &sound->samples : &otherRate;
    if (sound->samples.size() + otherRate.size() + samples > maxSamples) {
      overLimit = true;
      break;
    }
    ConvertChunkChannels(pcm, frames, link, sound->channels);
    AppendSamples(into, pcm, static_cast<size_t>(samples), maxSamples);
  }
  if (!overLimit && link.rate != sound->rate &&
      !AppendResampled(otherRate, link.rate, sound->rate, sound->channels, maxSamples, &sound->samples)) {
    overLimit = true;
  }
  if (overLimit) {
    AppendSoundMessage(messages, "korvessa: %s: decoded sound exceeds the limit of %llu bytes\n", path,
         static_cast<unsigned long long>(maxBytes));
    return false;
  }
  // A claim far above what came, or the last doubling, leaves unused room.
  if (sound->samples.capacity() - sound->samples.size() > sound->samples.size() / 8) sound->samples.shrink_to_fit();
  sound->frames = static_cast<int64_t>(sound->samples.size()) / sound->channels;
  if (sound->frames == 0) {
    AppendSoundMessage(messages, "korvessa: %s: Vorbis stream without samples\n", path);
    return false;
  }
  // At the end of the file every byte should have been a page; what is left
  // over is a page cut short (or junk appended).
  const int64_t consumed = reachedEnd ? ov_raw_tell(vorbis) : fileBytes;
  if (consumed >= 0 && consumed < fileBytes) {
    AppendSoundMessage(messages, "korvessa: %s: the last %lld bytes are not a complete Ogg page (file cut short?); keeping %lld frames\n",
         path, static_cast<long long>(fileBytes - consumed), static_cast<long long>(sound->frames));
  }
  return true;
}

}  // namespace

bool DecodeOggVorbis(const char* name, FILE* file, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
                     std::string* messages) {
  if (!CheckOggPages(name, file, messages)) return false;
  if (fseeko(file, 0, SEEK_SET) != 0) {
    AppendSoundMessage(messages, "korvessa: %s: cannot go back to the start of the file (%s)\n", name, std::strerror(errno));
    return false;
  }
  OggVorbis_File vorbis;
  // NOTE: the file stays the caller's: vorbisfile is given no close function.
  const int opened = ov_open_callbacks(file, &vorbis, nullptr, 0, OV_CALLBACKS_NOCLOSE);
  if (opened != 0) {
    AppendSoundMessage(messages, "korvessa: %s: %s\n", name, VorbisError(opened));
    return false;
  }
  const bool ok = DecodeVorbis(name, &vorbis, fileBytes, maxBytes, sound, messages);
  ov_clear(&vorbis);
  return ok;
}
