// display in a browser: a WebGL 1 context on the page's canvas (see display.h).
//
// Drawing goes through the OpenGL ES 2.0 renderer, which owns the back buffer
// (an RGB framebuffer object, as on the desktop). Flip has it draw the back
// buffer onto the canvas, scaled to fit and centred on black; the browser
// shows the canvas when the animation callback returns. Every kind of display
// is the canvas, which the page sizes to the window; the page itself asks for
// full screen. The browser hands key events to callbacks between animation
// frames; they feed the keyboard's counts, which PumpWindowEvents reads.
#include "platform/gfx/display.h"

#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>

#include "platform/gfx/draw2d.h"
#include "platform/gfx/keyboard.h"
#include "platform/gfx/renderer_gles2.h"

namespace {

constexpr const char* kCanvas = "#canvas";

struct DisplayModule {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  bool open = false;
  DisplayKind requestedKind = DisplayKind::FullScreen;
  DisplayKind kind = DisplayKind::FullScreen;
  int32_t width = 0;
  int32_t height = 0;
  bool listeningToKeys = false;
};

DisplayModule gDisplay;

constexpr int32_t kFirstNonKeyCode = 256;

// The DOM's keyCode is the classic virtual-key code for the keys the demo knows.
int32_t VirtualKeyOf(const EmscriptenKeyboardEvent* event) {
  if (std::strcmp(event->key, "Escape") == 0 || std::strcmp(event->code, "Escape") == 0) return kKeyEscape;
  const unsigned long code = event->keyCode;
  return code > 0 && code < kFirstNonKeyCode ? static_cast<int32_t>(code) : 0;
}

EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
  const int32_t key = VirtualKeyOf(event);
  if (eventType == EMSCRIPTEN_EVENT_KEYUP) {
    KeyUp(key);
  } else if (!event->repeat) {
    KeyDown(key);
  }
  return EM_FALSE; // the browser still sees Escape, and leaves full screen on it
}

void ListenToKeys() {
  if (gDisplay.listeningToKeys) return;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  gDisplay.listeningToKeys = true;
}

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

// One driver, and the back buffer's flags are the renderer's.
void SelectGraphicsDriver(GraphicsDriver, int32_t) {}

void SetDisplayKind(DisplayKind kind) { gDisplay.requestedKind = kind; }

// A browser has WebGL 1 only: the ES 2.0 renderer, whatever is asked.
void SelectRenderer(RendererKind) {}
void SelectDefaultRenderer() {}

// A page has one canvas: no display to choose, no mode to keep.
void SelectScreen(int32_t) {}
bool ScreenWasMissing() { return false; }
void KeepDisplayMode(bool) {}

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
  ListenToKeys();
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

WindowEvents PumpWindowEvents() {
  WindowEvents events;
  events.escapePresses = KeyPresses(kKeyEscape);
  return events;
}
