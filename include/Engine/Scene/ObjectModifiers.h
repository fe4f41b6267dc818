#pragma once
// The object modifiers: per-frame changes that the hierarchy update applies to an object after
// its own animation and before its children.
//
// Index:
//   CRotationModifierZ                  a constant spin about the object's Z axis
//   CNoiseCoord                         a three-axis noise source over time (and space)
//   CNoiseRotation, CNoiseTranslation   the noise source as a turn or an offset of the object
//   MaxNoiseModifier                    smooth vertex noise with distance weights and a fade
//   VertexJitterModifier                vertices bouncing between random amplitudes
//   Helpers                             NoiseDisplacePoint, ApplyNoiseScale, RandomFloat, Sign
//
// Ownership: the owner of a modifier (the application) creates, configures and destroys it
// and attaches it to objects; an object only points at its modifiers. The vertex-level
// modifiers are bound to the meshes of the first object they are applied to and write into
// those meshes' vertex buffers (their CPU copies; the pools upload them), so one instance
// serves one object. Nothing here holds a device resource. Main thread only.

#include "Engine/Scene/Object.h"
#include "Engine/Utils/Timer.h"

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

// Writes the object's world matrix; a frozen (update-suspended) object becomes dynamic again,
// since its world matrix now changes every frame.
void SetWorldMatrixAndResume(Object* object, const D3DXMATRIX& matrix);

// rand() / 32767 × (b − a) + a.
float RandomFloat(float a, float b);
// −1 below 0, else +1 (also for 0).
inline float Sign(float x) { return x < 0 ? -1.0f : 1.0f; }

class CRotationModifierZ : public ObjectModifier {
public:
    // Speed 0 and a random start angle in [0, 2π].
    CRotationModifierZ();

    // Radians per second.
    void SetSpeed(float speed) { m_Speed = speed; }
    // Local matrix = the local matrix seen at the first application × RotationZ(angle); the
    // angle advances by the frame delta × speed and stays in [0, 2π) (AdvanceAngle).
    void Apply(Object* object) override;

private:
    CLocalTimer m_SpinTimer;
    bool m_Captured = false;
    float m_Speed = 0;
    float m_Angle;
    D3DXMATRIX m_Base;
};

// A noise vector: per enabled axis an improved-Perlin sample whose time runs on that axis's
// clock (its speed is the axis frequency), taken at a point in space; signed and scaled by a
// strength, or mapped onto a range; multiplied by a factor that can fade.
class CNoiseCoord {
public:
    CNoiseCoord();

    void SetFrequency(float frequency) { SetFrequency(frequency, frequency, frequency); }
    void SetFrequency(float x, float y, float z);
    void SetFrequency(const D3DXVECTOR3& frequency) { SetFrequency(frequency.x, frequency.y, frequency.z); }
    D3DXVECTOR3 GetFrequency();
    void SetScale(float scale) { m_Scale = D3DXVECTOR3(scale, scale, scale); }
    void SetScale(const D3DXVECTOR3& scale) { m_Scale = scale; }
    D3DXVECTOR3 GetScale() const { return m_Scale; }
    // Taken at the first evaluation only.
    void SetPhase(float phase) { m_PhaseSeed = D3DXVECTOR3(phase, phase, phase); }
    void SetPhase(float x, float y, float z) { m_PhaseSeed = D3DXVECTOR3(x, y, z); }
    void SetPhase(const D3DXVECTOR3& phase) { m_PhaseSeed = phase; }
    // Signed output scaled by the strength. An axis whose strength is not negligible becomes
    // enabled and stays so; the one-value form decides for all three axes at once.
    void SetStrength(float strength);
    void SetStrength(float x, float y, float z) { SetStrength(D3DXVECTOR3(x, y, z)); }
    void SetStrength(const D3DXVECTOR3& strength);
    D3DXVECTOR3 GetStrength() const { return m_Strength; }
    // Output in [0, 1] mapped onto [at0, at1] per axis.
    void SetRange(const D3DXVECTOR3& at1, const D3DXVECTOR3& at0);
    void GetRange(D3DXVECTOR3& at0, D3DXVECTOR3& at1) const
    {
        at0 = m_RangeAt0;
        at1 = m_Strength;
    }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }
    // Moves the factor linearly to target over duration seconds (at once for a duration
    // below the float epsilon).
    void SetFade(float target, float duration);
    float GetFactor() const { return m_Factor; }

    // The current noise vector. The vector is shared by every noise source and overwritten by
    // the next call: use it before evaluating another source.
    const float* GetValue();

private:
    CLocalTimer m_AxisTimers[3];
    D3DXVECTOR3 m_Phase;
    D3DXVECTOR3 m_Position = {0, 0, 0};
    D3DXVECTOR3 m_Scale = {0, 0, 0};
    D3DXVECTOR3 m_PhaseSeed = {0, 0, 0};
    D3DXVECTOR3 m_Strength = {0, 0, 0}; // or the range's value at noise 1
    D3DXVECTOR3 m_RangeAt0 = {0, 0, 0};
    bool m_Signed = true;
    bool m_RangeMode = false;
    bool m_AxisEnabled[3] = {false, false, false};
    float m_Factor = 1.0f;
    bool m_Fading = false;
    CLocalTimer m_FadeTimer;
    float m_FadeStart = 0;
    float m_FadeEnd = 0;
};

// Turns the object in its own frame by the noise angles (X, Y, Z), sampled at its position.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetTypeName() const override { return "NoiseRotation"; }
};

// Moves the object by the noise vector in its parent's (world) space.
class CNoiseTranslation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetTypeName() const override { return "NoiseTranslation"; }
};

// World = Scaling(noise value) × world.
void ApplyNoiseScale(CNoiseCoord& noise, Object* object);

// The vertex displacement of MaxNoiseModifier for one point.
struct CNoiseDisplaceParameters {
    float timeScale;
    float spatialScale;
    float strength[3];
};
D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& point, float time, const CNoiseDisplaceParameters& parameters);

// Smooth noise over the vertices of a geometry object's meshes. With weights the mesh's
// centre stays and its outermost vertices move fully; with a distance fade the noise fades out
// between near and far from the scene camera.
class MaxNoiseModifier : public ObjectModifier {
public:
    MaxNoiseModifier();

    void SetParameters(float spatialScale, float phaseSpeed, float timeOffset, const D3DXVECTOR3& strength,
                       bool useWeights);
    void SetScale(float scale) { m_SpatialScale = scale; }
    void SetPhaseSpeed(float speed) { m_PhaseSpeed = speed; }
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    void SetTimeOffset(float offset);
    void SetUseWeights(bool use);
    // Added to the noise position once per applied frame.
    void SetDrift(const D3DXVECTOR3& velocity, float factor);
    void SetDistanceFade(bool enabled, float nearDistance, float farDistance);

    void Apply(Object* object) override;

private:
    struct CVertexRecord {
        D3DXVECTOR3 position;
        float distance;
        float weight;
    };

    void Prepare(Object* object);

    float m_SpatialScale = 1.0f;
    float m_PhaseSpeed = 1.0f;
    float m_TimeOffset = 0;
    D3DXVECTOR3 m_Strength = {0, 0, 0};
    std::vector<std::vector<CVertexRecord>> m_Records;
    std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;
    bool m_Prepared = false;
    bool m_UseWeights = false;
    float m_Phase = 0;
    CLocalTimer m_Timer;
    bool m_DistanceFade = false;
    float m_FadeNear = 0;
    float m_FadeFar = 100.0f;
    float m_LastTime = 0;
    D3DXVECTOR3 m_NoiseOffset = {0, 0, 0};
    D3DXVECTOR3 m_DriftVelocity = {0, 0, 0};
    float m_DriftFactor = 0;
};

// Every vertex of a geometry object's meshes travels toward a random amplitude on each enabled
// axis and back past its rest position to another, at a random speed; vertices far from the
// object's origin move more.
class VertexJitterModifier : public ObjectModifier {
public:
    // Amplitudes in units, speeds in units per millisecond (the same for all three axes).
    void SetParameters(float amplitudeX, float amplitudeY, float amplitudeZ, float speedMin, float speedMax);

    void Apply(Object* object) override;

private:
    struct CVertexRecord {
        D3DXVECTOR3 position;
        float weight;
        float distance;
    };
    struct CVertexState {
        float amplitude[3] = {0, 0, 0};
        uint32_t lastTime[3] = {0, 0, 0};
        float speed[3] = {1, 1, 1};
    };
    struct CMeshData {
        std::vector<CVertexRecord> records;
        std::vector<CVertexState> states;
    };

    void Prepare(Object* object);
    void MoveAxis(const CVertexRecord& record, CVertexState& state, int axis, uint32_t now, float& coordinate) const;

    bool m_AxisEnabled[3] = {false, false, false};
    float m_AmplitudeMin[3] = {0, 0, 0};
    float m_AmplitudeMax[3] = {0, 0, 0};
    float m_SpeedMin[3] = {0, 0, 0};
    float m_SpeedMax[3] = {0, 0, 0};
    std::vector<CMeshData> m_Meshes;
    bool m_Prepared = false;
};
