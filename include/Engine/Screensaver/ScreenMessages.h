#pragma once
// Timed on-screen texts: each message waits for its delay, fades in, stays, fades out and is
// then dropped. The F1 help and the frame overlay add messages; the overlay draws them into
// its text batch every frame, each with a black shadow under it.
//
// Ownership: one process-wide instance, made on first use and deleted at exit in the global
// order. It holds texts only, nothing on the device, so a device reset drops nothing. Its
// clock runs on the frame clock, so messages freeze while that clock is paused.

#include "Engine/Utils/Singleton.h"
#include "Engine/Utils/Timer.h"

#include <list>
#include <string>

class CachedText;

struct ScreenMessage {
    std::string text;
    float start = 0;    // clock time at which it becomes visible
    float duration = 0; // seconds shown after start
    float x = 0, y = 0; // position of the shadow; the text sits up and left of it
    float colour[4] = {1, 1, 1, 1};
    float scale = 1;
    int alpha = 0; // the last drawn opacity × 255
};

class ScreenMessages : public singleton<ScreenMessages> {
public:
    // The clock runs on the given base clock (the frame clock unless a test gives another).
    explicit ScreenMessages(CTimer* baseClock = GetGlobalTimer());

    void Add(const std::string& text, float x, float y, const float colour[4], float scale, float delay,
             float duration);
    // Drops the messages that have run out, then adds the visible ones with their shadows.
    void Draw(CachedText& batch);

    std::list<ScreenMessage>& GetMessages() { return m_Messages; }
    float GetFadeIn() const { return m_FadeIn; }
    float GetFadeOut() const { return m_FadeOut; }
    CLocalTimer& GetClock() { return m_Clock; }
    void SetTextOffset(float x, float y)
    {
        m_TextOffsetX = x;
        m_TextOffsetY = y;
    }

    // Opacity of a message e seconds after its start, before the colour's own alpha: the
    // fade-in and the fade-out multiply when they overlap.
    float Opacity(float elapsed, float duration) const;

private:
    float m_FadeIn = 0.25f;
    float m_FadeOut = 0.25f;
    float m_TextOffsetX = 0.8f;
    float m_TextOffsetY = 0.9f;
    CLocalTimer m_Clock;
    std::list<ScreenMessage> m_Messages;
};
