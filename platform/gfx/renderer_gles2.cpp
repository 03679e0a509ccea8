// renderer_gles2: the OpenGL ES 2.0 / WebGL 1 renderer (see renderer.h, renderer_gles2.h).
//
// It keeps the fixed-function state the desktop renderer leaves to OpenGL
// (blend mode, alpha test, texturing, current colour, the two matrices and
// their saved copies) and does its work in shaders: vertex colour times
// texture, the alpha test as a discard. Vertices queue in one array while the
// state stays the same, and go to OpenGL as triangles in one vertex buffer,
// already in clip coordinates, when it changes or the frame is read.
//
// Matching the desktop renderer on Mesa's llvmpipe pixel for pixel:
// - matrices are built in single precision the way Mesa builds glOrtho,
//   glFrustum, glTranslatef and glRotatef and multiplies them (MulMatrix), and
//   vertices transformed as its fixed-function vertex program does;
// - the sampler is high precision (a lowp one's texels lose bits on Mesa);
// - a quad is split as llvmpipe splits GL_QUADS: (0,1,2)(0,2,3) when its run
//   of quads lies inside the clip volume, (0,1,3)(1,2,3) when any vertex of
//   the run lies outside and the run goes through the clipper; polygons as the
//   clipper's fan (i+1, i+2, 0);
// - the alpha test compares alpha as the colour buffer's 8 bits hold it.
#include "platform/gfx/renderer_gles2.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"

namespace {

// The OpenGL ES 2.0 calls this renderer makes, looked up at open.
#define KORVESSA_GLES2_FUNCTIONS(X)                                   \
  X(PFNGLATTACHSHADERPROC, AttachShader)                              \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                  \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                  \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                        \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                    \
  X(PFNGLBUFFERDATAPROC, BufferData)                                  \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)          \
  X(PFNGLCLEARPROC, Clear)                                            \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                  \
  X(PFNGLCOLORMASKPROC, ColorMask)                                    \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                            \
  X(PFNGLCOPYTEXSUBIMAGE2DPROC, CopyTexSubImage2D)                    \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                            \
  X(PFNGLCREATESHADERPROC, CreateShader)                              \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                            \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                  \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                            \
  X(PFNGLDELETESHADERPROC, DeleteShader)                              \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                          \
  X(PFNGLDISABLEPROC, Disable)                                        \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                  \
  X(PFNGLENABLEPROC, Enable)                                          \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)        \
  X(PFNGLFLUSHPROC, Flush)                                            \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)              \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                  \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                        \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                    \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                              \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                      \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                  \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                  \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                              \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                  \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                            \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                    \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                  \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                \
  X(PFNGLVIEWPORTPROC, Viewport)

struct GlesFunctions {
#define KORVESSA_GLES2_SLOT(type, name) type name = nullptr;
  KORVESSA_GLES2_FUNCTIONS(KORVESSA_GLES2_SLOT)
#undef KORVESSA_GLES2_SLOT
};

constexpr float kColorByteScale = 255.0f; // glColor4ub: byte / 255
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMatrixStackDepth = 4;  // the effects push at most two levels
constexpr int32_t kVerticesPerQuad = 4;
constexpr size_t kRgbaBytes = 4;
constexpr size_t kRgbBytes = 3;

// Attribute locations, fixed before linking.
constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kColorAttribute = 1;
constexpr GLuint kTexcoordAttribute = 2;

// One program per combination of texturing and the alpha test.
constexpr int32_t kProgramTextured = 1;
constexpr int32_t kProgramAlphaTest = 2;
constexpr int32_t kProgramCount = 4;

const char kVertexShader[] =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "attribute vec2 a_texcoord;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_texcoord;\n"
    "void main() {\n"
    "  gl_Position = a_position;\n" // clip coordinates, made on the CPU
    "  v_color = a_color;\n"
    "  v_texcoord = a_texcoord;\n"
    "}\n";

const char kFragmentShader[] =
    // Samplers default to lowp, whose texels Mesa rounds to fewer bits.
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#define SAMPLER_PRECISION highp\n"
    "#else\n"
    "precision mediump float;\n"
    "#define SAMPLER_PRECISION mediump\n"
    "#endif\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_texcoord;\n"
    "uniform SAMPLER_PRECISION sampler2D u_texture;\n"
    "void main() {\n"
    "  vec4 color = v_color;\n"
    "#ifdef TEXTURED\n"
    "  color = color * texture2D(u_texture, v_texcoord);\n"
    "#endif\n"
    "#ifdef ALPHA_TEST\n"
    // alpha >= 0.5 as 8-bit values: a * 255/256 rounded at 1/256 against 128.
    "  if (clamp(color.a, 0.0, 1.0) * 0.99609375 < 0.498046875) discard;\n"
    "#endif\n"
    "  gl_FragColor = color;\n"
    "}\n";

// Column-major, as OpenGL keeps it: element (row, col) at [col * 4 + row].
struct Matrix {
  float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

struct Vertex {
  float x, y, z, w;
  float r, g, b, a;
  float u, v;
};

// A stretch of queued vertices drawn as one primitive of the desktop renderer:
// quads run on while nothing in between flushes; a polygon stands alone.
struct Run {
  int32_t first = 0;
  int32_t count = 0;
  bool polygon = false;
};

// What the fixed-function pipeline would hold; saved whole by BeginEffect.
struct PipelineState {
  bool blend = false;
  GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
  bool alphaTest = true;
  bool texturing = false;
  GLuint texture = 0;
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float clearColor[3] = {0.0f, 0.0f, 0.0f};
};

struct ProgramSlot {
  GLuint program = 0;
  GLint texture = -1;
};

struct Gles2Module {
  bool open = false;
  GlesFunctions gl;
  int32_t width = 0, height = 0;
  GLuint framebuffer = 0;
  GLuint colorTexture = 0;
  bool alphaMasked = false; // RGBA back buffer with alpha writes off, where RGB cannot be drawn into
  GLenum captureFormat = GL_RGB;
  ProgramSlot programs[kProgramCount];
  GLuint vertexBuffer = 0;

  PipelineState state;
  PipelineState saved; // by BeginEffect
  Matrix projection;
  Matrix modelview[kMatrixStackDepth];
  int32_t modelviewDepth = 0;
  Matrix savedProjection;
  Matrix savedModelview; // the one BeginEffect found
  int32_t savedModelviewDepth = 0;

  std::vector<Vertex> queued;
  std::vector<Run> runs;
  bool polygonOpen = false;
  std::vector<Vertex> triangles; // what one flush sends
  std::vector<uint8_t> readBack; // RGBA rows of one read-back
};

Gles2Module gGles;

const Matrix& Modelview() { return gGles.modelview[gGles.modelviewDepth]; }
Matrix& CurrentModelview() { return gGles.modelview[gGles.modelviewDepth]; }

// product = a * b, summed in the order Mesa's matmul4 sums.
Matrix MulMatrix(const Matrix& a, const Matrix& b) {
  auto A = [&](int r, int c) { return a.m[c * 4 + r]; };
  auto B = [&](int r, int c) { return b.m[c * 4 + r]; };
  Matrix p;
  for (int i = 0; i < 4; ++i) {
    const float ai0 = A(i, 0), ai1 = A(i, 1), ai2 = A(i, 2), ai3 = A(i, 3);
    for (int j = 0; j < 4; ++j) {
      p.m[j * 4 + i] = ai0 * B(0, j) + ai1 * B(1, j) + ai2 * B(2, j) + ai3 * B(3, j);
    }
  }
  return p;
}

Matrix OrthoMatrix(float left, float right, float bottom, float top, float nearZ, float farZ) {
  Matrix m;
  m.m[0] = 2.0f / (right - left);
  m.m[12] = -(right + left) / (right - left);
  m.m[5] = 2.0f / (top - bottom);
  m.m[13] = -(top + bottom) / (top - bottom);
  m.m[10] = -2.0f / (farZ - nearZ);
  m.m[14] = -(farZ + nearZ) / (farZ - nearZ);
  return m;
}

Matrix FrustumMatrix(float left, float right, float bottom, float top, float nearZ, float farZ) {
  Matrix m;
  m.m[0] = (2.0f * nearZ) / (right - left);
  m.m[5] = (2.0f * nearZ) / (top - bottom);
  m.m[8] = (right + left) / (right - left);
  m.m[9] = (top + bottom) / (top - bottom);
  m.m[10] = -(farZ + nearZ) / (farZ - nearZ);
  m.m[11] = -1.0f;
  m.m[14] = -(2.0f * farZ * nearZ) / (farZ - nearZ);
  m.m[15] = 0.0f;
  return m;
}

// The clip-space position, computed as the vertex shader computes it.
// Object to clip coordinates in place, column by column with w = 1 last, each
// step rounded to single precision: what the fixed-function vertex program does.
void TransformToClip(const Matrix& mvp, Vertex* v) {
  float clip[4];
  for (int i = 0; i < 4; ++i) {
    float p = mvp.m[i] * v->x;
    p = mvp.m[4 + i] * v->y + p;
    p = mvp.m[8 + i] * v->z + p;
    clip[i] = mvp.m[12 + i] + p;
  }
  v->x = clip[0];
  v->y = clip[1];
  v->z = clip[2];
  v->w = clip[3];
}

bool OutsideClipVolume(const Vertex& v) {
  return !(v.x >= -v.w && v.x <= v.w && v.y >= -v.w && v.y <= v.w && v.z >= -v.w && v.z <= v.w);
}

bool RunOutside(const Run& run) {
  for (int32_t i = 0; i < run.count; ++i) {
    if (OutsideClipVolume(gGles.queued[run.first + i])) return true;
  }
  return false;
}

void EmitTriangle(const Vertex* v, int32_t a, int32_t b, int32_t c) {
  gGles.triangles.push_back(v[a]);
  gGles.triangles.push_back(v[b]);
  gGles.triangles.push_back(v[c]);
}

void SetBlendState(const PipelineState& s) {
  GlesFunctions& gl = gGles.gl;
  if (s.blend) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(s.blendSource, s.blendDestination);
  } else {
    gl.Disable(GL_BLEND);
  }
}

// Draws count vertices as triangles from the vertex buffer (WebGL has no client-side arrays).
void DrawTriangles(const Vertex* vertices, size_t count) {
  GlesFunctions& gl = gGles.gl;
  gl.BindBuffer(GL_ARRAY_BUFFER, gGles.vertexBuffer);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices, GL_STREAM_DRAW);
  gl.VertexAttribPointer(kPositionAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(offsetof(Vertex, x)));
  gl.VertexAttribPointer(kColorAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(offsetof(Vertex, r)));
  gl.VertexAttribPointer(kTexcoordAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(offsetof(Vertex, u)));
  gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

// Sends the queued runs as triangles with the current state; the positions
// are clip coordinates by then, so the clipper's choice is made on the values drawn.
void FlushQueued() {
  if (gGles.runs.empty()) return;
  GlesFunctions& gl = gGles.gl;
  const PipelineState& s = gGles.state;
  const Matrix mvp = MulMatrix(gGles.projection, Modelview());

  gGles.triangles.clear();
  for (Vertex& vertex : gGles.queued) TransformToClip(mvp, &vertex);
  for (const Run& run : gGles.runs) {
    const bool clipped = RunOutside(run);
    const Vertex* v = gGles.queued.data() + run.first;
    if (run.polygon) {
      for (int32_t i = 0; i + 2 < run.count; ++i) EmitTriangle(v, i + 1, i + 2, 0);
      continue;
    }
    for (int32_t q = 0; q + kVerticesPerQuad <= run.count; q += kVerticesPerQuad) {
      if (clipped) {
        EmitTriangle(v + q, 0, 1, 3);
        EmitTriangle(v + q, 1, 2, 3);
      } else {
        EmitTriangle(v + q, 0, 1, 2);
        EmitTriangle(v + q, 0, 2, 3);
      }
    }
  }
  gGles.runs.clear();
  gGles.queued.clear();
  if (gGles.triangles.empty()) return;

  const int32_t index = (s.texturing ? kProgramTextured : 0) | (s.alphaTest ? kProgramAlphaTest : 0);
  const ProgramSlot& program = gGles.programs[index];
  gl.UseProgram(program.program);
  if (s.texturing) gl.BindTexture(GL_TEXTURE_2D, s.texture);
  SetBlendState(s);

  DrawTriangles(gGles.triangles.data(), gGles.triangles.size());
}

Vertex MakeVertex(float x, float y, float z, float u, float v) {
  const float* c = gGles.state.color;
  return Vertex{x, y, z, 1.0f, c[0], c[1], c[2], c[3], u, v};
}

// Quads join the run before them unless a polygon or a flush came between.
void QueueQuad(const Vertex corners[4]) {
  if (gGles.runs.empty() || gGles.runs.back().polygon) {
    gGles.runs.push_back(Run{static_cast<int32_t>(gGles.queued.size()), 0, false});
  }
  gGles.queued.insert(gGles.queued.end(), corners, corners + kVerticesPerQuad);
  gGles.runs.back().count += kVerticesPerQuad;
}

// The 2D layer ------------------------------------------------------------------

void SendColor(const uint8_t rgba[4]) {
  for (int i = 0; i < 4; ++i) gGles.state.color[i] = static_cast<float>(rgba[i]) / kColorByteScale;
}

void SendClearColor(float red, float green, float blue) {
  gGles.state.clearColor[0] = red;
  gGles.state.clearColor[1] = green;
  gGles.state.clearColor[2] = blue;
}

void ApplyBlendMode(int32_t mode) {
  FlushQueued();
  PipelineState& s = gGles.state;
  s.blend = mode == kBlendAlpha || mode == kBlendAdditive || mode == kBlendMultiply;
  s.alphaTest = mode == kBlendAlphaTest;
  if (mode == kBlendAlpha) {
    s.blendSource = GL_SRC_ALPHA;
    s.blendDestination = GL_ONE_MINUS_SRC_ALPHA;
  } else if (mode == kBlendAdditive) {
    s.blendSource = GL_SRC_ALPHA;
    s.blendDestination = GL_ONE;
  } else if (mode == kBlendMultiply) {
    s.blendSource = GL_DST_COLOR;
    s.blendDestination = GL_ZERO;
  }
}

void EnableTexturing(bool enabled) {
  if (gGles.state.texturing == enabled) return;
  FlushQueued();
  gGles.state.texturing = enabled;
}

void BindTexture(uint32_t texture) {
  if (gGles.state.texture == texture) return;
  FlushQueued();
  gGles.state.texture = texture;
}

void DrawQuad(const float xy[8], const float uv[8]) {
  Vertex corners[kVerticesPerQuad];
  for (int32_t i = 0; i < kVerticesPerQuad; ++i) {
    corners[i] = MakeVertex(xy[2 * i], xy[2 * i + 1], 0.0f, uv ? uv[2 * i] : 0.0f, uv ? uv[2 * i + 1] : 0.0f);
  }
  QueueQuad(corners);
}

void BeginPolygon() {
  gGles.runs.push_back(Run{static_cast<int32_t>(gGles.queued.size()), 0, true});
  gGles.polygonOpen = true;
}

void PolygonVertex(float x, float y) {
  if (!gGles.polygonOpen) return;
  gGles.queued.push_back(MakeVertex(x, y, 0.0f, 0.0f, 0.0f));
  ++gGles.runs.back().count;
}

void EndPolygon() { gGles.polygonOpen = false; }

void ClearColorBuffer() {
  FlushQueued();
  GlesFunctions& gl = gGles.gl;
  const float* c = gGles.state.clearColor;
  gl.ClearColor(c[0], c[1], c[2], 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
}

void FlushDrawing() { FlushQueued(); }

// Pictures ------------------------------------------------------------------------

bool TextureSizeAccepted(int32_t texWidth, int32_t texHeight) {
  GLint largest = 0;
  gGles.gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return texWidth <= largest && texHeight <= largest;
}

uint32_t MakePictureTexture(const TImage&, int32_t texWidth, int32_t texHeight, std::vector<uint8_t>* texels,
                            bool filtered, bool mipmapped) {
  if (texels == nullptr) return 0; // this renderer always takes laid-out texels
  GlesFunctions& gl = gGles.gl;
  const GLint magFilter = filtered ? GL_LINEAR : GL_NEAREST;
  const GLint minFilter = mipmapped ? (filtered ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                    : magFilter;
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4); // RGBA rows are whole words
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels->data());
  if (mipmapped) {
    std::vector<uint8_t> below;
    int32_t width = texWidth, height = texHeight;
    for (GLint level = 1; width > 1 || height > 1; ++level) {
      HalveTexels(*texels, width, height, &below, &width, &height);
      gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, below.data());
      texels->swap(below);
    }
  }
  // Queued draws bind their texture when they are sent.
  gl.BindTexture(GL_TEXTURE_2D, gGles.state.texture);
  return texture;
}

// Glow captures ----------------------------------------------------------------------

uint32_t MakeCaptureTexture(int32_t texWidth, int32_t texHeight) {
  GlesFunctions& gl = gGles.gl;
  const size_t bytes = gGles.captureFormat == GL_RGB ? kRgbBytes : kRgbaBytes;
  const std::vector<uint8_t> black(static_cast<size_t>(texWidth) * static_cast<size_t>(texHeight) * bytes, 0);
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // A copy from the back buffer may only fill channels it has: RGB from RGB.
  gl.TexImage2D(GL_TEXTURE_2D, 0, gGles.captureFormat, texWidth, texHeight, 0, gGles.captureFormat,
                GL_UNSIGNED_BYTE, black.data());
  gl.BindTexture(GL_TEXTURE_2D, gGles.state.texture);
  return texture;
}

void BeginEffect(bool blend) {
  FlushQueued();
  gGles.saved = gGles.state;
  gGles.savedProjection = gGles.projection;
  gGles.savedModelview = Modelview();
  gGles.savedModelviewDepth = gGles.modelviewDepth;
  gGles.state.texturing = true;
  gGles.state.blend = blend;
  gGles.projection = Matrix{};
}

void PushModelview() {
  FlushQueued();
  if (gGles.modelviewDepth + 1 >= kMatrixStackDepth) return; // as OpenGL: overflow leaves the stack alone
  gGles.modelview[gGles.modelviewDepth + 1] = Modelview();
  ++gGles.modelviewDepth;
}

void PopModelview() {
  FlushQueued();
  if (gGles.modelviewDepth > 0) --gGles.modelviewDepth;
}

void PushIdentityModelview() {
  PushModelview();
  CurrentModelview() = Matrix{};
}

void EndEffect() {
  FlushQueued();
  gGles.state = gGles.saved;
  gGles.projection = gGles.savedProjection;
  gGles.modelviewDepth = gGles.savedModelviewDepth;
  CurrentModelview() = gGles.savedModelview;
}

void EffectFrustum(double left, double right, double bottom, double top, double nearZ, double farZ) {
  FlushQueued();
  gGles.projection = MulMatrix(gGles.projection,
                               FrustumMatrix(static_cast<float>(left), static_cast<float>(right),
                                             static_cast<float>(bottom), static_cast<float>(top),
                                             static_cast<float>(nearZ), static_cast<float>(farZ)));
}

void Translate(float x, float y, float z) {
  FlushQueued();
  float* m = CurrentModelview().m;
  m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
  m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
  m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
  m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
}

void RotateZ(float degrees) {
  if (degrees == 0.0f) return; // glRotatef skips a turn by nothing
  FlushQueued();
  // Sine and cosine in double, narrowed once, as glRotatef does it.
  const double radians = degrees * kPi / 180.0;
  const float s = static_cast<float>(std::sin(radians));
  const float c = static_cast<float>(std::cos(radians));
  Matrix r;
  r.m[0] = c;
  r.m[5] = c;
  r.m[4] = -s; // (0, 1)
  r.m[1] = s;  // (1, 0)
  CurrentModelview() = MulMatrix(Modelview(), r);
}

void EffectColor(float red, float green, float blue) {
  float* c = gGles.state.color;
  c[0] = red;
  c[1] = green;
  c[2] = blue;
  c[3] = 1.0f;
}

void EffectBlendAdditive() {
  FlushQueued();
  gGles.state.blendSource = GL_ONE;
  gGles.state.blendDestination = GL_ONE;
}

void EffectEnableBlend(bool enabled) {
  FlushQueued();
  gGles.state.blend = enabled;
}

void EffectMagFilter(bool nearest) {
  FlushQueued();
  GlesFunctions& gl = gGles.gl;
  gl.BindTexture(GL_TEXTURE_2D, gGles.state.texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
}

void CopyBackBuffer(uint32_t texture, int32_t width, int32_t height) {
  FlushQueued();
  GlesFunctions& gl = gGles.gl;
  gGles.state.texture = texture;
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

void EffectQuad(float sMax, float tMax, float left, float bottom, float right, float top, float z) {
  const Vertex corners[kVerticesPerQuad] = {
      MakeVertex(left, bottom, z, 0.0f, 0.0f),
      MakeVertex(right, bottom, z, sMax, 0.0f),
      MakeVertex(right, top, z, sMax, tMax),
      MakeVertex(left, top, z, 0.0f, tMax),
  };
  QueueQuad(corners);
}

// Opening ---------------------------------------------------------------------------

bool LoadFunctions(GlFunctionLoader load, GlesFunctions* f) {
#define KORVESSA_GLES2_LOAD(type, name)                                                               \
  f->name = reinterpret_cast<type>(load("gl" #name));                                                 \
  if (f->name == nullptr) {                                                                           \
    std::fprintf(stderr, "korvessa: cannot open a display: OpenGL ES function gl%s is missing\n", #name); \
    return false;                                                                                     \
  }
  KORVESSA_GLES2_FUNCTIONS(KORVESSA_GLES2_LOAD)
#undef KORVESSA_GLES2_LOAD
  return true;
}

GLuint CompileShader(GLenum kind, const std::string& source) {
  GlesFunctions& gl = gGles.gl;
  const GLuint shader = gl.CreateShader(kind);
  const char* text = source.c_str();
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint compiled = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  char log[512] = {};
  gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  for (char& ch : log) {
    if (ch == '\n') ch = ' ';
  }
  std::fprintf(stderr, "korvessa: cannot open a display: a %s shader does not compile: %s\n",
               kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
  gl.DeleteShader(shader);
  return 0;
}

bool BuildProgram(int32_t index, ProgramSlot* slot) {
  GlesFunctions& gl = gGles.gl;
  std::string defines;
  if (index & kProgramTextured) defines += "#define TEXTURED\n";
  if (index & kProgramAlphaTest) defines += "#define ALPHA_TEST\n";
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = vertex != 0 ? CompileShader(GL_FRAGMENT_SHADER, defines + kFragmentShader) : 0;
  if (fragment == 0) {
    if (vertex != 0) gl.DeleteShader(vertex);
    return false;
  }
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  gl.BindAttribLocation(program, kPositionAttribute, "a_position");
  gl.BindAttribLocation(program, kColorAttribute, "a_color");
  gl.BindAttribLocation(program, kTexcoordAttribute, "a_texcoord");
  gl.LinkProgram(program);
  gl.DeleteShader(vertex); // the program keeps them while it lives
  gl.DeleteShader(fragment);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[512] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "korvessa: cannot open a display: the shaders do not link: %s\n", log);
    gl.DeleteProgram(program);
    return false;
  }
  slot->program = program;
  slot->texture = gl.GetUniformLocation(program, "u_texture");
  gl.UseProgram(program);
  gl.Uniform1i(slot->texture, 0); // texture unit 0
  return true;
}

// A colour texture of the display's size in a framebuffer object: RGB where
// the driver draws into it, else RGBA with alpha writes off.
bool BuildBackBuffer(int32_t width, int32_t height) {
  GlesFunctions& gl = gGles.gl;
  gl.GenFramebuffers(1, &gGles.framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, gGles.framebuffer);
  for (const GLenum format : {GLenum{GL_RGB}, GLenum{GL_RGBA}}) {
    if (gGles.colorTexture != 0) gl.DeleteTextures(1, &gGles.colorTexture);
    gl.GenTextures(1, &gGles.colorTexture);
    gl.BindTexture(GL_TEXTURE_2D, gGles.colorTexture);
    // Any size needs clamp-to-edge and no mipmaps in OpenGL ES 2.0.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gGles.colorTexture, 0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
      gGles.alphaMasked = format == GL_RGBA;
      gGles.captureFormat = format;
      gl.BindTexture(GL_TEXTURE_2D, 0);
      return true;
    }
    if (format == GL_RGBA) {
      std::fprintf(stderr,
                   "korvessa: cannot open a display: the %dx%d back buffer is incomplete (OpenGL ES status 0x%04x)\n",
                   static_cast<int>(width), static_cast<int>(height), static_cast<unsigned>(status));
    }
  }
  return false;
}

} // namespace

bool Gles2Open(GlFunctionLoader load, int32_t width, int32_t height) {
  Gles2Close();
  gGles = Gles2Module{};
  if (load == nullptr || !LoadFunctions(load, &gGles.gl)) return false;
  GlesFunctions& gl = gGles.gl;
  gGles.open = true; // from here Gles2Close takes apart whatever exists
  for (int32_t i = 0; i < kProgramCount; ++i) {
    if (!BuildProgram(i, &gGles.programs[i])) {
      Gles2Close();
      return false;
    }
  }
  if (!BuildBackBuffer(width, height)) {
    Gles2Close();
    return false;
  }
  gl.GenBuffers(1, &gGles.vertexBuffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, gGles.vertexBuffer);
  gl.EnableVertexAttribArray(kPositionAttribute);
  gl.EnableVertexAttribArray(kColorAttribute);
  gl.EnableVertexAttribArray(kTexcoordAttribute);

  gGles.width = width;
  gGles.height = height;
  gl.Viewport(0, 0, width, height);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_SCISSOR_TEST);
  if (gGles.alphaMasked) {
    // Alpha stays 1 as in a buffer without it: cleared once, then never written.
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  }
  // One unit per pixel, y downwards: glOrtho(0, w, h, 0, -1, 1).
  gGles.projection = MulMatrix(Matrix{}, OrthoMatrix(0.0f, static_cast<float>(width), static_cast<float>(height),
                                                     0.0f, -1.0f, 1.0f));
  gGles.state = PipelineState{};
  return true;
}

void Gles2Close() {
  if (!gGles.open) return;
  GlesFunctions& gl = gGles.gl;
  if (gl.BindFramebuffer != nullptr) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gGles.framebuffer != 0) gl.DeleteFramebuffers(1, &gGles.framebuffer);
  if (gGles.colorTexture != 0) gl.DeleteTextures(1, &gGles.colorTexture);
  if (gGles.vertexBuffer != 0) gl.DeleteBuffers(1, &gGles.vertexBuffer);
  for (ProgramSlot& slot : gGles.programs) {
    if (slot.program != 0) gl.DeleteProgram(slot.program);
  }
  gGles = Gles2Module{};
}

void Gles2Flush() {
  if (!gGles.open) return;
  FlushQueued();
  gGles.gl.Flush();
}

void Gles2PresentToDefaultFramebuffer(int32_t drawableWidth, int32_t drawableHeight) {
  if (!gGles.open) return;
  FlushQueued();
  GlesFunctions& gl = gGles.gl;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(0, 0, drawableWidth, drawableHeight);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  if (drawableWidth > 0 && drawableHeight > 0) {
    const ShownArea shown = LetterboxArea(drawableWidth, drawableHeight, gGles.width, gGles.height);
    gl.Viewport(shown.left, shown.bottom, shown.width, shown.height);
    // The back buffer's texture over the whole viewport, as it is.
    auto corner = [](float x, float y) {
      return Vertex{x, y, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, (x + 1.0f) * 0.5f, (y + 1.0f) * 0.5f};
    };
    const Vertex corners[6] = {corner(-1.0f, -1.0f), corner(1.0f, -1.0f), corner(1.0f, 1.0f),
                               corner(-1.0f, -1.0f), corner(1.0f, 1.0f),  corner(-1.0f, 1.0f)};
    gl.UseProgram(gGles.programs[kProgramTextured].program);
    gl.BindTexture(GL_TEXTURE_2D, gGles.colorTexture);
    gl.Disable(GL_BLEND);
    DrawTriangles(corners, 6);
    gl.BindTexture(GL_TEXTURE_2D, gGles.state.texture);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, gGles.framebuffer);
  gl.Viewport(0, 0, gGles.width, gGles.height);
  if (gGles.alphaMasked) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void Gles2ReadBackBuffer(uint8_t* rgb) {
  if (!gGles.open || rgb == nullptr) return;
  FlushQueued();
  GlesFunctions& gl = gGles.gl;
  const size_t width = static_cast<size_t>(gGles.width);
  const size_t height = static_cast<size_t>(gGles.height);
  // RGBA bytes are the one read-back format every OpenGL ES takes.
  gGles.readBack.resize(width * height * kRgbaBytes);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, gGles.width, gGles.height, GL_RGBA, GL_UNSIGNED_BYTE, gGles.readBack.data());
  // Bottom row first there, top row first here.
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* from = gGles.readBack.data() + (height - 1 - row) * width * kRgbaBytes;
    uint8_t* to = rgb + row * width * kRgbBytes;
    for (size_t x = 0; x < width; ++x) {
      to[x * 3] = from[x * 4];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4 + 2];
    }
  }
}

extern const Renderer kGles2Renderer = {
    .kind = RendererKind::Gles2,
    .name = "gles2",
    .SendColor = SendColor,
    .SendClearColor = SendClearColor,
    .ApplyBlendMode = ApplyBlendMode,
    .EnableTexturing = EnableTexturing,
    .BindTexture = BindTexture,
    .DrawQuad = DrawQuad,
    .BeginPolygon = BeginPolygon,
    .PolygonVertex = PolygonVertex,
    .EndPolygon = EndPolygon,
    .ClearColorBuffer = ClearColorBuffer,
    .FlushDrawing = FlushDrawing,
    .uploadsPicturesInPlace = false,
    .TextureSizeAccepted = TextureSizeAccepted,
    .MakePictureTexture = MakePictureTexture,
    .MakeCaptureTexture = MakeCaptureTexture,
    .BeginEffect = BeginEffect,
    .EndEffect = EndEffect,
    .EffectFrustum = EffectFrustum,
    .PushIdentityModelview = PushIdentityModelview,
    .PushModelview = PushModelview,
    .PopModelview = PopModelview,
    .Translate = Translate,
    .RotateZ = RotateZ,
    .EffectColor = EffectColor,
    .EffectBlendAdditive = EffectBlendAdditive,
    .EffectEnableBlend = EffectEnableBlend,
    .EffectBindTexture = BindTexture,
    .EffectMagFilter = EffectMagFilter,
    .CopyBackBuffer = CopyBackBuffer,
    .EffectQuad = EffectQuad,
};
