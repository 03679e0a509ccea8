// figures: the opening fade, the oval rings, the bar fan and the picture steps.
//
// Each is a fixed sequence of 2D drawing calls for one frame. They keep no
// state of their own; they advance the timeline's values passed in
// (fadeLevel, swingCounter, figureAngle). elapsed is milliseconds since the
// start mark, t = elapsed / 1000 seconds. A null timeline value prints one line
// on stderr and the figure does nothing.
#pragma once
#include <cstdint>

struct TImage;

void OpeningFade(int32_t* fadeLevel, float elapsed);
void OvalRings(float* figureAngle);
void BarFan(float* figureAngle, float elapsed);

// Picture steps, by scene. A null picture (failed to load) draws nothing, while
// counters and drawing state still advance as usual.
void PictureStep1(TImage* picture);
void PictureStep2(TImage* picture, int32_t* swingCounter, float t);
void PictureStep3(TImage* picture, int32_t* swingCounter);
// Scene 4 draws the same picture twice at one x: the first call advances the
// counter, sets the state, draws and returns x for the second.
int32_t PictureStep4First(TImage* picture, int32_t* swingCounter);
void PictureStep4Second(TImage* picture, int32_t x);
void PictureStep5(TImage* picture);
void PictureStep7(TImage* picture);
void PictureStep8(TImage* picture);
