#pragma once
// Utility functions of the Direct3D framework that carry no application state: the
// framework's stopwatch and the screen-space drawing of textured rectangles (loading screen,
// splash fade, wallpaper read-back). Untextured rectangles are Font::DrawRect's.
//
// They sit in the graphics layer, below every layer that draws with them. Everything here
// belongs to the main thread.

#include <d3d9.h>

namespace DXUtil {

// ---- Stopwatch ----

enum ETimerCommand {
    kTimerStart = 1,      // run again; the first start makes the application time 0
    kTimerStop = 2,       // freeze the application time
    kTimerGetAppTime = 5, // the application time in seconds
};

// Process-wide stopwatch over the performance counter (in testing mode the testing clock).
// Answers 0 for start and stop, the time for kTimerGetAppTime and -1 for any other command.
// A stop while stopped changes nothing; a start while running moves the base by the whole
// current time, so the first start of the framework makes the application time 0.
float Timer(int command);

// ---- Screen rectangles ----

// A textured rectangle over the pixels of rect (texel centres on pixel centres), drawn inside
// a device-state scope. With the modulate-2x pair (src D3DBLEND_DESTCOLOR, dest
// D3DBLEND_SRCCOLOR) texture × vertex colour fades to neutral grey as alpha falls; otherwise
// the texture's colour with its alpha × alpha / 255.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, int alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR vertexColour);

// DrawTexturedRect blended over the target with source alpha.
void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DTexture9* texture, int alpha,
                           bool alphaBlend, D3DCOLOR vertexColour);

// The texture over width × height pixels from the top-left corner, alpha-blended, with the
// caller's pixel shader and in the caller's state scope.
//
// Both draw one pooled quad, made on first use and kept; while its buffers cannot be uploaded
// nothing is drawn and the next call tries again.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DTexture9* texture);

} // namespace DXUtil
