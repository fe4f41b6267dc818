/*
 * Applies per-frame changes to scene objects: a steady spin about Z on the local matrix,
 * noise-driven rotation, translation and scaling of the world matrix, and two vertex modifiers
 * that rewrite mesh positions in the vertex buffer's CPU copy. CNoiseCoord builds a three-axis
 * noise value from per-axis timers, a sampling position, a strength or range, and a fade factor.
 * The noise transforms read that value and multiply it into the world matrix. MaxNoiseModifier and
 * VertexJitterModifier prepare on their first Apply, capturing per-vertex records through
 * CVertexPositions, and each later Apply writes new positions from those records. Every timer here
 * is driven by the global timer.
 */
#include "Engine/Scene/ObjectModifiers.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/FastSqrt.h"
#include "Engine/Utils/Geometry.h"
#include "Engine/Utils/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Used as the smallest angle, fade duration and clock step that count as nonzero.
constexpr float kFloatEpsilon = 1.1920929e-7f;
// A strength or range at or below this size does not enable its axis. Enabling is one-way: the
// setters never switch an axis off.
constexpr float kEnableThreshold = 1e-6f;
// The phase of a noise source that was never evaluated: the smallest normal float.
constexpr float kPhaseUnset = 1.1754944e-38f;
constexpr uint32_t kDynamicUsage = D3DUSAGE_DYNAMIC;

// The vertices of one mesh part as the vertex buffer's CPU copy holds them.
class CVertexPositions {
public:
    // The count stays 0 when there is no buffer or the stride is too small to hold a position.
    // Otherwise the count is clamped to what the buffer holds: 100 vertices at stride 32 in a
    // 2400-byte buffer give 75.
    explicit CVertexPositions(Mesh& mesh) : m_Buffer(mesh.GetManagedVertexBuffer().get()), m_Stride(mesh.GetStride())
    {
        if (m_Buffer && m_Stride >= int32_t(sizeof(D3DXVECTOR3)))
            m_Count = std::min<uint32_t>(mesh.GetVertexCount(), m_Buffer->GetSize() / uint32_t(m_Stride));
    }

    uint32_t GetCount() const { return m_Count; }
    // Reads the first 12 bytes of the vertex at its stride offset, so the position must lead each
    // vertex.
    D3DXVECTOR3 Read(uint32_t vertex) const
    {
        D3DXVECTOR3 position;
        std::memcpy(&position, m_Buffer->GetData(false) + size_t(vertex) * m_Stride, sizeof(position));
        return position;
    }
    // Marks the buffer and its pool buffer for upload before the next draw.
    uint8_t* OpenForWriting() { return m_Count ? m_Buffer->GetData(true) : nullptr; }
    // The pointer comes from OpenForWriting. That pointer is null only when the count is 0, and in
    // that case the callers' loops never reach this call.
    void Write(uint8_t* data, uint32_t vertex, const D3DXVECTOR3& position) const
    {
        std::memcpy(data + size_t(vertex) * m_Stride, &position, sizeof(position));
    }

private:
    CVertexManagedBuffer* m_Buffer;
    int32_t m_Stride;
    uint32_t m_Count = 0;
};

// Returns null both for a null object and for an object that is not geometry.
GeomObject* AsGeometry(Object* object)
{
    return object && object->GetType() == kObjectTypeGeometry ? static_cast<GeomObject*>(object) : nullptr;
}

// An angle within epsilon of zero gives the identity without calling the rotation function.
D3DXMATRIX AxisRotation(float angle, D3DXMATRIX* (*rotate)(D3DXMATRIX*, FLOAT))
{
    D3DXMATRIX m;
    if (std::fabs(angle) > kFloatEpsilon)
        rotate(&m, angle);
    else
        D3DXMatrixIdentity(&m);
    return m;
}

} // namespace

void SetWorldMatrixAndResume(Object* object, const D3DXMATRIX& matrix)
{
    object->GetWorldMatrix() = matrix;
    if (object->AreUpdatesSuspended())
        object->ResumeUpdates();
}

// Maps a rand() result in 0..32767 linearly onto a..b. For example, 16383 with a=0 and b=2 gives
// about 1.0.
float RandomFloat(float a, float b)
{
    return float(std::rand()) / 32767.0f * (b - a) + a;
}

// ---- CRotationModifierZ ----

CRotationModifierZ::CRotationModifierZ()
    : m_SpinTimer(1.0f, 0.0, GetGlobalTimer()), m_Angle(float(std::rand()) / 32767.0f * 6.2831855f)
{
    // Stays the identity until the first Apply captures the object's local matrix.
    D3DXMatrixIdentity(&m_Base);
}

// The world matrix of this frame was computed from the previous local matrix: the new turn
// reaches the world matrix at the object's next update.
void CRotationModifierZ::Apply(Object* object)
{
    // The base is captured once, so every frame's rotation is built on the original local matrix
    // instead of piling onto the previous result.
    if (!m_Captured) {
        m_Base = object->GetLocalMatrix();
        m_Captured = true;
    }
    // The angle advances by the timer's delta times the speed, so a paused timer holds the angle.
    m_Angle = AdvanceAngle(m_Angle, float(m_SpinTimer.GetDelta()) * m_Speed);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, m_Angle);
    // With D3DX row vectors the Z turn is applied after the base matrix, so it turns about the
    // parent's Z axis.
    object->GetLocalMatrix() = m_Base * rotation;
    if (object->AreUpdatesSuspended())
        object->ResumeUpdates();
}

// ---- CNoiseCoord ----

CNoiseCoord::CNoiseCoord()
    : m_AxisTimers{{1.0f, 0.0, GetGlobalTimer()}, {1.0f, 0.0, GetGlobalTimer()}, {1.0f, 0.0, GetGlobalTimer()}},
      m_Phase(kPhaseUnset, kPhaseUnset, kPhaseUnset),
      m_FadeTimer(1.0f, 0.0, GetGlobalTimer())
{
}

// Each axis's frequency is the speed of its own timer, so that axis's time, and with it its noise,
// moves faster or slower.
void CNoiseCoord::SetFrequency(float x, float y, float z)
{
    m_AxisTimers[0].SetSpeed(x);
    m_AxisTimers[1].SetSpeed(y);
    m_AxisTimers[2].SetSpeed(z);
}

D3DXVECTOR3 CNoiseCoord::GetFrequency()
{
    return D3DXVECTOR3(float(m_AxisTimers[0].GetSpeed()), float(m_AxisTimers[1].GetSpeed()),
                       float(m_AxisTimers[2].GetSpeed()));
}

// Signed mode scales the raw noise directly, and the same strength applies to all three axes.
void CNoiseCoord::SetStrength(float strength)
{
    m_Strength = D3DXVECTOR3(strength, strength, strength);
    m_Signed = true;
    m_RangeMode = false;
    if (std::fabs(strength) > kEnableThreshold)
        m_AxisEnabled[0] = m_AxisEnabled[1] = m_AxisEnabled[2] = true;
}

void CNoiseCoord::SetStrength(const D3DXVECTOR3& strength)
{
    m_Strength = strength;
    m_Signed = true;
    m_RangeMode = false;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(strength[axis]) > kEnableThreshold)
            m_AxisEnabled[axis] = true;
}

// Range mode maps the noise to 0..1 and interpolates from at0 to at1. For example, with at0=2 and
// at1=6, raw noise 0 becomes 0.5 and the result is 4.
void CNoiseCoord::SetRange(const D3DXVECTOR3& at1, const D3DXVECTOR3& at0)
{
    m_Strength = at1;
    m_RangeAt0 = at0;
    m_Signed = false;
    m_RangeMode = true;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(at1[axis]) > kEnableThreshold || std::fabs(at0[axis]) > kEnableThreshold)
            m_AxisEnabled[axis] = true;
}

// A duration under epsilon jumps to the target at once. Otherwise GetValue interpolates from the
// current factor, with the timer running at 1/duration so it reaches 1 after the duration: 2
// seconds gives a speed of 0.5.
void CNoiseCoord::SetFade(float target, float duration)
{
    if (duration < kFloatEpsilon) {
        m_Factor = target;
        return;
    }
    m_FadeStart = m_Factor;
    m_FadeEnd = target;
    m_Fading = true;
    m_FadeTimer.SetTime(0);
    m_FadeTimer.SetSpeed(1.0f / duration);
}

// Returns a pointer into a static shared by every CNoiseCoord. The next call on any instance
// overwrites it, so callers read the three values before calling again.
const float* CNoiseCoord::GetValue()
{
    static D3DXVECTOR3 s_Value;
    // The first evaluation replaces the unset phase with the seed, so the seed takes effect even
    // if it is set after construction.
    if (m_Phase.x == kPhaseUnset)
        m_Phase = m_PhaseSeed;
    const float tX = float(m_AxisTimers[0].GetTime()), tY = float(m_AxisTimers[1].GetTime()),
                tZ = float(m_AxisTimers[2].GetTime());
    const D3DXVECTOR3 s(m_Position.x * m_Scale.x, m_Position.y * m_Scale.y, m_Position.z * m_Scale.z);
    D3DXVECTOR3 value(0, 0, 0);
    // Each axis samples the other two scaled position coordinates plus its own timer's time, which
    // keeps the three axes decorrelated.
    if (m_AxisEnabled[0])
        value.x = ImprovedNoise3(s.y, s.z, tX + m_Phase.x);
    if (m_AxisEnabled[1])
        value.y = ImprovedNoise3(s.x, tY + m_Phase.y, s.z);
    if (m_AxisEnabled[2])
        value.z = ImprovedNoise3(tZ + m_Phase.z, s.x, s.y);
    for (int axis = 0; axis < 3; ++axis) {
        // Unsigned mode shifts the noise by 1 and halves it, so -1..1 becomes 0..1.
        if (!m_Signed)
            value[axis] = (value[axis] + 1) * 0.5f;
        if (!m_AxisEnabled[axis])
            continue;
        if (m_RangeMode)
            value[axis] = m_RangeAt0[axis] + (m_Strength[axis] - m_RangeAt0[axis]) * value[axis];
        else
            value[axis] *= m_Strength[axis];
    }
    // When the fade timer passes 1, fading stops and the factor is pinned to the end value instead
    // of overshooting.
    if (m_Fading) {
        const float u = float(m_FadeTimer.GetTime());
        if (u < 1) {
            m_Factor = m_FadeStart + (m_FadeEnd - m_FadeStart) * u;
        } else {
            m_Fading = false;
            m_Factor = m_FadeEnd;
        }
    }
    s_Value = value * m_Factor;
    return s_Value;
}

// ---- Noise rotation, translation and scaling ----

void CNoiseRotation::Apply(Object* object)
{
    // The noise is sampled at the object's world translation, so objects in different places get
    // different motion.
    SetPosition(MatrixTranslation(object->GetWorldMatrix()));
    const float* n = GetValue();
    const D3DXMATRIX rx = AxisRotation(n[0], D3DXMatrixRotationX);
    const D3DXMATRIX ry = AxisRotation(n[1], D3DXMatrixRotationY);
    const D3DXMATRIX rz = AxisRotation(n[2], D3DXMatrixRotationZ);
    // The rotations multiply in front of the world matrix, so they act in the object's own space,
    // applied Y first, then X, then Z.
    SetWorldMatrixAndResume(object, ry * rx * rz * object->GetWorldMatrix());
}

void CNoiseTranslation::Apply(Object* object)
{
    const float* n = GetValue();
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, n[0], n[1], n[2]);
    // The offset multiplies after the world matrix, so the object moves along world axes.
    SetWorldMatrixAndResume(object, object->GetWorldMatrix() * offset);
}

void ApplyNoiseScale(CNoiseCoord& noise, Object* object)
{
    const float* n = noise.GetValue();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, n[0], n[1], n[2]);
    // The scaling multiplies in front of the world matrix, so it acts along the object's own axes.
    SetWorldMatrixAndResume(object, scaling * object->GetWorldMatrix());
}

// Each component uses the other two scaled coordinates and the scaled time. With timeScale 2 at
// time 3, t is 6 for all three lookups.
D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& point, float time, const CNoiseDisplaceParameters& parameters)
{
    const float t = time * parameters.timeScale;
    const D3DXVECTOR3 s = point * parameters.spatialScale;
    return point + D3DXVECTOR3(ImprovedNoise3(s.y, s.z, t) * parameters.strength[0],
                               ImprovedNoise3(s.x, s.z, t) * parameters.strength[1],
                               ImprovedNoise3(s.x, s.y, t) * parameters.strength[2]);
}

// ---- MaxNoiseModifier ----

MaxNoiseModifier::MaxNoiseModifier() : m_Timer(1.0f, 0.0, GetGlobalTimer()) {}

void MaxNoiseModifier::SetParameters(float spatialScale, float phaseSpeed, float timeOffset,
                                     const D3DXVECTOR3& strength, bool useWeights)
{
    // Only a change of time offset or weighting marks the modifier for preparation again. Spatial
    // scale, phase speed and strength take effect at the next Apply without it.
    if (timeOffset != m_TimeOffset || useWeights != m_UseWeights)
        m_Prepared = false;
    m_SpatialScale = spatialScale;
    m_PhaseSpeed = phaseSpeed;
    m_TimeOffset = timeOffset;
    m_Strength = strength;
    m_UseWeights = useWeights;
}

void MaxNoiseModifier::SetTimeOffset(float offset)
{
    m_TimeOffset = offset;
    m_Prepared = false;
}

void MaxNoiseModifier::SetUseWeights(bool use)
{
    m_UseWeights = use;
    m_Prepared = false;
}

// The drift is added to the noise offset once per Apply that gets past the clock check, so it
// accumulates per frame, not per second.
void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& velocity, float factor)
{
    m_DriftVelocity = velocity;
    m_DriftFactor = factor;
}

void MaxNoiseModifier::SetDistanceFade(bool enabled, float nearDistance, float farDistance)
{
    m_DistanceFade = enabled;
    m_FadeNear = nearDistance;
    m_FadeFar = farDistance;
}

// The rest positions are captured once for the modifier's life; a later preparation only
// rebuilds the records (weights) from them.
void MaxNoiseModifier::Prepare(Object* object)
{
    GeomObject* geometry = static_cast<GeomObject*>(object);
    m_Prepared = true;
    m_Records.clear();
    // Starting at the number of meshes already captured means only new meshes are read. Meshes
    // captured earlier keep their first positions, not the displaced ones now in the buffer.
    for (unsigned i = unsigned(m_RestPositions.size()); i < geometry->GetMeshCount(); ++i) {
        Mesh& mesh = *geometry->GetMesh(i);
        // Adds the dynamic usage flag to each newly captured mesh's buffer.
        mesh.SetBufferUsage(mesh.GetBufferUsage() | kDynamicUsage);
        const CVertexPositions vertices(mesh);
        std::vector<D3DXVECTOR3> rest(vertices.GetCount());
        for (uint32_t v = 0; v < vertices.GetCount(); ++v)
            rest[v] = vertices.Read(v);
        m_RestPositions.push_back(std::move(rest));
    }
    for (const std::vector<D3DXVECTOR3>& rest : m_RestPositions) {
        std::vector<CVertexRecord> records;
        float largest = 0;
        for (const D3DXVECTOR3& position : rest) {
            // Without weighting every distance is 0, and the weight stays 1.
            const float distance = m_UseWeights ? D3DXVec3Length(&position) : 0.0f;
            largest = std::max(largest, distance);
            records.push_back({position, distance, 1.0f});
        }
        // A mesh whose vertices all lie at its origin has no outer vertex to scale by: it stays.
        if (m_UseWeights)
            for (CVertexRecord& record : records) {
                // The weight is the squared ratio to the farthest vertex: with the farthest vertex
                // at 4, a vertex at 2 gets 0.25.
                const float ratio = largest > 0 ? record.distance / largest : 0.0f;
                record.weight = ratio * ratio;
            }
        m_Records.push_back(std::move(records));
    }
}

void MaxNoiseModifier::Apply(Object* object)
{
    GeomObject* geometry = AsGeometry(object);
    if (!geometry)
        return;
    if (!m_Prepared)
        Prepare(object);
    const float now = float(m_Timer.GetTime());
    // An unchanged clock skips the whole update, including phase, drift and writes.
    if (std::fabs(m_LastTime - now) < kFloatEpsilon)
        return; // a paused clock: the vertices keep this frame's shape
    // The phase grows by the timer's delta times the phase speed, so changing the speed does not
    // make the shape jump.
    m_Phase += float(m_Timer.GetDelta()) * m_PhaseSpeed;
    m_LastTime = now;

    float fade = 1;
    if (m_DistanceFade) {
        // With distance fading on and no scene camera, nothing is written this frame.
        if (!g_pSceneCamera)
            return;
        const D3DXVECTOR3 offset =
            MatrixTranslation(object->GetWorldMatrix()) - MatrixTranslation(g_pSceneCamera->GetWorldMatrix());
        const float distance = D3DXVec3Length(&offset);
        // Example: near 10, far 30, distance 25 gives a fade of 0.25. At or beyond far, Apply
        // returns without writing, so the vertices keep whatever was last written.
        if (distance > m_FadeNear) {
            if (distance >= m_FadeFar)
                return;
            fade = (m_FadeFar - distance) / (m_FadeFar - m_FadeNear);
        }
    }
    // The drift is added only after the fade checks, so frames that return early do not drift the
    // noise.
    m_NoiseOffset += m_DriftVelocity * m_DriftFactor;

    const float t = m_TimeOffset + m_Phase;
    // Both counts bound the loop, so meshes added after preparation are left alone until the
    // modifier is prepared again.
    for (unsigned i = 0; i < geometry->GetMeshCount() && i < m_Records.size(); ++i) {
        CVertexPositions vertices(*geometry->GetMesh(i));
        uint8_t* data = vertices.OpenForWriting();
        const std::vector<CVertexRecord>& records = m_Records[i];
        for (uint32_t v = 0; v < vertices.GetCount() && v < records.size(); ++v) {
            const CVertexRecord& record = records[v];
            // Noise is sampled at the scaled rest position plus the drift offset, and the
            // displacement is added to that rest position, so the result never builds on earlier
            // frames.
            const D3DXVECTOR3 s = record.position * m_SpatialScale + m_NoiseOffset;
            const D3DXVECTOR3 d(ImprovedNoise3(s.y, s.z, t) * m_Strength.x, ImprovedNoise3(s.x, s.z, t) * m_Strength.y,
                                ImprovedNoise3(s.x, s.y, t) * m_Strength.z);
            // With weighting on, vertices near the mesh origin move little and the farthest vertex
            // moves fully. The distance fade scales every vertex.
            const float scale = (m_UseWeights ? record.weight : 1.0f) * fade;
            vertices.Write(data, v, record.position + d * scale);
        }
    }
}

// ---- VertexJitterModifier ----

void VertexJitterModifier::SetParameters(float amplitudeX, float amplitudeY, float amplitudeZ, float speedMin,
                                         float speedMax)
{
    // The minimum amplitude is reset to 0, and an axis is enabled only when its amplitude is
    // positive. All three axes get the same speed bounds.
    const float amplitudes[3] = {amplitudeX, amplitudeY, amplitudeZ};
    for (int axis = 0; axis < 3; ++axis) {
        m_AmplitudeMin[axis] = 0;
        m_AmplitudeMax[axis] = amplitudes[axis];
        m_AxisEnabled[axis] = amplitudes[axis] > 0;
        m_SpeedMin[axis] = speedMin;
        m_SpeedMax[axis] = speedMax;
    }
}

void VertexJitterModifier::Prepare(Object* object)
{
    GeomObject* geometry = static_cast<GeomObject*>(object);
    m_Prepared = true;
    // Vertex offsets are measured from the object's local position.
    const D3DXVECTOR3 origin = object->GetLocalPosition();
    for (unsigned i = 0; i < geometry->GetMeshCount(); ++i) {
        const CVertexPositions vertices(*geometry->GetMesh(i));
        CMeshData data;
        float largest = 0;
        for (uint32_t v = 0; v < vertices.GetCount(); ++v) {
            const D3DXVECTOR3 position = vertices.Read(v);
            const D3DXVECTOR3 offset = position - origin;
            const float distance = FastSqrt(D3DXVec3LengthSq(&offset));
            largest = std::max(largest, distance);
            data.records.push_back({position, 0.0f, distance});
        }
        // All vertices at the origin: nothing to scale by, nothing moves.
        for (CVertexRecord& record : data.records)
            record.weight = largest > 0 ? record.distance / largest : 0.0f;
        // One state per vertex, value-initialised before any swing is chosen.
        data.states.resize(data.records.size());
        m_Meshes.push_back(std::move(data));
    }
}

// Moves one coordinate toward rest plus amplitude at the state's speed per millisecond. When the
// remaining distance no longer has the amplitude's sign, it snaps to the target and picks a new
// random amplitude of opposite direction and a new speed, both scaled by the weight. For example,
// with rest 1, amplitude +0.5 and speed 0.001, 100 ms adds 0.1; after reaching 1.5, a new
// amplitude such as -0.3 aims at 0.7.
void VertexJitterModifier::MoveAxis(const CVertexRecord& record, CVertexState& state, int axis, uint32_t now,
                                    float& coordinate) const
{
    float& amplitude = state.amplitude[axis];
    // A clock set back counts as no time passed; the unsigned difference would throw the
    // vertex billions of units away.
    const uint32_t elapsed = now >= state.lastTime[axis] ? now - state.lastTime[axis] : 0;
    coordinate += float(elapsed) * Sign(amplitude) * state.speed[axis];
    state.lastTime[axis] = now;
    const float target = record.position[axis] + amplitude;
    if (Sign(target - coordinate) == Sign(amplitude))
        return;
    coordinate = target;
    const float direction = amplitude < 0 ? 1.0f : -1.0f;
    // The new amplitude is measured from the rest position, so the swings stay centred on it and
    // do not drift.
    amplitude = (RandomFloat(0, 1) * (m_AmplitudeMax[axis] - m_AmplitudeMin[axis]) + m_AmplitudeMin[axis]) *
                direction * record.weight;
    state.speed[axis] = (RandomFloat(0, 1) * (m_SpeedMax[axis] - m_SpeedMin[axis]) + m_SpeedMin[axis]) * record.weight;
}

void VertexJitterModifier::Apply(Object* object)
{
    GeomObject* geometry = AsGeometry(object);
    if (!geometry)
        return;
    if (!m_Prepared)
        Prepare(object);
    // One clock is shared by every jitter modifier and starts at the first Apply. Its time is
    // turned into whole milliseconds, with negative times clamped to 0.
    static CLocalTimer s_Clock(1.0f, 0.0, GetGlobalTimer());
    const uint32_t now = uint32_t(std::max(0.0, s_Clock.GetTime() * 1000.0));
    for (unsigned i = 0; i < geometry->GetMeshCount() && i < m_Meshes.size(); ++i) {
        CVertexPositions vertices(*geometry->GetMesh(i));
        CMeshData& mesh = m_Meshes[i];
        uint8_t* data = vertices.OpenForWriting();
        for (uint32_t v = 0; v < vertices.GetCount() && v < mesh.records.size(); ++v) {
            // Starts from the position already in the buffer, so each call continues the motion
            // from the last written frame.
            D3DXVECTOR3 position = vertices.Read(v);
            for (int axis = 0; axis < 3; ++axis)
                if (m_AxisEnabled[axis])
                    MoveAxis(mesh.records[v], mesh.states[v], axis, now, position[axis]);
            vertices.Write(data, v, position);
        }
    }
}
