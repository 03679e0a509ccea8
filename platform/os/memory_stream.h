// A read-only stdio stream over bytes in memory, so the picture and sound
// decoders read buffers (the fuzz targets' input) through the same code as
// files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Null (with errno set) if the stream cannot be made; the caller closes it.
// The bytes must outlive the stream.
FILE* OpenMemoryStream(const uint8_t* data, size_t size);
