// display in a browser: a WebGL 1 context on the page's canvas (see display.h).
//
// The back buffer is a framebuffer object with an RGB texture (no alpha, as on
// the desktop), bound from OpenDisplay on. Flip draws that texture onto the
// canvas, scaled to fit and centred on black, through a shader of its own;
// the browser shows the canvas when the animation callback returns. Every
// kind of display is the canvas; the page itself asks for full screen.
#include "platform/display.h"

#include <GLES2/gl2.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <vector>

#include "platform/draw2d.h"
#include "platform/keyboard.h"

namespace {

constexpr const char* kCanvas = "#canvas";

struct DisplayModule {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  bool open = false;
  DisplayKind requestedKind = DisplayKind::FullScreen;
  DisplayKind kind = DisplayKind::FullScreen;
  int32_t width = 0;
  int32_t height = 0;
  GLuint framebuffer = 0;
  GLuint colorTexture = 0;
  // The present: a textured quad covering the shown area.
  GLuint presentProgram = 0;
  GLuint presentQuad = 0;
  std::vector<uint8_t> readBack;  // RGBA rows as WebGL reads them
};

DisplayModule gDisplay;

const char* const kPresentVertex =
    "attribute vec2 corner;\n"
    "varying vec2 texel;\n"
    "void main() { texel = corner; gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0); }\n";
const char* const kPresentFragment =
    "precision mediump float;\n"
    "uniform sampler2D picture;\n"
    "varying vec2 texel;\n"
    "void main() { gl_FragColor = vec4(texture2D(picture, texel).rgb, 1.0); }\n";

GLuint CompileShader(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "korvessa: the present shader does not compile: %s\n", log);
  }
  return shader;
}

bool CreatePresentProgram() {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kPresentVertex);
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kPresentFragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glBindAttribLocation(program, 0, "corner");
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::fprintf(stderr, "korvessa: cannot open a display: the present program does not link\n");
    glDeleteProgram(program);
    return false;
  }
  gDisplay.presentProgram = program;
  const GLfloat corners[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  glGenBuffers(1, &gDisplay.presentQuad);
  glBindBuffer(GL_ARRAY_BUFFER, gDisplay.presentQuad);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

bool CreateBackBuffer(int32_t width, int32_t height) {
  glGenTextures(1, &gDisplay.colorTexture);
  glBindTexture(GL_TEXTURE_2D, gDisplay.colorTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &gDisplay.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, gDisplay.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gDisplay.colorTexture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "korvessa: cannot open a display: the %dx%d back buffer is incomplete (WebGL status 0x%04x)\n",
                 static_cast<int>(width), static_cast<int>(height), static_cast<unsigned>(status));
    return false;
  }
  return true;
}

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

// Draws the back buffer onto the canvas, letterboxed on black. Whatever this
// touches of the renderer's state is put back; the back buffer is bound again.
void Present() {
  int canvasWidth = 0, canvasHeight = 0;
  FitCanvasToPage(&canvasWidth, &canvasHeight);

  GLint program = 0, arrayBuffer = 0, texture = 0, activeTexture = 0;
  GLint viewport[4] = {};
  GLfloat clearColor[4] = {};
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  const GLboolean blend = glIsEnabled(GL_BLEND);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint attribEnabled = 0, attribBuffer = 0, attribSize = 4, attribType = GL_FLOAT, attribNormalized = 0,
        attribStride = 0;
  void* attribPointer = nullptr;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribBuffer);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribSize);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribType);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribNormalized);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attribStride);
  glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attribPointer);
  if (blend) glDisable(GL_BLEND);
  if (scissor) glDisable(GL_SCISSOR_TEST);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, canvasWidth, canvasHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const double scaleX = static_cast<double>(canvasWidth) / gDisplay.width;
  const double scaleY = static_cast<double>(canvasHeight) / gDisplay.height;
  const double scale = scaleX < scaleY ? scaleX : scaleY;
  const int shownWidth = static_cast<int>(gDisplay.width * scale);
  const int shownHeight = static_cast<int>(gDisplay.height * scale);
  glViewport((canvasWidth - shownWidth) / 2, (canvasHeight - shownHeight) / 2, shownWidth, shownHeight);
  glUseProgram(gDisplay.presentProgram);
  glBindTexture(GL_TEXTURE_2D, gDisplay.colorTexture);
  glBindBuffer(GL_ARRAY_BUFFER, gDisplay.presentQuad);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  // Back to the renderer's state.
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(attribBuffer));
  glVertexAttribPointer(0, attribSize, static_cast<GLenum>(attribType), attribNormalized ? GL_TRUE : GL_FALSE,
                        attribStride, attribPointer);
  if (!attribEnabled) glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glActiveTexture(static_cast<GLenum>(activeTexture));
  glUseProgram(static_cast<GLuint>(program));
  glBindFramebuffer(GL_FRAMEBUFFER, gDisplay.framebuffer);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  if (blend) glEnable(GL_BLEND);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

void DeleteDisplayObjects() {
  if (gDisplay.framebuffer != 0) glDeleteFramebuffers(1, &gDisplay.framebuffer);
  if (gDisplay.colorTexture != 0) glDeleteTextures(1, &gDisplay.colorTexture);
  if (gDisplay.presentQuad != 0) glDeleteBuffers(1, &gDisplay.presentQuad);
  if (gDisplay.presentProgram != 0) glDeleteProgram(gDisplay.presentProgram);
  gDisplay.framebuffer = 0;
  gDisplay.colorTexture = 0;
  gDisplay.presentQuad = 0;
  gDisplay.presentProgram = 0;
}

} // namespace

void SelectGraphicsDriver(int32_t driver, int32_t) {
  if (driver != kGraphicsDriverGL2D) {
    std::fprintf(stderr, "korvessa: unknown graphics driver %d, using the OpenGL 2D driver\n", static_cast<int>(driver));
  }
}

void SetDisplayKind(DisplayKind kind) { gDisplay.requestedKind = kind; }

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
  gDisplay.context = context;
  gDisplay.kind = depth == 0 ? DisplayKind::Window : gDisplay.requestedKind;
  gDisplay.width = width;
  gDisplay.height = height;
  gDisplay.open = true;
  if (!CreatePresentProgram() || !CreateBackBuffer(width, height)) {
    CloseDisplay();
    return false;
  }
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ResetDrawingState();
  ClearKeyStates();
  return true;
}

void CloseDisplay() {
  if (!gDisplay.open) return;
  ClearKeyStates();
  DeleteDisplayObjects();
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
uint32_t BackBufferFramebuffer() { return gDisplay.framebuffer; }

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
  // WebGL 1 reads RGBA bytes only: read those, keep RGB, top row first.
  const int32_t width = gDisplay.width;
  const int32_t height = gDisplay.height;
  const size_t rowPixels = static_cast<size_t>(width);
  gDisplay.readBack.resize(rowPixels * 4 * static_cast<size_t>(height));
  uint8_t* rgba = gDisplay.readBack.data();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* from = rgba + static_cast<size_t>(height - 1 - row) * rowPixels * 4;
    uint8_t* to = rgb + static_cast<size_t>(row) * rowPixels * 3;
    for (size_t x = 0; x < rowPixels; ++x) {
      to[x * 3] = from[x * 4];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4 + 2];
    }
  }
}

void HandleDisplayFocus(bool) {}
