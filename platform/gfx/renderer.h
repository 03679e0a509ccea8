// renderer: the OpenGL work of the 2D layer, the pictures and the glow
// captures, behind one table of functions with two implementations:
// - kGl1Renderer (renderer_gl1.cpp): OpenGL 1.x fixed function, the desktop default;
// - kGles2Renderer (renderer_gles2.cpp): OpenGL ES 2.0 / WebGL 1, whose shaders
//   do what the fixed-function pipeline does; vertices go in buffers, batched
//   per state, and the back buffer is its own framebuffer object.
// The display chooses one when it opens (UseRenderer); draw2d and glow call the
// active one. Both draw the same pictures: vertex colour times texture, the
// alpha test, the five blend modes, the effects' matrices.
//
// Coordinates: the 2D calls take pixels, (0, 0) top-left, y downwards (the
// projection the display set up); the effect calls take the effects' own
// matrices (identity projection unless EffectFrustum). Quads list their
// corners in drawing order, as GL_QUADS takes them.
#pragma once
#include <cstdint>
#include <vector>

struct TImage;

enum class RendererKind { Gl1, Gles2 };

// Looks up an OpenGL function by name (SDL_GL_GetProcAddress, or the browser's).
using GlFunctionLoader = void* (*)(const char* name);

struct Renderer {
  RendererKind kind;
  const char* name; // "gl1", "gles2"

  // The 2D layer. draw2d keeps the records and calls these only on a change.
  void (*SendColor)(const uint8_t rgba[4]);
  void (*SendClearColor)(float red, float green, float blue);
  void (*ApplyBlendMode)(int32_t mode); // a blend mode of draw2d.h; unknown ones act as opaque
  void (*EnableTexturing)(bool enabled);
  void (*BindTexture)(uint32_t texture);
  // Four corners x0 y0 x1 y1 ..., with texture coordinates u0 v0 ... (null: untextured).
  void (*DrawQuad)(const float xy[8], const float uv[8]);
  // A convex polygon, streamed (an oval may have any number of corners).
  void (*BeginPolygon)();
  void (*PolygonVertex)(float x, float y);
  void (*EndPolygon)();
  void (*ClearColorBuffer)();
  // Sends everything queued to OpenGL (before a read-back, a present, a capture).
  void (*FlushDrawing)();

  // Pictures. Pictures the renderer cannot upload straight from their pixels
  // (no row-length unpacking) get their texels laid out first.
  bool uploadsPicturesInPlace;
  bool (*TextureSizeAccepted)(int32_t texWidth, int32_t texHeight);
  // Makes an RGBA, clamp-to-edge texture; texels null means straight from the
  // picture's pixels. Leaves the binding as it was; returns 0 on failure.
  uint32_t (*MakePictureTexture)(const TImage& picture, int32_t texWidth, int32_t texHeight,
                                 std::vector<uint8_t>* texels, bool filtered, bool mipmapped);

  // Glow captures: a texture filled black, wrap repeat, linear filters.
  uint32_t (*MakeCaptureTexture)(int32_t texWidth, int32_t texHeight);
  // The effect bracket: saves every state the 2D layer records, texturing on,
  // blending as asked, identity projection; EndEffect puts it all back.
  void (*BeginEffect)(bool blend);
  void (*EndEffect)();
  void (*EffectFrustum)(double left, double right, double bottom, double top, double nearZ, double farZ);
  void (*PushIdentityModelview)(); // after BeginEffect; EndEffect pops it
  void (*PushModelview)();
  void (*PopModelview)();
  void (*Translate)(float x, float y, float z);
  void (*RotateZ)(float degrees);
  void (*EffectColor)(float red, float green, float blue);
  void (*EffectBlendAdditive)(); // src + dst
  void (*EffectEnableBlend)(bool enabled);
  void (*EffectBindTexture)(uint32_t texture);
  void (*EffectMagFilter)(bool nearest); // of the bound texture
  // Binds the texture and copies the back buffer's lower-left width x height into it.
  void (*CopyBackBuffer)(uint32_t texture, int32_t width, int32_t height);
  // (0, 0) at (left, bottom), (sMax, tMax) at (right, top), at depth z.
  void (*EffectQuad)(float sMax, float tMax, float left, float bottom, float right, float top, float z);
};

extern const Renderer kGl1Renderer;
extern const Renderer kGles2Renderer;

// The renderer the 2D layer and the effects call; null while no display is open.
const Renderer* ActiveRenderer();
void UseRenderer(const Renderer* renderer);

// Where a width x height back buffer shows in a drawable of drawableWidth x
// drawableHeight: scaled to fit, aspect kept, centred (left and bottom in the
// drawable's pixels, y upwards). Both renderers present through it.
struct ShownArea {
  int32_t left, bottom, width, height;
};
ShownArea LetterboxArea(int32_t drawableWidth, int32_t drawableHeight, int32_t width, int32_t height);

// "gl1" or "gles2" to a kind; false for any other name.
bool RendererKindFromName(const char* name, RendererKind* kind);
