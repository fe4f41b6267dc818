// The key-frame animation of Object: playing, stopping, sampling, events and key-frame data.
#include "Engine/Scene/Object.h"

#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// A sampling whose clock moved less than this leaves the local matrix alone.
constexpr double kClockEpsilon = 0.00001;
// Shorter cross-fades play without fade.
constexpr float kShortestFade = 0.005f;

} // namespace

// Plays with no cross-fade. Each entry point goes through Play, which can also start the children
// that follow this object.
void Object::PlayAnimation(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount,
                           bool recursive, bool resetAtEnd)
{
    Play(offsetMs, startMs, endMs, speed, loopCount, recursive, resetAtEnd, 0.0f);
}

// Fades shorter than kShortestFade become 0, so Play treats them as a plain start.
void Object::PlayAnimationFaded(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount,
                                bool recursive, bool resetAtEnd, float fadeSeconds)
{
    Play(offsetMs, startMs, endMs, speed, loopCount, recursive, resetAtEnd,
         fadeSeconds < kShortestFade ? 0.0f : fadeSeconds);
}

void Object::Play(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount, bool recursive,
                  bool resetAtEnd, float fadeSeconds)
{
    // An object without key frames, or a range of zero length, skips its own start, but its
    // children are still visited.
    if (HasAnimation() && startMs != endMs)
        StartPlaying(offsetMs, startMs, endMs, speed, loopCount, resetAtEnd, fadeSeconds);
    // Only children with m_FollowParent set are started. Their own children are checked the same
    // way further down.
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_FollowParent)
                child->Play(offsetMs, startMs, endMs, speed, loopCount, true, resetAtEnd, fadeSeconds);
    // Update returns early for a suspended object, so without resuming, the new animation would
    // never reach the world matrix.
    if (m_UpdatesSuspended)
        ResumeUpdates();
}

// A range whose end lies before its start runs from the start through the last key and on
// for the end's time; when that leaves nothing to play, the object stays as it is.
void Object::StartPlaying(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount,
                          bool resetAtEnd, float fadeSeconds)
{
    // Worked example of a reversed range: start 2000 ms, end 1000 ms, last key at 3.0 s gives a
    // duration of 3.0 − 1.0 = 2.0 s.
    const float duration = endMs > startMs ? float(endMs - startMs) * 0.001f
                                           : m_KeyTimes->back() - float(startMs - endMs) * 0.001f;
    // Written as a negation so that a NaN duration is also refused.
    if (!(duration > 0)) {
        LogPrint("Object \"%s\": animation from %u to %u ms has no length; not played\n", m_Name.c_str(), startMs,
                 endMs);
        return;
    }
    m_LoopCount = loopCount;
    m_StartTime = float(startMs) * 0.001f;
    m_Duration = duration;
    m_AnimationClock.SetSpeed(speed);
    m_Playing = true;
    // The clock counts seconds from the range start, so an offset of 500 ms begins half a second
    // into the range.
    m_AnimationClock.SetTime(offsetMs * 0.001f);
    m_ResetAtEnd = resetAtEnd;
    // Events are measured from the range start, so an event exactly at the start fires only when a
    // sampling lands on it.
    m_PreviousEventTime = m_StartTime;
    m_CrossFadeActive = fadeSeconds > 0;
    m_CrossFadeDuration = fadeSeconds;
    // The current pose is kept as the fade origin; SampleAnimation blends from it to the next key.
    if (m_CrossFadeActive)
        m_CrossFadeStart = m_Local;
}

void Object::StopAnimation(bool recursive, bool reset)
{
    if (HasAnimation()) {
        if (reset) {
            // Returns to the first key. The update is resumed so the reset pose reaches the world
            // matrix.
            m_Local = m_KeyFrames->front();
            if (m_UpdatesSuspended)
                ResumeUpdates();
        }
        m_Playing = false;
    }
    // Unlike Play, this stops every child, whatever its m_FollowParent.
    if (recursive)
        for (Object* child : m_Children)
            child->StopAnimation(true, reset);
}

// The speed goes to every descendant without any check.
void Object::SetAnimationSpeed(float speed)
{
    m_AnimationClock.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed);
}

bool Object::IsAnimationPlaying() const
{
    return m_Playing ||
           std::any_of(m_Children.begin(), m_Children.end(), [](Object* c) { return c->IsAnimationPlaying(); });
}

// With no keys, the result is the identity at time 0.
Object::CKeyFrame Object::GetFirstKeyFrame() const
{
    CKeyFrame first = {0.0f, {}};
    D3DXMatrixIdentity(&first.matrix);
    if (!m_KeyFrames->empty()) {
        first.matrix = m_KeyFrames->front();
        first.time = m_KeyTimes->empty() ? 0.0f : m_KeyTimes->front();
    }
    return first;
}

void Object::AddKeyFrame(uint32_t timeMs, const D3DXMATRIX& matrix)
{
    m_KeyFrames->push_back(matrix);
    m_KeyTimes->push_back(float(timeMs) * 0.001f);
}

// The times go with the frames: keeping them would pair new frames with old times.
void Object::ClearKeyFrames()
{
    m_KeyFrames->clear();
    m_KeyTimes->clear();
    m_Reversed = false;
}

// Objects that share these key-frame vectors see the reversal too; DetachKeyFrames first gives
// this object its own copy.
void Object::SetReversed(bool reversed)
{
    if (reversed == m_Reversed)
        return;
    std::reverse(m_KeyFrames->begin(), m_KeyFrames->end());
    KeyTimes& times = *m_KeyTimes;
    if (!times.empty()) {
        const float last = times.back();
        // Example: times 0, 1, 3 reversed become 3, 1, 0, then last − t gives 0, 2, 3, so they
        // increase again.
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = last - time;
    }
    m_Reversed = reversed;
}

void Object::DetachKeyFrames()
{
    // After this copy, AddKeyFrame, ClearKeyFrames and SetReversed change only this object.
    m_KeyFrames = std::make_shared<KeyFrames>(*m_KeyFrames);
    m_KeyTimes = std::make_shared<KeyTimes>(*m_KeyTimes);
}

float Object::GetAnimationTime()
{
    if (!m_Playing)
        return 0.0f;
    // Example: clock 2.5 s, duration 2 s, start 1 s gives fmod 0.5 + 1 = 1.5, returned as 1500 ms.
    return float((std::fmod(m_AnimationClock.GetTime(), double(m_Duration)) + m_StartTime) * 1000.0);
}

float Object::GetAnimationProgress()
{
    if (!m_Playing)
        return 0.0f;
    const double time = std::fmod(m_AnimationClock.GetTime(), double(m_Duration)) + m_StartTime;
    // The start is added and then taken away again, so the result is the wrapped clock over the
    // duration: 0.5 / 2 = 0.25.
    return std::clamp(float((time - m_StartTime) / m_Duration), 0.0f, 1.0f);
}

void Object::SetFollowParent(bool follow, bool recursive)
{
    m_FollowParent = follow;
    if (recursive)
        for (Object* child : m_Children)
            child->SetFollowParent(follow, true);
}

void Object::AddAnimationEvent(float eventTime, EventCallback callback, int32_t value)
{
    if (!callback) {
        LogPrint("Object \"%s\": animation event at %f s without a callback refused\n", m_Name.c_str(), eventTime);
        return;
    }
    m_Events.push_back({eventTime, std::move(callback), value});
}

void Object::AddFrameCallback(int32_t keyIndex, FrameCallback callback)
{
    if (callback)
        m_FrameCallbacks.push_back({keyIndex, callback});
}

// An event fires when the animation time passed it since the previous sampling, forward or
// across the wrap back to the start, or stands exactly on it.
void Object::FireEvents(float current)
{
    const float previous = m_PreviousEventTime;
    for (size_t i = 0; i < m_Events.size(); ++i) {
        const CEvent& event = m_Events[i];
        // Events outside the playing range never fire.
        if (event.time < m_StartTime || event.time > m_StartTime + m_Duration)
            continue;
        const bool passed = current > previous && previous < event.time && event.time <= current;
        // Example across a wrap: previous 1.9, current 1.1. An event at 1.95 fires (after
        // previous), and so does one at 1.05 (at or before current).
        const bool wrapped = current < previous && (event.time > previous || event.time <= current);
        if (passed || wrapped || event.time == current)
            event.callback(event.value, this, current);
    }
    m_PreviousEventTime = current;
}

void Object::SampleAnimation()
{
    if (!m_Playing || m_KeyFrames->empty())
        return;
    double clock = m_AnimationClock.GetTime();
    // Skipping an unchanged clock also keeps FireEvents from running again at the same time, where
    // the equality test would repeat events.
    if (std::fabs(double(m_LastClockReading) - clock) <= kClockEpsilon)
        return;
    m_LastClockReading = float(clock);

    // The fade is over: wind the clock back so the animation itself begins at its start.
    if (m_CrossFadeActive && clock > m_CrossFadeDuration) {
        // Example: fade 0.5 s, clock 0.6 s; the clock is set to 0.1 s.
        m_AnimationClock.SetTime(float(clock - m_CrossFadeDuration));
        m_CrossFadeActive = false;
        m_CrossFadeDuration = 0;
        D3DXMatrixIdentity(&m_CrossFadeStart);
        clock = m_AnimationClock.GetTime();
        m_LastClockReading = float(clock);
    }

    float offset = 0;
    if (!m_CrossFadeActive) {
        // A negative clock wraps upward: −0.3 with a duration of 2 gives 1.7.
        offset = float(std::fmod(clock, double(m_Duration)));
        if (offset < 0)
            offset += m_Duration;
        // A loop count of −1 loops forever. Example: clock 4.1, duration 2, count 2 gives
        // floor(2.05) = 2, so playback stops and holds the start or the end pose.
        if (m_LoopCount != -1 && std::floor(clock / m_Duration) >= m_LoopCount) {
            m_Playing = false;
            offset = m_ResetAtEnd ? 0.0f : m_Duration;
        }
    }
    const float current = m_StartTime + offset;
    FireEvents(current);

    const KeyFrames& keys = *m_KeyFrames;
    const KeyTimes& times = *m_KeyTimes;
    const int lastKey = int(std::min(keys.size(), times.size())) - 1;
    // Past the end, with fewer than two usable keys, or with no frame table, the last key is held.
    if (current >= AnimationEndSeconds() || lastKey < 1 || m_FrameTable.empty()) {
        m_Local = keys.back();
        return;
    }
    const double lastFrame = double(m_FrameTable.size() - 1);
    // The frame index is the time divided by the frame duration, for example 0.5 s / 33.333 ms =
    // 15, clamped to the table.
    const double frame =
        m_FrameDurationMs > 0 ? std::clamp(double(current) * 1000.0 / m_FrameDurationMs, 0.0, lastFrame) : 0.0;
    // The table gives the key at or before the frame, capped so that key + 1 stays valid.
    const int key = std::min(m_FrameTable[size_t(frame)], lastKey);
    if (key == lastKey) {
        m_Local = keys[key];
    } else if (!m_CrossFadeActive) {
        const float interval = times[key + 1] - times[key];
        // Example: keys at 0.4 s and 0.6 s with current 0.5 s give a weight of 0.5.
        const float weight = interval > 0 ? (current - times[key]) / interval : 1.0f;
        m_Local = MatrixLerp(keys[key], keys[key + 1], weight);
    } else {
        // During a fade, the pose blends from the captured pose toward the next key by the
        // fraction of the fade already elapsed.
        const double fade = std::clamp(clock / m_CrossFadeDuration, 0.0, 1.0);
        m_Local = MatrixLerp(m_CrossFadeStart, keys[key + 1], float(fade));
    }
    // A callback runs on every sampling whose key equals its index, so it can fire several times
    // within one key interval.
    for (const CFrameCallback& callback : m_FrameCallbacks)
        if (callback.keyIndex == key)
            callback.callback();
}
