// Mesh-frame animation of a geometry object: the clock that finds the key interval of a time,
// playing, the per-frame blend of two frames into the parts, and the events on the way.
#include "Engine/Scene/GeomObject.h"

#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>

// ---- Clock ----

MeshFrameClock::MeshFrameClock() : m_Timer(1.0f, 0.0, GetGlobalTimer()) {}

void MeshFrameClock::Play(float start, float end, float time, float speed, int32_t loops, bool rewindAtEnd)
{
    if (m_KeyTimes.size() < 2 || start == end)
        return;
    m_Loops = loops;
    m_Start = start;
    m_Length = end - start;
    m_Timer.SetSpeed(speed);
    m_RewindAtEnd = rewindAtEnd;
    m_Playing = true;
    m_Timer.SetTime(time);
}

void MeshFrameClock::Sample(uint32_t& index, float& fraction, float& time)
{
    index = 0;
    if (!m_Playing)
        return;
    const float clock = float(m_Timer.GetTime());
    float local = std::fmod(clock, m_Length);
    if (m_Loops != -1 && std::floor(clock / m_Length) >= float(m_Loops)) {
        m_Playing = false;
        local = m_RewindAtEnd ? 0 : m_Length;
    }
    time = local + m_Start;
    Locate(time, index, fraction);
}

// A first guess from the keys' mean spacing, then a walk to the interval holding the time.
// Key times that do not rise (equal first and last, or an equal pair on the way) would divide
// by zero: such a scene samples interval 0 at fraction 0 instead.
void MeshFrameClock::Locate(float time, uint32_t& index, float& fraction) const
{
    index = 0;
    fraction = 0;
    const int count = int(m_KeyTimes.size());
    if (count < 2)
        return;
    const std::vector<float>& k = m_KeyTimes;
    const float span = k[size_t(count - 1)] - k[0];
    if (!(span > 0))
        return;
    const float guess = (time - k[0]) * float(count - 1) / span;
    if (!(guess > -1 && guess < float(count)))
        return;
    int i = int(guess);
    if (i == count - 1) {
        index = uint32_t(count - 2);
        fraction = 1.0f;
        return;
    }
    const int step = time >= k[size_t(i)] ? 1 : -1;
    const int stop = step > 0 ? count - 1 : -1;
    if (step < 0)
        --i;
    for (; i != stop; i += step) {
        const float from = k[size_t(i)], to = k[size_t(i + 1)];
        if (from <= time && time <= to) {
            index = uint32_t(i);
            fraction = to > from ? (time - from) / (to - from) : 0.0f;
            return;
        }
    }
}

// ---- Playing ----

void GeomObject::PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed, int32_t loops,
                                   bool rewindAtEnd)
{
    if (m_MeshClock.GetKeyCount() < 2 || startMs >= endMs)
        return;
    m_MeshClock.Play(float(startMs) * 0.001f, float(endMs) * 0.001f, float(timeMs) * 0.001f, speed, loops,
                     rewindAtEnd);
    if (AreUpdatesSuspended())
        ResumeUpdates();
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->SetBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::AdvanceFrameAnimation()
{
    if (AreUpdatesSuspended() || !m_MeshClock.IsPlaying())
        return;
    uint32_t index = 0;
    float fraction = 0, time = 0;
    m_MeshClock.Sample(index, fraction, time);
    FireMeshAnimationEvents(time);
    m_LastEventTime = time;
    BlendMeshFrames(index, fraction);
}

// An event fires when the time passed it since the last step, also across the wrap from the
// range's end back to its start.
void GeomObject::FireMeshAnimationEvents(float time)
{
    const float start = m_MeshClock.GetStart(), end = start + m_MeshClock.GetLength();
    const float previous = m_LastEventTime;
    for (const CMeshAnimationEvent& event : m_Events) {
        const float e = event.time;
        if (e < start || e > end)
            continue;
        const bool passed = (previous < time && previous < e && e <= time) ||
                            (time < previous && (e > previous || e <= time)) || e == time;
        if (passed)
            event.callback(event.value, this, time);
    }
}

// Frames with fewer parts than the object blend only the parts they have.
void GeomObject::BlendMeshFrames(uint32_t index, float fraction)
{
    if (size_t(index) + 1 >= m_MeshFrames.size())
        return;
    const MeshFrameEntry& from = m_MeshFrames[index];
    const MeshFrameEntry& to = m_MeshFrames[index + 1];
    const size_t count = std::min({from.meshes.size(), to.meshes.size(), m_Meshes.size()});
    for (size_t i = 0; i < count; ++i)
        m_Meshes[i]->BlendFrames(*from.meshes[i].Get(), *to.meshes[i].Get(), fraction);
}

void GeomObject::AddMeshAnimationEvent(float time, MeshAnimationCallback callback, int32_t value)
{
    if (!callback) {
        LogPrint("Object \"%s\": mesh animation event at %f s without callback refused\n", GetName().c_str(), time);
        return;
    }
    m_Events.push_back({time, std::move(callback), value});
}

// ---- Frames and times ----

float GeomObject::GetMeshAnimationProgress()
{
    uint32_t index = 0;
    float fraction = 0, time = 0;
    m_MeshClock.Sample(index, fraction, time);
    const float length = m_MeshClock.GetLength();
    return length > 0 ? std::clamp(time / length, 0.0f, 1.0f) : 0.0f;
}

uint32_t GeomObject::GetFirstMeshFrameTime() const
{
    return m_MeshFrames.empty() ? 0 : uint32_t(int32_t(m_MeshFrames.front().time * 1000.0f));
}

uint32_t GeomObject::GetLastMeshFrameTime() const
{
    return m_MeshFrames.empty() ? 0 : uint32_t(int32_t(m_MeshFrames.back().time * 1000.0f));
}

uint32_t GeomObject::GetCurrentMeshFrameTime()
{
    uint32_t index = 0;
    float fraction = 0, time = 0;
    m_MeshClock.Sample(index, fraction, time);
    return index < m_MeshClock.GetKeyCount() ? uint32_t(int32_t(m_MeshClock.GetKeyTime(index))) : 0;
}

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<CComHolder<SoftwareMesh>>& meshes)
{
    m_MeshFrames.push_back({float(timeMs) * 0.001f, meshes});
}
