// page in a browser: the program's side of web/index.html (see page.h).
#include "platform/os/page.h"

#include <emscripten/emscripten.h>
#include <png.h>

#include <cstdio>
#include <vector>

// Hands the state's name to the page's Module.korvessaSetState as a JavaScript string.
EM_JS(void, korvessa_page_state, (const char* state), {
  Module.korvessaSetState(UTF8ToString(state));
});

EM_JS(void, korvessa_page_elapsed, (double elapsedMs), {
  window.korvessa.elapsedMs = elapsedMs;
});

// Length of the parameter's value (-1 when absent); copies it when it fits.
EM_JS(int, korvessa_page_parameter, (const char* name, char* value, int capacity), {
  var found = new URLSearchParams(window.location.search).get(UTF8ToString(name));
  if (found === null) return -1;
  var length = lengthBytesUTF8(found);
  if (value && length < capacity) stringToUTF8(found, value, capacity);
  return length;
});

// Reports a pending play request once and clears it, so the next call returns 0 until the page
// asks again.
EM_JS(int, korvessa_page_take_play, (), {
  var asked = Module.korvessaPlayRequested ? 1 : 0;
  Module.korvessaPlayRequested = false;
  return asked;
});

EM_JS(void, korvessa_page_ended, (), {
  Module.korvessaEnded();
});

// Builds the binary string in slices of 0x8000 bytes, since one apply over the whole image can
// pass too many arguments, then stores it as a base64 data URL.
EM_JS(void, korvessa_page_frame, (const uint8_t* png, int bytes), {
  var data = HEAPU8.subarray(png, png + bytes);
  var text = "";
  for (var i = 0; i < data.length; i += 0x8000)
    text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  window.korvessa.frame = 'data:image/png;base64,' + btoa(text);
});

namespace {

// Set by RunEachAnimationFrame and read on each animation frame.
struct PageModule {
  bool (*frame)(void*) = nullptr;
  void* context = nullptr;
};

PageModule gPage;

// libpng's write callback: each chunk it writes is appended to the vector given as its io pointer.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The bytes already sit in memory, so a flush has nothing to do.
void FlushNothing(png_structp) {}

// The callback returning false stops the loop for good.
void OnAnimationFrame(void*) {
  if (!gPage.frame(gPage.context)) emscripten_cancel_main_loop();
}

} // namespace

void SetPageState(PageState state) {
  static const char* const kNames[] = {"loading", "ready", "playing", "ended", "frame"};
  // The enum's value indexes kNames directly, so the names must stay in the order of PageState's
  // values.
  korvessa_page_state(kNames[static_cast<int32_t>(state)]);
}

void SetPageElapsed(float elapsedMs) { korvessa_page_elapsed(elapsedMs); }

bool PageParameter(const char* name, std::string* value) {
  // With no buffer, this call only measures the value.
  const int length = korvessa_page_parameter(name, nullptr, 0);
  if (length < 0) return false;
  // The value as UTF-8 with its terminator; it is copied only when it fits.
  std::vector<char> text(static_cast<size_t>(length) + 1);
  // The capacity is length + 1, so the copy always fits: "abc" has length 3 and gets 4 bytes.
  korvessa_page_parameter(name, text.data(), static_cast<int>(text.size()));
  value->assign(text.data(), static_cast<size_t>(length));
  return true;
}

bool TakePlayRequest() { return korvessa_page_take_play() != 0; }

void ShowRunEnded() { korvessa_page_ended(); }

bool PublishFrame(const uint8_t* rgb, int32_t width, int32_t height) {
  std::vector<uint8_t> encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng jumps back here on any later error, and what was made is freed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "korvessa: cannot encode the frame as PNG\n");
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &encoded, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 favours encoding speed over size.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int32_t row = 0; row < height; ++row)
    png_write_row(png, rgb + static_cast<size_t>(row) * static_cast<size_t>(width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  korvessa_page_frame(encoded.data(), static_cast<int>(encoded.size()));
  return true;
}

void RunEachAnimationFrame(bool (*frame)(void* context), void* context) {
  gPage.frame = frame;
  gPage.context = context;
  // 0 frames a second: the browser's own animation callback paces it.
  emscripten_set_main_loop_arg(OnAnimationFrame, nullptr, 0, false);
}
