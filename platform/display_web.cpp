// display in a browser: a WebGL 1 context on the page's canvas (see display.h).
//
// Drawing goes through the OpenGL ES 2.0 renderer, which owns the back buffer
// (an RGB framebuffer object, as on the desktop). Flip has it draw the back
// buffer onto the canvas, scaled to fit and centred on black; the browser
// shows the canvas when the animation callback returns. Every kind of display
// is the canvas, which the page sizes to the window; the page itself asks for
// full screen.
#include "platform/display.h"

#include <emscripten/html5.h>

#include <cstdio>

#include "platform/draw2d.h"
#include "platform/keyboard.h"
#include "platform/renderer_gles2.h"

namespace {

constexpr const char* kCanvas = "#canvas";

struct DisplayModule {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  bool open = false;
  DisplayKind requestedKind = DisplayKind::FullScreen;
  DisplayKind kind = DisplayKind::FullScreen;
  int32_t width = 0;
  int32_t height = 0;
};

DisplayModule gDisplay;

void* WebGlFunction(const char* name) { return emscripten_webgl1_get_proc_address(name); }

// The canvas's drawing buffer follows its size on the page, in device pixels.
void FitCanvasToPage(int* canvasWidth, int* canvasHeight) {
  double cssWidth = 0.0, cssHeight = 0.0;
  emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
  const double ratio = emscripten_get_device_pixel_ratio();
  int width = static_cast<int>(cssWidth * ratio);
  int height = static_cast<int>(cssHeight * ratio);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  int currentWidth = 0, currentHeight = 0;
  emscripten_get_canvas_element_size(kCanvas, &currentWidth, &currentHeight);
  if (currentWidth != width || currentHeight != height) emscripten_set_canvas_element_size(kCanvas, width, height);
  *canvasWidth = width;
  *canvasHeight = height;
}

void Present() {
  int canvasWidth = 0, canvasHeight = 0;
  FitCanvasToPage(&canvasWidth, &canvasHeight);
  Gles2PresentToDefaultFramebuffer(canvasWidth, canvasHeight);
}

} // namespace

void SelectGraphicsDriver(int32_t driver, int32_t) {
  if (driver != kGraphicsDriverGL2D) {
    std::fprintf(stderr, "korvessa: unknown graphics driver %d, using the OpenGL 2D driver\n", static_cast<int>(driver));
  }
}

void SetDisplayKind(DisplayKind kind) { gDisplay.requestedKind = kind; }

// A browser has WebGL 1 only: the ES 2.0 renderer, whatever is asked.
void SelectRenderer(RendererKind) {}

bool OpenDisplay(int32_t width, int32_t height, int32_t depth, int32_t, int32_t) {
  CloseDisplay();
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "korvessa: cannot open a display: %dx%d has a side that is not positive\n",
                 static_cast<int>(width), static_cast<int>(height));
    return false;
  }
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.alpha = EM_FALSE;
  attributes.depth = EM_FALSE;
  attributes.stencil = EM_FALSE;
  attributes.antialias = EM_FALSE;
  attributes.premultipliedAlpha = EM_FALSE;
  attributes.preserveDrawingBuffer = EM_FALSE;
  attributes.majorVersion = 1;
  attributes.minorVersion = 0;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &attributes);
  if (context <= 0) {
    std::fprintf(stderr, "korvessa: cannot open a display: this browser gives no WebGL 1 context (error %d)\n",
                 static_cast<int>(context));
    return false;
  }
  emscripten_webgl_make_context_current(context);
  if (!Gles2Open(WebGlFunction, width, height)) {
    emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(context);
    return false;
  }
  gDisplay.context = context;
  gDisplay.kind = depth == 0 ? DisplayKind::Window : gDisplay.requestedKind;
  gDisplay.width = width;
  gDisplay.height = height;
  gDisplay.open = true;
  UseRenderer(&kGles2Renderer); // Gles2Open has set the starting state
  ResetDrawingState();
  ActiveRenderer()->ClearColorBuffer();
  ClearKeyStates();
  return true;
}

void CloseDisplay() {
  if (!gDisplay.open) return;
  ClearKeyStates();
  UseRenderer(nullptr);
  Gles2Close();
  emscripten_webgl_make_context_current(0);
  emscripten_webgl_destroy_context(gDisplay.context);
  gDisplay.context = 0;
  gDisplay.open = false;
  gDisplay.width = 0;
  gDisplay.height = 0;
}

bool DisplayIsOpen() { return gDisplay.open; }
int32_t DisplayWidth() { return gDisplay.width; }
int32_t DisplayHeight() { return gDisplay.height; }
DisplayKind CurrentDisplayKind() { return gDisplay.open ? gDisplay.kind : gDisplay.requestedKind; }

// The page shows or hides the pointer with its own style.
void SetMouseVisible(bool) {}

// The browser paces frames itself (the animation callback); sync is its business.
void Flip(int32_t) {
  if (!gDisplay.open) return;
  Present();
}

void ReadBackBuffer(uint8_t* rgb) {
  if (rgb == nullptr) {
    std::fprintf(stderr, "korvessa: ReadBackBuffer needs a buffer\n");
    return;
  }
  if (!gDisplay.open) {
    std::fprintf(stderr, "korvessa: ReadBackBuffer without an open display\n");
    return;
  }
  Gles2ReadBackBuffer(rgb);
}

void HandleDisplayFocus(bool) {}
