// The 3-D half of the static sounds: parameters in DirectSound's axes, the object a sound
// follows, and the per-frame step with the distance gain and the virtual stop.

#include "Engine/Sound/SoundObject.h"

#include "SoundObjectList.h"

#include "Engine/Sound/Volume.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Scene axes (z up) to DirectSound's (y up), and back: the same exchange.
D3DVECTOR Exchanged(const D3DVECTOR& v) { return {v.x, v.z, v.y}; }

D3DVECTOR ToVector(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

float Distance(const D3DVECTOR& a, const D3DVECTOR& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

HRESULT SoundObject::SendParameters(bool logged)
{
    // Deferred settings wait for the listener's CommitDeferredSettings; otherwise they take effect
    // at once.
    HRESULT hr = m_Buffer3D->SetAllParameters(&m_Parameters, m_Deferred ? DS3D_DEFERRED : DS3D_IMMEDIATE);
    return logged ? LoggedFailure(hr, "SetObjectProperties error: SetAllParameters") : hr;
}

// With a gain curve the curve attenuates, so DirectSound is handed distances it never reaches.
void SoundObject::ApplyDistances(float minimumDistance, float maximumDistance)
{
    // The minimum is raised to at least kMinimumDistance; the maximum is kept as given.
    m_MinimumDistance = std::max(minimumDistance, kMinimumDistance);
    m_MaximumDistance = maximumDistance;
    m_Parameters.flMinDistance = m_DistanceGain ? kGainCurveDistance : m_MinimumDistance;
    m_Parameters.flMaxDistance = m_DistanceGain ? kGainCurveDistance : m_MaximumDistance;
}

HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minimumDistance,
                                         float maximumDistance)
{
    // Cached even without a 3-D interface, which then returns E_FAIL.
    m_ScenePosition = position;
    m_Parameters.vPosition = Exchanged(position);
    m_Parameters.vVelocity = Exchanged(velocity);
    ApplyDistances(minimumDistance, maximumDistance);
    if (!m_Buffer3D)
        return E_FAIL;
    return SendParameters(true);
}

HRESULT SoundObject::SetDistances(float minimumDistance, float maximumDistance)
{
    if (!m_Buffer3D)
        return E_FAIL;
    // The buffer's own position and velocity are read back so SetAllParameters does not send older
    // cached values.
    m_Buffer3D->GetPosition(&m_Parameters.vPosition);
    m_Buffer3D->GetVelocity(&m_Parameters.vVelocity);
    ApplyDistances(minimumDistance, maximumDistance);
    return SendParameters(true);
}

HRESULT SoundObject::SetDistancesFrom(const DS3DBUFFER& parameters)
{
    if (!m_Buffer3D)
        return E_FAIL;
    // Only the distances of parameters are used, and a failure is not logged.
    ApplyDistances(parameters.flMinDistance, parameters.flMaxDistance);
    return SendParameters(false);
}

HRESULT SoundObject::GetParameters(DS3DBUFFER& parameters)
{
    if (!m_Buffer3D)
        return E_FAIL;
    parameters.dwSize = sizeof parameters;
    HRESULT hr = m_Buffer3D->GetAllParameters(&parameters);
    // With a gain curve, the buffer holds kGainCurveDistance, so the caller's distances are
    // reported instead; a copy sent back through SetDistancesFrom then keeps them.
    if (m_DistanceGain) {
        parameters.flMinDistance = m_MinimumDistance;
        parameters.flMaxDistance = m_MaximumDistance;
    }
    return hr;
}

void SoundObject::SendPosition()
{
    m_Parameters.vPosition = Exchanged(m_ScenePosition);
    if (m_Buffer3D)
        m_Buffer3D->SetPosition(m_Parameters.vPosition.x, m_Parameters.vPosition.y, m_Parameters.vPosition.z,
                                DS3D_IMMEDIATE);
}

void SoundObject::SetPosition(const D3DVECTOR& position)
{
    m_ScenePosition = position;
    SendPosition();
}

D3DVECTOR SoundObject::GetPosition()
{
    D3DVECTOR position = {};
    if (m_Buffer3D)
        m_Buffer3D->GetPosition(&position);
    // Read in DirectSound axes and exchanged back; gives a zero vector without a 3-D interface.
    return Exchanged(position);
}

void SoundObject::SetVelocity(const D3DVECTOR& velocity)
{
    m_Parameters.vVelocity = Exchanged(velocity);
    if (m_Buffer3D)
        m_Buffer3D->SetVelocity(m_Parameters.vVelocity.x, m_Parameters.vVelocity.y, m_Parameters.vVelocity.z,
                                DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetVelocity()
{
    D3DVECTOR velocity = {};
    if (m_Buffer3D)
        m_Buffer3D->GetVelocity(&velocity);
    return Exchanged(velocity);
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
    m_Parameters.dwInsideConeAngle = inside;
    m_Parameters.dwOutsideConeAngle = outside;
    if (m_Buffer3D)
        m_Buffer3D->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

void SoundObject::Attach(const IWorldPosition* object)
{
    // A null object is ignored and does not detach the sound.
    if (!object)
        return;
    m_AttachedObject = object;
    // The sound takes the object's position at once; this also runs the repeat and gain step.
    Update();
}

void SoundObject::UpdatePosition()
{
    if (m_AttachedObject)
        m_ScenePosition = ToVector(m_AttachedObject->GetWorldPosition());
    SendPosition();
}

void SoundObject::Update()
{
    if (m_AttachedObject) {
        m_ScenePosition = ToVector(m_AttachedObject->GetWorldPosition());
        SendPosition();
    }
    // PlayTimes(3) sets 3. When a play ends, the count becomes 2 and PlayTimes(2) starts the next,
    // then 1, then 0 sets m_Playing false: three plays in all. A looping sound stays playing and
    // keeps its count.
    if (m_RepeatCount != 0 && !IsPlaying()) {
        if (--m_RepeatCount != 0)
            PlayTimes(m_RepeatCount);
        else
            m_Playing = false;
    }
    // Runs after the position refresh, so the gain uses this frame's distance.
    if (m_DistanceGain)
        ApplyGain();
}

void SoundObject::ApplyGain()
{
    // Measured between scene positions: the sound's, and the listener's as SetListenerParameters
    // last recorded it.
    m_Gain = m_DistanceGain->Gain(Distance(m_ScenePosition, GetListenerScenePosition()), m_MinimumDistance,
                                  m_MaximumDistance);
    if (m_Gain > kAudibleGain) {
        if (m_VirtuallyStopped)
            ResumeVirtually();
    } else if (!m_VirtuallyStopped && m_Buffer && (QueryStatus() & DSBSTATUS_PLAYING)) {
        m_VirtuallyStopped = true;
        m_StopPosition = GetPositionSeconds();
        m_StopTime = SoundObjects().clock();
        m_Buffer->Stop();
    }
    // Runs every frame so the volume follows the gain. It also gives the real level to a sound
    // ResumeVirtually just started at silence.
    SetVolume(m_Volume);
}

// Resumes where the sound would be had it played on. A one-shot that would have ended by now
// stays stopped and rewound, as a one-shot that plays to its end is left, so that its next
// play is heard whole.
void SoundObject::ResumeVirtually()
{
    m_VirtuallyStopped = false;
    // A 4 s loop stopped at 1.5 s and resumed 5000 ms later gives 6.5, which wraps to 2.5. A 2.5 s
    // one-shot stopped at 1.5 s and back after 1200 ms has passed its end and stays stopped.
    float elapsed = float(SoundObjects().clock() - m_StopTime) * 0.001f;
    float position = m_StopPosition + elapsed;
    if (m_Looping) {
        position = std::fmod(position, m_Duration);
    } else if (elapsed > m_Duration - m_StopPosition) {
        m_Playing = false;
        if (m_Buffer)
            m_Buffer->SetCurrentPosition(0);
        return;
    }
    SetPositionSeconds(position);
    if (m_Buffer) {
        m_Buffer->SetVolume(kSilenceDecibels);
        m_Buffer->Play(0, 0, m_Looping ? DSBPLAY_LOOPING : 0);
    }
}

void SoundObject::SetPositionScaleAll(float scale)
{
    SoundObjects().positionScale = scale;
    // Each sound resends its position, first rereading an attached object's.
    for (SoundObject* sound : SoundObjects().sounds)
        sound->UpdatePosition();
}

float SoundObject::GetPositionScale() { return SoundObjects().positionScale; }

SoundObject* SoundObject::FindByObject(const IWorldPosition* object)
{
    // Returns the first sound attached to object; null matches none.
    for (SoundObject* sound : SoundObjects().sounds)
        if (object && sound->m_AttachedObject == object)
            return sound;
    return nullptr;
}
