// page: the web page around the demo (browser builds only).
//
// The page (web/index.html) shows the loading progress, asks for the click
// that starts the music (browsers start sound only after a gesture), makes the
// AudioContext and asks for full screen on that click. This module is the
// program's side of it: the state the page shows and exposes to scripts as
// window.korvessa = {state, elapsedMs, audio, frame}, the page's address
// parameters, and the browser's animation callback, which is the host loop.
#pragma once
#include <cstdint>
#include <string>

enum class PageState { Loading, Ready, Playing, Ended, Frame };

// window.korvessa.state: 'loading', 'ready' (waiting for the click),
// 'playing', 'ended', or 'frame' in the test mode; the page shows it.
void SetPageState(PageState state);
// window.korvessa.elapsedMs: the demo's elapsed time, in ms.
void SetPageElapsed(float elapsedMs);
// The value of ?name=value in the page's address; false when it is absent.
bool PageParameter(const char* name, std::string* value);
// True once after each click on "play".
bool TakePlayRequest();
// The run is over: leave full screen, say so, offer to play again.
void ShowRunEnded();
// Sets window.korvessa.frame to a PNG data URL of width x height RGB pixels
// (top row first); false, with a message, when it cannot be encoded.
bool PublishFrame(const uint8_t* rgb, int32_t width, int32_t height);
// Calls frame(context) at every animation frame until it returns false.
void RunEachAnimationFrame(bool (*frame)(void* context), void* context);
