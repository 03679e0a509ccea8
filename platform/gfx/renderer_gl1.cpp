// renderer_gl1: the OpenGL 1.x fixed-function renderer (see renderer.h).
//
// Immediate mode, the fixed-function alpha test and texture environment
// (GL_MODULATE), and the attribute and matrix stacks for the effect bracket.
#include "platform/gfx/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>  // what came after OpenGL 1.1 (Windows' gl.h stops there)

#include <algorithm>
#include <cstddef>

#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"

namespace {

constexpr float kAlphaTestReference = 0.5f;         // the alpha-tested mode passes texels with alpha >= 0.5
constexpr uint64_t kZeroStripBytes = 1024 * 1024;   // zeros uploaded at a time beside a picture
constexpr size_t kRgbBytesPerTexel = 3;             // capture storage uploaded as GL_RGB bytes

void SendColor(const uint8_t rgba[4]) { glColor4ubv(rgba); }

void SendClearColor(float red, float green, float blue) { glClearColor(red, green, blue, 1.0f); }

// The blending modes differ only in their factors; none of them alpha-tests.
void BlendWith(GLenum source, GLenum destination) {
  glEnable(GL_BLEND);
  glBlendFunc(source, destination);
  glDisable(GL_ALPHA_TEST);
}

void ApplyBlendMode(int32_t mode) {
  switch (mode) {
    case kBlendAlphaTest:
      glDisable(GL_BLEND);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GEQUAL, kAlphaTestReference);
      break;
    case kBlendAlpha: BlendWith(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case kBlendAdditive: BlendWith(GL_SRC_ALPHA, GL_ONE); break;
    case kBlendMultiply: BlendWith(GL_DST_COLOR, GL_ZERO); break;
    default: // kBlendOpaque and anything else
      glDisable(GL_BLEND);
      glDisable(GL_ALPHA_TEST);
      break;
  }
}

void EnableTexturing(bool enabled) {
  if (enabled) {
    glEnable(GL_TEXTURE_2D);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

void BindTexture(uint32_t texture) { glBindTexture(GL_TEXTURE_2D, texture); }

void DrawQuad(const float xy[8], const float uv[8]) {
  glBegin(GL_QUADS);
  for (int32_t i = 0; i < 4; ++i) {
    if (uv != nullptr) glTexCoord2f(uv[2 * i], uv[2 * i + 1]);
    glVertex2f(xy[2 * i], xy[2 * i + 1]);
  }
  glEnd();
}

void BeginPolygon() { glBegin(GL_POLYGON); }
void PolygonVertex(float x, float y) { glVertex2f(x, y); }
void EndPolygon() { glEnd(); }

void ClearColorBuffer() { glClear(GL_COLOR_BUFFER_BIT); }

void FlushDrawing() {} // immediate mode: nothing is queued

// Pictures ------------------------------------------------------------------

bool TextureSizeAccepted(int32_t texWidth, int32_t texHeight) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (texWidth > largest || texHeight > largest) return false;
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, texWidth, texHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  GLint proxyWidth = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
  return proxyWidth != 0;
}

// Zeroes the texels of the bound level-0 texture in the rectangle given
// (never sampled, but kept defined), a strip at a time from one small buffer.
void ZeroTexels(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  const int32_t rowsPerStrip = std::max<int32_t>(1, static_cast<int32_t>(kZeroStripBytes / (uint64_t(width) * 4)));
  const int32_t strip = std::min(rowsPerStrip, height);
  const std::vector<uint8_t> zeros(static_cast<size_t>(width) * strip * 4, 0);
  for (int32_t row = 0; row < height; row += strip) {
    const int32_t rows = std::min(strip, height - row);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  }
}

// Lays the picture onto the bound texture straight from its pixels (no
// texel copy of the whole texture): the picture at the top-left, its last
// column and row copied once beyond it, the rest zero; what BuildPictureTexels
// makes. For a texture at least as large as the picture on both axes.
void UploadPictureInPlace(const TImage& picture, int32_t texWidth, int32_t texHeight) {
  const int32_t width = picture.width, height = picture.height;
  const GLenum format = picture.channels == 1 ? GL_LUMINANCE : picture.channels == 3 ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of width * channels bytes
  glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
  const uint8_t* pixels = picture.pixels.data();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
  const bool wider = texWidth > width, taller = texHeight > height;
  if (wider) {  // the last column once more
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, width - 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, 1, height, format, GL_UNSIGNED_BYTE, pixels);
  }
  if (taller) {  // the last row once more, and its last pixel at (width, height)
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, height - 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, width, 1, format, GL_UNSIGNED_BYTE, pixels);
    if (wider) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, width - 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, width, height, 1, 1, format, GL_UNSIGNED_BYTE, pixels);
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  const int32_t usedWidth = wider ? width + 1 : width, usedHeight = taller ? height + 1 : height;
  ZeroTexels(usedWidth, 0, texWidth - usedWidth, usedHeight);      // right of the picture
  ZeroTexels(0, usedHeight, texWidth, texHeight - usedHeight);     // below it
}

uint32_t MakePictureTexture(const TImage& picture, int32_t texWidth, int32_t texHeight,
                            std::vector<uint8_t>* texels, bool filtered, bool mipmapped) {
  const GLint magFilter = filtered ? GL_LINEAR : GL_NEAREST;
  const GLint minFilter = mipmapped ? (filtered ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                    : magFilter;

  // NOTE: the 2D layer records which texture is bound; put its binding back.
  GLint previousBinding = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // RGBA8 rows are whole words
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  if (texels == nullptr) {
    UploadPictureInPlace(picture, texWidth, texHeight);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels->data());
  }
  if (mipmapped && texels != nullptr) {
    std::vector<uint8_t> below;
    int32_t width = texWidth, height = texHeight;
    for (GLint level = 1; width > 1 || height > 1; ++level) {
      HalveTexels(*texels, width, height, &below, &width, &height);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   below.data());
      texels->swap(below);
    }
  }

  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding));
  return texture;
}

// Glow captures --------------------------------------------------------------

uint32_t MakeCaptureTexture(int32_t texWidth, int32_t texHeight) {
  // Black instead of undefined storage: the linear filter reads the texels next
  // to the written corner, and undefined ones would show driver garbage there.
  const std::vector<uint8_t> black(static_cast<size_t>(texWidth) * static_cast<size_t>(texHeight) *
                                       kRgbBytesPerTexel,
                                   0);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texWidth, texHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, black.data());
  glPopAttrib(); // the caller's binding returns
  return texture;
}

void BeginEffect(bool blend) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_TEXTURE_2D);
  if (blend) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
}

void PushIdentityModelview() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void EndEffect() {
  glPopMatrix(); // modelview
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib(); // also the caller's matrix mode
}

void EffectFrustum(double left, double right, double bottom, double top, double nearZ, double farZ) {
  glFrustum(left, right, bottom, top, nearZ, farZ);
}

void PushModelview() { glPushMatrix(); }
void PopModelview() { glPopMatrix(); }
void Translate(float x, float y, float z) { glTranslatef(x, y, z); }
void RotateZ(float degrees) { glRotatef(degrees, 0.0f, 0.0f, 1.0f); }
void EffectColor(float red, float green, float blue) { glColor3f(red, green, blue); }
void EffectBlendAdditive() { glBlendFunc(GL_ONE, GL_ONE); }

void EffectEnableBlend(bool enabled) {
  if (enabled) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
}

void EffectMagFilter(bool nearest) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
}

void CopyBackBuffer(uint32_t texture, int32_t width, int32_t height) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

void EffectQuad(float sMax, float tMax, float left, float bottom, float right, float top, float z) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(left, bottom, z);
  glTexCoord2f(sMax, 0.0f);
  glVertex3f(right, bottom, z);
  glTexCoord2f(sMax, tMax);
  glVertex3f(right, top, z);
  glTexCoord2f(0.0f, tMax);
  glVertex3f(left, top, z);
  glEnd();
}

} // namespace

extern const Renderer kGl1Renderer = {
    .kind = RendererKind::Gl1,
    .name = "gl1",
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
    .uploadsPicturesInPlace = true,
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
