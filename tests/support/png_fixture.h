// png_fixture: PNG files written by the tests themselves, through libpng.
//
// A PngFixture describes one picture: any PNG colour type and legal bit depth,
// samples given one per value (palette indices for palette pictures; 16-bit
// samples as 0..65535), rows top first, channels interleaved. Optional tRNS
// (palette alphas, or one grey / RGB colour) and Adam7 interlacing.
// The chunk helpers build hand-made files (wrong sizes, damaged data) whose
// chunk CRCs are still right, so that only the intended fault is present.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

struct PngFixture {
  int32_t width = 1, height = 1;
  int32_t colorType = 2;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int32_t bitDepth = 8;   // 1, 2, 4, 8 or 16 as the colour type allows
  std::vector<uint16_t> samples = {};  // width * height * channels of the colour type
  std::vector<uint8_t> palette = {};   // RGB triples (palette pictures)
  std::vector<uint8_t> paletteAlpha = {};  // tRNS for palette pictures: one alpha per entry, may be shorter
  bool hasTrnsColor = false;          // tRNS for grey / RGB pictures
  uint16_t trnsRed = 0, trnsGreen = 0, trnsBlue = 0, trnsGrey = 0;
  bool interlaced = false;
};

// Channels a colour type stores: 1, 3, 1, 2 or 4; 0 for an unknown type.
int32_t PngFixtureChannels(int32_t colorType);

// The encoded file; empty (with one line on stderr) if the description is inconsistent.
std::vector<uint8_t> EncodePngFixture(const PngFixture& fixture);

// EncodePngFixture + WriteFileBytes.
bool WritePngFixture(const std::string& path, const PngFixture& fixture);

// Hand-made files: the 8-byte signature, then chunks with length and CRC filled in.
std::vector<uint8_t> PngSignature();
void AppendPngChunk(std::vector<uint8_t>* file, const char type[4], const std::vector<uint8_t>& data);
// IHDR contents for a header of any size.
std::vector<uint8_t> PngHeaderData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                                   uint8_t interlace = 0);

// A width x height RGB picture of one colour, deflated a row at a time with
// no copy of the whole picture: large test pictures in a fraction of a
// second and a few MiB. Empty (with one line on stderr) if zlib fails.
std::vector<uint8_t> EncodeFlatPng(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);

