// capture: texture set-up, the frame copy, the full-frame quad and the bracket.
#include "glow/capture.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/display.h"
#include "platform/numbers.h"

namespace {

constexpr int32_t kMinTextureSide = 256;  // texels
constexpr int32_t kMaxTextureSide = 2048; // texels; every GL 1.1 driver takes it
constexpr size_t kRgbBytesPerTexel = 3;   // upload format GL_RGB, GL_UNSIGNED_BYTE

struct CaptureModule {
  CaptureTextures textures;
  // Effects run every frame: a call before set-up is reported once, not every frame.
  bool notReadyReported = false;
};

CaptureModule gCaptureModule;

// One texture of the capture size: wrap REPEAT, filters LINEAR, storage black.
void SetUpCaptureTexture(uint32_t texture, const std::vector<uint8_t>& black) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  const CaptureTextures& t = gCaptureModule.textures;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.CaptureTexWidth, t.CaptureTexHeight, 0, GL_RGB,
               GL_UNSIGNED_BYTE, black.data());
}

} // namespace

const CaptureTextures& CurrentCaptureTextures() { return gCaptureModule.textures; }

int32_t CaptureTextureSide(int32_t displaySide) {
  for (int32_t side = kMinTextureSide; side <= kMaxTextureSide; side *= 2) {
    if (side >= displaySide) return side;
  }
  return -1;
}

bool InitCaptureTextures(int32_t width, int32_t height) {
  const int32_t texWidth = CaptureTextureSide(width);
  const int32_t texHeight = CaptureTextureSide(height);
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "korvessa: capture textures: display size %dx%d has a side below 1 pixel\n",
                 width, height);
    return false;
  }
  if (texWidth < 0 || texHeight < 0) {
    std::fprintf(stderr, "korvessa: capture textures: display size %dx%d has a side above %d pixels\n",
                 width, height, kMaxTextureSide);
    return false;
  }
  if (!DisplayIsOpen()) {
    std::fprintf(stderr, "korvessa: no display is open to create the capture textures in\n");
    return false;
  }

  CaptureTextures& t = gCaptureModule.textures;
  t.CaptureWidth = static_cast<float>(width);
  t.CaptureHeight = static_cast<float>(height);
  t.CaptureTexWidth = texWidth;
  t.CaptureTexHeight = texHeight;

  // Black instead of undefined storage: the linear filter reads the texels next
  // to the written corner, and undefined ones would show driver garbage there.
  // Both sides are at most 2048, so the size cannot overflow.
  const std::vector<uint8_t> black(static_cast<size_t>(texWidth) * static_cast<size_t>(texHeight) *
                                       kRgbBytesPerTexel,
                                   0);

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  GLuint frameTexture = 0;
  GLuint glowTexture = 0;
  glGenTextures(1, &frameTexture);
  glGenTextures(1, &glowTexture);
  t.FrameTexture = frameTexture;
  t.GlowTexture = glowTexture;
  SetUpCaptureTexture(t.FrameTexture, black);
  SetUpCaptureTexture(t.GlowTexture, black);
  glPopAttrib(); // the caller's binding returns
  return true;
}

float CaptureSMax() {
  const CaptureTextures& t = gCaptureModule.textures;
  return t.CaptureWidth / t.CaptureTexWidth;
}

float CaptureTMax() {
  const CaptureTextures& t = gCaptureModule.textures;
  return t.CaptureHeight / t.CaptureTexHeight;
}

bool CaptureTexturesReady(const char* caller) {
  const CaptureTextures& t = gCaptureModule.textures;
  if (t.FrameTexture != 0 && t.GlowTexture != 0) return true;
  if (!gCaptureModule.notReadyReported) {
    std::fprintf(stderr, "korvessa: %s called before InitCaptureTextures; skipped\n", caller);
    gCaptureModule.notReadyReported = true;
  }
  return false;
}

void CaptureFrame() {
  const CaptureTextures& t = gCaptureModule.textures;
  glBindTexture(GL_TEXTURE_2D, t.FrameTexture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, Truncate(t.CaptureWidth), Truncate(t.CaptureHeight));
}

void TexturedQuad(float sMax, float tMax, float left, float bottom, float right, float top,
                  float z) {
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

void FullFrameQuad(float left, float bottom, float right, float top, float z) {
  TexturedQuad(CaptureSMax(), CaptureTMax(), left, bottom, right, top, z);
}

void BeginEffectState(bool blend) {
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

void EndEffectState() {
  glPopMatrix(); // modelview
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib(); // also the caller's matrix mode
}
