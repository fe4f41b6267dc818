// Timed on-screen texts with fades.
#include "Engine/Screensaver/ScreenMessages.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Utils/GlobalOrder.h"

namespace {

LIRABELLE_GLOBAL(kGlobalRowScreenMessages) singleton<ScreenMessages>::CHolder g_ScreenMessagesHolder;

} // namespace

ScreenMessages::ScreenMessages(CTimer* baseClock) : m_Clock(1.0f, 0.0, baseClock) {}

void ScreenMessages::Add(const std::string& text, float x, float y, const float colour[4], float scale, float delay,
                         float duration)
{
    ScreenMessage message;
    message.text = text;
    // Start is clock time plus delay: a message added at 10 with delay 2 shows from 12 until 12
    // plus its duration.
    message.start = float(m_Clock.GetTime()) + delay;
    message.duration = duration;
    message.x = x;
    message.y = y;
    for (int channel = 0; channel < 4; ++channel)
        message.colour[channel] = colour[channel];
    message.scale = scale;
    m_Messages.push_back(message);
}

float ScreenMessages::Opacity(float elapsed, float duration) const
{
    float opacity = 1.0f;
    // The fades can overlap: with fade-in 1, fade-out 1 and duration 1.5, an elapsed time of 0.75
    // gives 0.75 times 0.75, about 0.56.
    if (elapsed < m_FadeIn)
        opacity = elapsed / m_FadeIn;
    if (elapsed > duration - m_FadeOut)
        opacity *= (duration - elapsed) / m_FadeOut;
    return opacity;
}

void ScreenMessages::Draw(CachedText& batch)
{
    const float now = float(m_Clock.GetTime());
    // Expired messages are dropped here; those whose start lies ahead stay and are skipped below.
    m_Messages.remove_if([now](const ScreenMessage& message) { return now - message.start > message.duration; });
    for (ScreenMessage& message : m_Messages) {
        const float elapsed = now - message.start;
        if (elapsed <= 0.0f || elapsed >= message.duration)
            continue;
        const float opacity = Opacity(elapsed, message.duration) * message.colour[3];
        // alpha keeps the drawn opacity on a 0 to 255 scale.
        message.alpha = int(opacity * 255.0f);
        const float shadow[4] = {0.0f, 0.0f, 0.0f, opacity};
        const float colour[4] = {message.colour[0], message.colour[1], message.colour[2], opacity};
        // The black shadow is added first at the message's place, and the coloured text after it,
        // shifted back by the text offsets.
        batch.AddText(message.text, message.x, message.y, shadow, message.scale);
        batch.AddText(message.text, message.x - m_TextOffsetX, message.y - m_TextOffsetY, colour, message.scale);
    }
}
