/*
 * Writes PNG test pictures in two ways. EncodePngFixture checks a PngFixture, lays its samples out
 * as rows and has libpng encode them through ByteSink. ByteSink's callbacks append the output and
 * record an error before jumping back to the setjmp in WritePngRows. PngSignature, AppendPngChunk
 * and PngHeaderData assemble files chunk by chunk, and EncodeFlatPng uses them with its own zlib
 * stream.
 */
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ByteSink {
  std::vector<uint8_t>* bytes = nullptr;
  char message[200] = {};
};

void SinkWrite(png_structp png, png_bytep data, size_t length) {
  ByteSink* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}
void SinkFlush(png_structp) {}
void SinkFail(png_structp png, png_const_charp message) {
  ByteSink* sink = static_cast<ByteSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  // This never returns: control goes back to the setjmp in WritePngRows, which then returns false.
  png_longjmp(png, 1);
}

// setjmp lives here, with no C++ objects of its own; rows and sink are the caller's.
bool WritePngRows(png_structp png, png_infop info, ByteSink* sink, const PngFixture& f,
                  png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, SinkWrite, SinkFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
               f.bitDepth, f.colorType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color entries[PNG_MAX_PALETTE_LENGTH];
    const int count = static_cast<int>(f.palette.size() / 3);
    for (int i = 0; i < count; ++i) {
      entries[i].red = f.palette[3 * i];
      entries[i].green = f.palette[3 * i + 1];
      entries[i].blue = f.palette[3 * i + 2];
    }
    png_set_PLTE(png, info, entries, count);
    if (!f.paletteAlpha.empty()) {
      png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
    }
  } else if (f.hasTrnsColor) {
    png_color_16 colour = {};
    colour.red = f.trnsRed;
    colour.green = f.trnsGreen;
    colour.blue = f.trnsBlue;
    colour.gray = f.trnsGrey;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  if (f.bitDepth < 8) png_set_packing(png);  // rows hold one sample per byte
  // With Adam7, libpng needs the full image once per pass; this makes png_write_image feed all
  // rows for each pass.
  png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

int32_t PngFixtureChannels(int32_t colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

std::vector<uint8_t> EncodePngFixture(const PngFixture& f) {
  const int32_t channels = PngFixtureChannels(f.colorType);
  // A zero or negative size gives a count of 0. The check below rejects that, along with unknown
  // colour types, sample counts that do not match, and palettes that are not whole RGB triples or
  // have more than the maximum number of entries.
  const size_t count = f.width > 0 && f.height > 0 ? static_cast<size_t>(f.width) * f.height * channels : 0;
  if (channels == 0 || count == 0 || f.samples.size() != count || f.palette.size() % 3 != 0 ||
      f.palette.size() / 3 > PNG_MAX_PALETTE_LENGTH) {
    std::fprintf(stderr, "png_fixture: inconsistent fixture (%d x %d, colour type %d, %zu samples)\n",
                 f.width, f.height, f.colorType, f.samples.size());
    return {};
  }
  // Rows as libpng takes them: 16-bit samples big-endian, others one byte each.
  const size_t bytesPerSample = f.bitDepth == 16 ? 2 : 1;
  // For example, a 2 x 1 RGB picture at 16 bits has 6 samples and 12 row bytes, and a sample of
  // 0x1234 is stored as 0x12, 0x34. Depths below 8 also take one byte per sample here, and
  // png_set_packing packs them while writing.
  const size_t rowBytes = static_cast<size_t>(f.width) * channels * bytesPerSample;
  std::vector<uint8_t> pixels(static_cast<size_t>(f.height) * rowBytes);
  for (size_t i = 0; i < count; ++i) {
    if (bytesPerSample == 2) {
      pixels[2 * i] = static_cast<uint8_t>(f.samples[i] >> 8);
      pixels[2 * i + 1] = static_cast<uint8_t>(f.samples[i] & 0xff);
    } else {
      pixels[i] = static_cast<uint8_t>(f.samples[i]);
    }
  }
  std::vector<png_bytep> rows(f.height);
  for (int32_t y = 0; y < f.height; ++y) rows[y] = pixels.data() + y * rowBytes;

  std::vector<uint8_t> bytes;
  ByteSink sink;
  sink.bytes = &bytes;
  // sink is both the error pointer that SinkFail reads and, through png_set_write_fn, the output
  // that SinkWrite fills.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, SinkFail, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = info != nullptr && WritePngRows(png, info, &sink, f, rows.data());
  // This frees both structures on every path. When png could not be created, SinkFail never ran,
  // so sink.message stays empty.
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) {
    std::fprintf(stderr, "png_fixture: libpng refused the fixture: %s\n", sink.message);
    return {};
  }
  return bytes;
}

bool WritePngFixture(const std::string& path, const PngFixture& fixture) {
  const std::vector<uint8_t> bytes = EncodePngFixture(fixture);
  return !bytes.empty() && WriteFileBytes(path, bytes);
}

std::vector<uint8_t> PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; }

void AppendPngChunk(std::vector<uint8_t>* file, const char type[4], const std::vector<uint8_t>& data) {
  auto put32 = [file](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) file->push_back(static_cast<uint8_t>(value >> shift));
  };
  // For example, an empty IEND chunk comes out as four zero bytes, then "IEND", then the CRC of
  // those four letters.
  put32(static_cast<uint32_t>(data.size()));
  // The type's offset marks where the CRC starts, just after the four length bytes.
  const size_t typeAt = file->size();
  file->insert(file->end(), type, type + 4);
  file->insert(file->end(), data.begin(), data.end());
  // The CRC covers type and data.
  const uLong crc = crc32(0L, file->data() + typeAt, static_cast<uInt>(4 + data.size()));
  put32(static_cast<uint32_t>(crc));
}

std::vector<uint8_t> PngHeaderData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                                   uint8_t interlace) {
  std::vector<uint8_t> data;
  for (uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(value >> shift));
  }
  // The two zeros are the compression and filter methods, the only values PNG defines, so the data
  // is always 13 bytes.
  data.insert(data.end(), {bitDepth, colorType, 0, 0, interlace});
  return data;
}

std::vector<uint8_t> EncodeFlatPng(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue) {
  // Each row is the filter-type byte followed by width RGB triples, so a width of 3 gives a
  // 10-byte row. The same row is deflated height times.
  std::vector<uint8_t> row(1 + size_t{width} * 3);
  row[0] = 0;  // filter: none
  for (size_t x = 0; x < width; ++x) {
    row[1 + 3 * x] = red;
    row[2 + 3 * x] = green;
    row[3 + 3 * x] = blue;
  }
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) {
    std::fprintf(stderr, "png_fixture: deflateInit failed\n");
    return {};
  }
  std::vector<uint8_t> packed;
  uint8_t out[65536];
  // The extra pass at y == height feeds no input and flushes with Z_FINISH.
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    zs.next_in = last ? nullptr : row.data();
    zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result = Z_OK;
    do {
      zs.next_out = out;
      zs.avail_out = sizeof out;
      result = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), out, out + (sizeof out - zs.avail_out));
    } while (zs.avail_out == 0 || (last && result == Z_OK));
    if (result == Z_STREAM_ERROR) break;
  }
  deflateEnd(&zs);
  std::vector<uint8_t> file = PngSignature();
  AppendPngChunk(&file, "IHDR", PngHeaderData(width, height, 8, 2));
  AppendPngChunk(&file, "IDAT", packed);
  AppendPngChunk(&file, "IEND", {});
  return file;
}

