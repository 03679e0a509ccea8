// display: SDL2 window, OpenGL context and the off-screen back buffer (see display.h).
//
// The back buffer is a framebuffer object, so every kind of display draws,
// captures and reads back the same way; only Flip's presenting differs.
#include "platform/gfx/display.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>


#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/draw2d.h"
#include "platform/gfx/keyboard.h"
#include "platform/gfx/renderer.h"
#include "platform/gfx/renderer_gles2.h"
#include "platform/gfx/video_start.h"

namespace {

constexpr int32_t kColorChannelBits = 8;
constexpr int32_t kBuffersClearedAtOpen = 2;     // front and back both start black
constexpr float kAlphaTestReference = 0.5f;     // the alpha-tested blend mode's reference
constexpr int32_t kPacedHertz = 60;              // presents per second when pacing
constexpr int32_t kHighestUnpacedHertz = 61;     // above this vsync alone is too fast
constexpr uint32_t kSpinBelowMillis = 2;         // sleep until this close, then spin

// OpenGL 3.0 / ARB_framebuffer_object entry points, looked up after the context exists.
struct FramebufferFunctions {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
};

struct DisplayModule {
  // Choices made before opening.
  DisplayKind requestedKind = DisplayKind::FullScreen;
  GraphicsDriver driver = GraphicsDriver::OpenGL2D; // the only one so far
  RendererKind requestedRenderer = RendererKind::Gl1;
  bool rendererChosenByDefault = true; // gl1, or gles2 where no desktop context can be made
  int32_t screenNumber = 0;             // 0: the primary display; else counting from 1
  bool keepMode = false;                // full screen in the display's current mode
  bool screenMissing = false;           // the last open failed: no such display
  int32_t defaultFlags = 0;

  // The open display.
  bool open = false;
  bool videoStarted = false;
  DisplayKind kind = DisplayKind::FullScreen;
  RendererKind renderer = RendererKind::Gl1;
  int32_t width = 0, height = 0;
  int32_t hertz = 0; // refresh rate asked for; 0 = none (kWindowDepth, off-screen)
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool modeSwitched = false; // real full-screen mode, not the desktop mode
  FramebufferFunctions fb;
  GLuint framebuffer = 0;
  GLuint colorBuffer = 0;
  GLuint depthStencilBuffer = 0;

  // Present pacing on a 60 Hz grid.
  bool pacing = false;
  uint64_t paceOrigin = 0;
  uint64_t paceFrames = 0;

  bool exitHandlerRegistered = false;
};

DisplayModule gDisplay;

// What a display kind opens, for messages: "no 1440x900 desktop window".
const char* KindName(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::FullScreen: return "full-screen window";
    case DisplayKind::Window: return "desktop window";
    case DisplayKind::Offscreen: return "off-screen window";
  }
  return "unknown";
}

template <typename T>
bool LoadFunction(T* slot, const char* name) {
  *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  if (*slot == nullptr) std::fprintf(stderr, "korvessa: cannot open a display: OpenGL function %s is missing\n", name);
  return *slot != nullptr;
}

// Stops at the first missing function, so a failed open prints one line.
bool LoadFramebufferFunctions(FramebufferFunctions* f) {
  return LoadFunction(&f->GenFramebuffers, "glGenFramebuffers") &&
         LoadFunction(&f->DeleteFramebuffers, "glDeleteFramebuffers") &&
         LoadFunction(&f->BindFramebuffer, "glBindFramebuffer") &&
         LoadFunction(&f->FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
         LoadFunction(&f->CheckFramebufferStatus, "glCheckFramebufferStatus") &&
         LoadFunction(&f->GenRenderbuffers, "glGenRenderbuffers") &&
         LoadFunction(&f->DeleteRenderbuffers, "glDeleteRenderbuffers") &&
         LoadFunction(&f->BindRenderbuffer, "glBindRenderbuffer") &&
         LoadFunction(&f->RenderbufferStorage, "glRenderbufferStorage") &&
         LoadFunction(&f->BlitFramebuffer, "glBlitFramebuffer");
}

void SetPixelFormatAttributes(int32_t flags, RendererKind renderer) {
  SDL_GL_ResetAttributes();
  if (renderer == RendererKind::Gles2) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, kColorChannelBits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, kColorChannelBits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, kColorChannelBits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, (flags & kDisplayAlpha) ? kColorChannelBits : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (flags & kDisplayBackBuffer) ? 1 : 0);
  // Depth and stencil live on the framebuffer object; the window only shows it.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// SDL's drivers that never show anything: a live run takes them only when
// the user names one in SDL_VIDEODRIVER.
bool ShowsNoWindow(const char* driver) {
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0;
}

// The drivers that show a window (X11, Wayland, KMS/DRM, ...), in SDL's own
// order of preference, as a value for SDL_HINT_VIDEODRIVER.
std::string WindowDriverList() {
  std::string list;
  const int count = SDL_GetNumVideoDrivers();
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || ShowsNoWindow(name)) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// The held library lines as one clause: trimmed, repeats dropped, joined by "; ".
std::string JoinLines(const std::string& text) {
  std::string joined;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t first = 0;
    while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    line.erase(0, first);
    if (line.empty() || joined.find(line) != std::string::npos) continue;
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return joined;
}

// "DISPLAY=:99, WAYLAND_DISPLAY not set": where the drivers looked.
std::string DisplayVariables() {
  std::string text;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (!text.empty()) text += ", ";
    text += name;
    text += value != nullptr && value[0] != '\0' ? std::string("=") + value : std::string(" not set");
  }
  return text;
}

bool StartVideo(DisplayKind kind) {
  // The off-screen kind always uses SDL's off-screen driver. A live display
  // must show a window: SDL would otherwise fall back to its off-screen
  // driver where no window system answers, and play to nobody. A driver the
  // user names in SDL_VIDEODRIVER is taken as asked.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool userNamedDriver = named != nullptr && named[0] != '\0';
  if (kind == DisplayKind::Offscreen) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, OffscreenVideoDriver(), SDL_HINT_OVERRIDE);
  } else if (userNamedDriver) {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  } else {
    const std::string drivers = WindowDriverList();
    if (drivers.empty()) {
      std::fprintf(stderr, "korvessa: cannot open a display: this SDL has no video driver that shows a window\n");
      return false;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  // Minimising on focus loss belongs to a switched display mode only
  // (EnterFullScreen turns it on); a window, or full screen in the desktop's
  // own mode, stays where it is when another window takes the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  std::string libraryLines;
  const int started = kind == DisplayKind::Offscreen ? SDL_InitSubSystem(SDL_INIT_VIDEO)
                                                     : StartVideoHoldingLibraryLines(&libraryLines);
  if (started != 0) {
    const std::string held = JoinLines(libraryLines);
    std::fprintf(stderr, "korvessa: cannot open a display: %s (%s%s%s)\n", SDL_GetError(), DisplayVariables().c_str(),
                 held.empty() ? "" : "; ", held.c_str());
    return false;
  }
  std::fputs(libraryLines.c_str(), stderr);  // a start that worked keeps its libraries' words
  gDisplay.videoStarted = true;
  return true;
}

void StopVideo() {
  if (gDisplay.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  gDisplay.videoStarted = false;
}

// Finds a mode of exactly width x height at hertz, or at any rate when hertz is 0.
bool FindDisplayMode(int displayIndex, int32_t width, int32_t height, int32_t hertz, SDL_DisplayMode* found) {
  const int count = SDL_GetNumDisplayModes(displayIndex);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(displayIndex, i, &mode) != 0) continue;
    if (mode.w != width || mode.h != height) continue;
    if (hertz != 0 && mode.refresh_rate != hertz) continue;
    *found = mode;
    return true;
  }
  return false;
}

// Switches a full-screen window to width x height (at hertz if possible);
// where no such mode exists the window covers the desktop in its own mode.
void EnterFullScreen(SDL_Window* window, int32_t width, int32_t height, int32_t hertz) {
  const int displayIndex = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode{};
  const bool haveMode = !gDisplay.keepMode && displayIndex >= 0 && (FindDisplayMode(displayIndex, width, height, hertz, &mode) ||
                                              FindDisplayMode(displayIndex, width, height, 0, &mode));
  if (haveMode && SDL_SetWindowDisplayMode(window, &mode) == 0 &&
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0) {
    gDisplay.modeSwitched = true;
    // Losing the focus gives the desktop its mode back, and the window
    // makes way for it.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    return;
  }
  gDisplay.modeSwitched = false;
  // Without a window manager (Xvfb, kiosks) nothing resizes the window for
  // desktop full screen, yet SDL then reports the desktop size as drawable:
  // size it to the desktop ourselves so the scaled frame lands where we draw it.
  SDL_DisplayMode desktop{};
  if (displayIndex >= 0 && SDL_GetDesktopDisplayMode(displayIndex, &desktop) == 0 && desktop.w > 0 &&
      desktop.h > 0) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(displayIndex, &bounds) != 0) bounds = SDL_Rect{0, 0, desktop.w, desktop.h};
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, desktop.w, desktop.h);
  }
  if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::fprintf(stderr, "korvessa: cannot cover the screen, staying a borderless window: %s\n", SDL_GetError());
  }
}

// A desktop window of width x height, scaled down (aspect kept) to fit the usable area.
void FitWindowSize(int screen, int32_t width, int32_t height, int* windowWidth, int* windowHeight) {
  *windowWidth = width;
  *windowHeight = height;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(screen, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  if (width <= usable.w && height <= usable.h) return;
  const ShownArea fitted = LetterboxArea(usable.w, usable.h, width, height);
  *windowWidth = fitted.width;
  *windowHeight = fitted.height;
  if (*windowWidth < 1) *windowWidth = 1;
  if (*windowHeight < 1) *windowHeight = 1;
}

bool CreateBackBuffer(int32_t width, int32_t height, int32_t flags) {
  FramebufferFunctions& fb = gDisplay.fb;
  fb.GenRenderbuffers(1, &gDisplay.colorBuffer);
  fb.BindRenderbuffer(GL_RENDERBUFFER, gDisplay.colorBuffer);
  fb.RenderbufferStorage(GL_RENDERBUFFER, (flags & kDisplayAlpha) ? GL_RGBA8 : GL_RGB8, width, height);

  const bool depth = (flags & kDisplayDepth) != 0;
  const bool stencil = (flags & kDisplayStencil) != 0;
  if (depth || stencil) {
    fb.GenRenderbuffers(1, &gDisplay.depthStencilBuffer);
    fb.BindRenderbuffer(GL_RENDERBUFFER, gDisplay.depthStencilBuffer);
    GLenum format = GL_DEPTH24_STENCIL8;
    if (!stencil) format = GL_DEPTH_COMPONENT24;
    if (!depth) format = GL_STENCIL_INDEX8;
    fb.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  }
  fb.BindRenderbuffer(GL_RENDERBUFFER, 0);

  fb.GenFramebuffers(1, &gDisplay.framebuffer);
  fb.BindFramebuffer(GL_FRAMEBUFFER, gDisplay.framebuffer);
  fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gDisplay.colorBuffer);
  if (depth) {
    fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gDisplay.depthStencilBuffer);
  }
  if (stencil) {
    fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gDisplay.depthStencilBuffer);
  }
  const GLenum status = fb.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "korvessa: cannot open a display: the %dx%d back buffer is incomplete (OpenGL status 0x%04x)\n",
                 static_cast<int>(width), static_cast<int>(height), static_cast<unsigned>(status));
    return false;
  }
  return true;
}

void DeleteBackBuffer() {
  FramebufferFunctions& fb = gDisplay.fb;
  if (fb.BindFramebuffer != nullptr) fb.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gDisplay.framebuffer != 0 && fb.DeleteFramebuffers != nullptr) fb.DeleteFramebuffers(1, &gDisplay.framebuffer);
  if (gDisplay.colorBuffer != 0 && fb.DeleteRenderbuffers != nullptr) fb.DeleteRenderbuffers(1, &gDisplay.colorBuffer);
  if (gDisplay.depthStencilBuffer != 0 && fb.DeleteRenderbuffers != nullptr) {
    fb.DeleteRenderbuffers(1, &gDisplay.depthStencilBuffer);
  }
  gDisplay.framebuffer = 0;
  gDisplay.colorBuffer = 0;
  gDisplay.depthStencilBuffer = 0;
}

// The state every frame starts from; the alpha-tested blend mode is applied here, not through
// the 2D layer, so the layer's record still says "none applied".
void SetInitialGlState(int32_t width, int32_t height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width, height, 0.0, -1.0, 1.0); // one unit per pixel, y downwards
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, kAlphaTestReference);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColor4ub(255, 255, 255, 255);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Shows the back buffer in the window: scaled to fit the drawable, centred,
// aspect kept, black bars around it. Leaves the back buffer bound again.
void PresentToWindow() {
  FramebufferFunctions& fb = gDisplay.fb;
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(gDisplay.window, &drawableWidth, &drawableHeight);

  // The clear colour and scissor belong to the demo; keep them as they are.
  GLfloat clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) glDisable(GL_SCISSOR_TEST);

  fb.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (drawableWidth > 0 && drawableHeight > 0) {
    const ShownArea shown = LetterboxArea(drawableWidth, drawableHeight, gDisplay.width, gDisplay.height);
    fb.BlitFramebuffer(0, 0, gDisplay.width, gDisplay.height, shown.left, shown.bottom, shown.left + shown.width,
                       shown.bottom + shown.height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  SDL_GL_SwapWindow(gDisplay.window);

  fb.BindFramebuffer(GL_FRAMEBUFFER, gDisplay.framebuffer);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

// The ES renderer draws its back buffer into the window itself (OpenGL ES 2.0 has no blit).
void PresentToWindowEs() {
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(gDisplay.window, &drawableWidth, &drawableHeight);
  Gles2PresentToDefaultFramebuffer(drawableWidth, drawableHeight);
  SDL_GL_SwapWindow(gDisplay.window);
}

void Present() {
  const bool es = gDisplay.renderer == RendererKind::Gles2;
  if (gDisplay.kind == DisplayKind::Offscreen) {
    // Nothing to show; the back buffer is read back directly.
    if (es) {
      Gles2Flush();
    } else {
      glFlush();
    }
    return;
  }
  if (es) {
    PresentToWindowEs();
  } else {
    PresentToWindow();
  }
}

// Refresh rate of the mode the window's screen is in now; 0 when unknown.
int32_t CurrentRefreshRate() {
  const int displayIndex = SDL_GetWindowDisplayIndex(gDisplay.window);
  SDL_DisplayMode mode{};
  if (displayIndex < 0 || SDL_GetCurrentDisplayMode(displayIndex, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// Holds presents at least 1/60 s apart on a grid that starts at the first paced
// present; a present more than a frame late starts a new grid.
void PaceToSixtyHertz() {
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t period = frequency / kPacedHertz;
  uint64_t now = SDL_GetPerformanceCounter();
  if (!gDisplay.pacing) {
    gDisplay.pacing = true;
    gDisplay.paceOrigin = now;
    gDisplay.paceFrames = 0;
    return;
  }
  ++gDisplay.paceFrames;
  // Split so the product cannot overflow however long the run.
  const uint64_t frames = gDisplay.paceFrames;
  const uint64_t target = gDisplay.paceOrigin + (frames / kPacedHertz) * frequency +
                          (frames % kPacedHertz) * frequency / kPacedHertz;
  if (now > target + period) {
    gDisplay.paceOrigin = now;
    gDisplay.paceFrames = 0;
    return;
  }
  while (now < target) {
    const uint64_t millisLeft = (target - now) * 1000 / frequency;
    if (millisLeft > kSpinBelowMillis) SDL_Delay(static_cast<Uint32>(millisLeft - kSpinBelowMillis));
    now = SDL_GetPerformanceCounter();
  }
}

// Registered with atexit. NOTE: no OpenGL work and no window teardown here:
// by the time exit handlers run, a driver that compiles shaders with LLVM
// (Mesa's llvmpipe) may already have destroyed LLVM's static state, and the
// flush that deleting the context or the window forces can then crash. The
// process end releases the context and the window; only the screen mode needs
// putting back by hand.
void CloseDisplayAtExit() {
  if (!gDisplay.open) return;
  ClearKeyStates();
  if (gDisplay.modeSwitched && gDisplay.window != nullptr) SDL_SetWindowFullscreen(gDisplay.window, 0);
  gDisplay.open = false;
  gDisplay.modeSwitched = false;
}

int32_t SwapIntervalFor(int32_t sync) {
  if (sync == kSyncToDisplay) return gDisplay.hertz != 0 ? 1 : 0;
  return sync == kSyncNever ? 0 : 1;
}

void HandleFocusChange(bool gained) {
  // A press in the moment of switching programs may be lost.
  ClearKeyStates();
  if (!gDisplay.open) return;
  gDisplay.pacing = false; // the screen mode may have changed under us
  // Losing the focus, SDL minimises a window in a switched mode (the hint
  // EnterFullScreen sets); coming back, it switches the mode again once the
  // window is restored.
  if (gained && gDisplay.kind == DisplayKind::FullScreen &&
      (SDL_GetWindowFlags(gDisplay.window) & SDL_WINDOW_MINIMIZED) != 0) {
    SDL_RestoreWindow(gDisplay.window);
  }
}

// Only a desktop window can be closed by the user; full screen ignores it.
bool CloseCounts() { return gDisplay.open && gDisplay.kind == DisplayKind::Window; }

// Makes the window and its OpenGL context for one renderer, the window hidden
// until the back buffer exists. On failure nothing is left made and *reason
// says what could not be made and why ("no OpenGL context: ...").
bool MakeWindowAndContext(RendererKind renderer, DisplayKind kind, int screen, int32_t width, int32_t height,
                          int32_t flags, SDL_Window** madeWindow, SDL_GLContext* madeContext, std::string* reason) {
  SetPixelFormatAttributes(flags, renderer);
  Uint32 windowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  int x = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen));
  int y = x;
  int windowWidth = width, windowHeight = height;
  if (kind == DisplayKind::FullScreen) {
    // At the top-left of its display; EnterFullScreen covers that display.
    windowFlags |= SDL_WINDOW_BORDERLESS;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(screen, &bounds) != 0) bounds = SDL_Rect{};
    x = bounds.x;
    y = bounds.y;
  } else if (kind == DisplayKind::Window) {
    windowFlags |= SDL_WINDOW_RESIZABLE;
    FitWindowSize(screen, width, height, &windowWidth, &windowHeight);
  }
  SDL_Window* window = SDL_CreateWindow("korvessa", x, y, windowWidth, windowHeight, windowFlags);
  if (window == nullptr) {
    *reason = "no " + std::to_string(width) + "x" + std::to_string(height) + " " + KindName(kind) + ": " +
              SDL_GetError();
    return false;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    *reason = std::string("no OpenGL") + (renderer == RendererKind::Gles2 ? " ES 2.0" : "") + " context: " +
              SDL_GetError();
    SDL_DestroyWindow(window);
    return false;
  }
  *madeWindow = window;
  *madeContext = context;
  return true;
}

const char* RendererName(RendererKind kind) { return kind == RendererKind::Gles2 ? "gles2" : "gl1"; }

} // namespace

void SelectGraphicsDriver(GraphicsDriver driver, int32_t defaultFlags) {
  gDisplay.driver = driver;
  gDisplay.defaultFlags = defaultFlags;
}

void SetDisplayKind(DisplayKind kind) { gDisplay.requestedKind = kind; }

void SelectRenderer(RendererKind kind) {
  gDisplay.requestedRenderer = kind;
  gDisplay.rendererChosenByDefault = false;
}

void SelectScreen(int32_t number) { gDisplay.screenNumber = number > 0 ? number : 0; }

void KeepDisplayMode(bool keep) { gDisplay.keepMode = keep; }

bool ScreenWasMissing() { return gDisplay.screenMissing; }

void SelectDefaultRenderer() {
  gDisplay.requestedRenderer = RendererKind::Gl1;
  gDisplay.rendererChosenByDefault = true;
}

bool OpenDisplay(int32_t width, int32_t height, int32_t depth, int32_t hertz, int32_t flags) {
  CloseDisplay();
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "korvessa: cannot open a display: %dx%d has a side that is not positive\n", static_cast<int>(width),
                 static_cast<int>(height));
    return false;
  }
  const DisplayKind kind = depth == kWindowDepth ? DisplayKind::Window : gDisplay.requestedKind;
  const int32_t allFlags = flags | gDisplay.defaultFlags;
  gDisplay.screenMissing = false;
  if (!StartVideo(kind)) return false;
  // The display to open on, counted from 1 as the systems' settings count them.
  int screen = 0;
  if (kind != DisplayKind::Offscreen && gDisplay.screenNumber > 0) {
    const int screens = SDL_GetNumVideoDisplays();
    if (gDisplay.screenNumber > screens) {
      std::fprintf(stderr, "korvessa: --display %d: this desktop has %d display%s\n",
                   static_cast<int>(gDisplay.screenNumber), screens, screens == 1 ? "" : "s");
      gDisplay.screenMissing = true;
      StopVideo();
      return false;
    }
    screen = gDisplay.screenNumber - 1;
  }

  // The renderer asked for, or by default gl1 where a desktop OpenGL context
  // can be made and gles2 where only an ES one can (some boards).
  RendererKind renderer = gDisplay.requestedRenderer;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::string reason;
  if (!MakeWindowAndContext(renderer, kind, screen, width, height, allFlags, &window, &context, &reason)) {
    const RendererKind other = renderer == RendererKind::Gl1 ? RendererKind::Gles2 : RendererKind::Gl1;
    if (!gDisplay.rendererChosenByDefault || renderer != RendererKind::Gl1) {
      std::fprintf(stderr, "korvessa: cannot open a display: %s; try --renderer %s\n", reason.c_str(),
                   RendererName(other));
      StopVideo();
      return false;
    }
    std::string esReason;
    if (!MakeWindowAndContext(other, kind, screen, width, height, allFlags, &window, &context, &esReason)) {
      if (esReason == reason) {
        std::fprintf(stderr, "korvessa: cannot open a display: %s (with OpenGL ES 2.0 as well)\n", reason.c_str());
      } else {
        std::fprintf(stderr, "korvessa: cannot open a display: %s; with OpenGL ES 2.0, %s\n", reason.c_str(),
                     esReason.c_str());
      }
      StopVideo();
      return false;
    }
    std::fprintf(stderr, "korvessa: %s; drawing with OpenGL ES 2.0 instead (--renderer gles2)\n", reason.c_str());
    renderer = other;
  }
  gDisplay.window = window;
  gDisplay.context = context;
  gDisplay.kind = kind;
  gDisplay.renderer = renderer;
  gDisplay.width = width;
  gDisplay.height = height;
  gDisplay.hertz = (depth != kWindowDepth && kind != DisplayKind::Offscreen) ? hertz : 0;
  gDisplay.modeSwitched = false;
  gDisplay.pacing = false;
  gDisplay.fb = FramebufferFunctions{};
  // From here on CloseDisplay can take apart whatever exists.
  gDisplay.open = true;

  const bool backBufferMade = renderer == RendererKind::Gles2
                                  ? Gles2Open(SDL_GL_GetProcAddress, width, height)
                                  : LoadFramebufferFunctions(&gDisplay.fb) && CreateBackBuffer(width, height, allFlags);
  if (!backBufferMade) {
    CloseDisplay();
    return false;
  }

  if (kind == DisplayKind::FullScreen) EnterFullScreen(window, width, height, hertz);
  if (kind != DisplayKind::Offscreen) {
    SDL_ShowWindow(window);
    if (kind == DisplayKind::Window) SDL_ShowCursor(SDL_ENABLE);
  }

  if (renderer == RendererKind::Gles2) {
    UseRenderer(&kGles2Renderer); // Gles2Open has set the same starting state
  } else {
    SetInitialGlState(width, height);
    UseRenderer(&kGl1Renderer);
  }
  ResetDrawingState();

  // Both buffers start black; these presents never wait.
  SDL_GL_SetSwapInterval(0);
  for (int32_t i = 0; i < kBuffersClearedAtOpen; ++i) {
    ActiveRenderer()->ClearColorBuffer();
    Present();
  }
  ClearKeyStates();

  if (!gDisplay.exitHandlerRegistered) {
    std::atexit(CloseDisplayAtExit);
    gDisplay.exitHandlerRegistered = true;
  }
  return true;
}

void CloseDisplay() {
  if (!gDisplay.open) return;
  ClearKeyStates(); // keyboard polling stops with the display
  UseRenderer(nullptr);
  if (gDisplay.context != nullptr) {
    SDL_GL_MakeCurrent(gDisplay.window, gDisplay.context);
    if (gDisplay.renderer == RendererKind::Gles2) {
      Gles2Close();
    } else {
      DeleteBackBuffer();
    }
    SDL_GL_MakeCurrent(gDisplay.window, nullptr);
    SDL_GL_DeleteContext(gDisplay.context); // every texture goes with it
  }
  // Destroying a full-screen window puts the desktop mode back.
  if (gDisplay.window != nullptr) SDL_DestroyWindow(gDisplay.window);
  StopVideo();
  gDisplay.window = nullptr;
  gDisplay.context = nullptr;
  gDisplay.fb = FramebufferFunctions{};
  gDisplay.renderer = RendererKind::Gl1;
  gDisplay.open = false;
  gDisplay.modeSwitched = false;
  gDisplay.pacing = false;
  gDisplay.width = 0;
  gDisplay.height = 0;
  gDisplay.hertz = 0;
}

bool DisplayIsOpen() { return gDisplay.open; }
int32_t DisplayWidth() { return gDisplay.width; }
int32_t DisplayHeight() { return gDisplay.height; }

DisplayKind CurrentDisplayKind() { return gDisplay.open ? gDisplay.kind : gDisplay.requestedKind; }

uint32_t BackBufferFramebuffer() { return gDisplay.framebuffer; }

void SetMouseVisible(bool visible) {
  if (!gDisplay.videoStarted) return; // no pointer without the video subsystem
  if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0) {
    std::fprintf(stderr, "korvessa: cannot %s the mouse pointer: %s\n", visible ? "show" : "hide", SDL_GetError());
  }
}

void Flip(int32_t sync) {
  if (!gDisplay.open) return;
  if (gDisplay.kind == DisplayKind::Offscreen) {
    Present(); // never waits
    return;
  }
  const int32_t interval = SwapIntervalFor(sync);
  const bool intervalSet = SDL_GL_SetSwapInterval(interval) == 0;
  const bool pace = interval == 1 && (!intervalSet || CurrentRefreshRate() > kHighestUnpacedHertz);
  if (pace) {
    PaceToSixtyHertz();
  } else {
    gDisplay.pacing = false;
  }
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
  if (gDisplay.renderer == RendererKind::Gles2) {
    Gles2ReadBackBuffer(rgb);
    return;
  }
  const int32_t width = gDisplay.width;
  const int32_t height = gDisplay.height;
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1); // rows of width * 3 bytes, no padding
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);

  // OpenGL returns the bottom row first; swap rows in place so the top comes first.
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int32_t row = 0; row < height / 2; ++row) {
    uint8_t* top = rgb + static_cast<size_t>(row) * stride;
    uint8_t* bottom = rgb + static_cast<size_t>(height - 1 - row) * stride;
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t kept = top[i];
      top[i] = bottom[i];
      bottom[i] = kept;
    }
  }
}

WindowEvents PumpWindowEvents() {
  WindowEvents events;
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) {
    switch (event.type) {
      case SDL_KEYDOWN: KeyDown(VirtualKeyFromSdl(event.key.keysym.sym)); break;
      case SDL_KEYUP: KeyUp(VirtualKeyFromSdl(event.key.keysym.sym)); break;
      case SDL_QUIT: events.closeRequested = events.closeRequested || CloseCounts(); break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: HandleFocusChange(true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: HandleFocusChange(false); break;
          case SDL_WINDOWEVENT_CLOSE: events.closeRequested = events.closeRequested || CloseCounts(); break;
          default: break;
        }
        break;
      default: break;
    }
  }
  events.escapePresses = KeyPresses(kKeyEscape);
  return events;
}
