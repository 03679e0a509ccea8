// memory_stream on POSIX: fmemopen (see memory_stream.h).
#include "platform/os/memory_stream.h"

#include <stdio.h>

FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  // fmemopen takes a non-const pointer but never writes in "rb" mode; an
  // empty buffer still needs a valid address.
  static uint8_t emptyBuffer[1] = {};
  void* buffer = size > 0 && data != nullptr ? const_cast<uint8_t*>(data) : emptyBuffer;
  return fmemopen(buffer, size > 0 && data != nullptr ? size : 0, "rb");
}
