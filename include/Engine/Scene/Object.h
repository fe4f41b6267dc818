#pragma once
// Object: the node of the scene tree that geometry objects, lights and cameras derive from.
//
// Index:
//   ObjectModifier   per-frame changes attached to an object
//   Object           ---- Construction ---- ---- Hierarchy ---- ---- Per-frame update ----
//                    ---- Modifiers ---- ---- Key-frame animation ---- ---- Other ----
//
// An object never owns its children or its modifiers, and never detaches itself from its
// parent: whoever registered it (the scene) deletes it. Copies share their key-frame data
// until DetachKeyFrames gives them their own.

#include "Engine/ScenePack/Scene.pb.h"
#include "Engine/Utils/Timer.h"
#include "Engine/Utils/WorldPosition.h"

#include <d3dx9math.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class IDebugOverlay;
class Object;

// Changes an object (its matrices, or its meshes' vertices) once per frame, after the
// object's own update and before its children's. Modifiers never own their objects, and
// their owner destroys them as their concrete type.
class ObjectModifier {
public:
    virtual void Apply(Object* object) = 0;
    virtual std::string GetTypeName() const { return "Undefined"; }

protected:
    ~ObjectModifier() = default;
};

// What Object::GetType answers; Scene lookups also take kObjectTypeAny.
enum EObjectType {
    kObjectTypeGeometry = 0,
    kObjectTypeLight = 1,
    kObjectTypeCamera = 2,
    kObjectTypePlain = 3,
    kObjectTypeAny = 3,
};

class alignas(16) Object : public IWorldPosition {
public:
    using EventCallback = std::function<void(int32_t value, Object* object, float time)>;
    using FrameCallback = void (*)();

    struct CKeyFrame {
        float time; // seconds
        D3DXMATRIX matrix;
    };

    // ---- Construction ----

    // A plain object with identity matrices, stopped, with no key frames.
    explicit Object(const std::string& name);
    // An object of the scene file: name, parent name, billboard kind from the name, key
    // frames resampled into the frame table, metadata parsed. Damaged input is logged and
    // the object goes on without the damaged part.
    explicit Object(const ScenePack::ObjectProperties& properties);
    // A copy under a new name, without children or modifiers, attached to the source's parent.
    Object(const Object& source, const std::string& name);
    virtual ~Object();
    // Copies every field, the parent pointer, children and modifiers included; the key-frame
    // data becomes shared.
    Object& operator=(const Object& source);

    virtual int GetType() const { return kObjectTypePlain; }
    virtual bool IsGeometry() const { return false; }
    virtual bool QueryFirstMaterialFlag() const { return false; }
    virtual bool IsVisible() const { return true; }
    // Whether occluders may hide the object's meshes (geometry objects decide).
    virtual bool IsOcclusionTested() const { return false; }

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    // ---- Hierarchy ----

    // Moves child under this object, at the end of the children.
    void AttachChild(Object* child);
    // Removes the first occurrence; the child keeps its parent pointer and parent name.
    void DetachChild(Object* child);
    Object* GetChild(int index) const;
    int GetChildCount() const { return int(m_Children.size()); }
    Object* GetParent() const { return m_Parent; }
    const std::string& GetParentName() const { return m_ParentName; }
    // Calls f for every child in order, then does the same below each child.
    void ForEachDescendant(const std::function<void(Object*)>& f) const;
    // The same walk, going below only the objects for which f answers true.
    void ForEachDescendantPruned(const std::function<bool(Object*)>& f) const;
    // One log line per object, "<indent><name>", children indented by one more tab.
    void LogHierarchy(const std::string& indent) const;

    // ---- Per-frame update ----

    // Samples the animation and computes the world matrix from the parent's, then turns a
    // billboard toward the published scene camera. Does nothing while updates are suspended.
    virtual void Update(const D3DXMATRIX& parentWorld);
    // Debug drawing, the modifiers, then every child's frame animation, update and hierarchy.
    // The object's own world matrix must be current.
    void UpdateHierarchy();
    virtual void AdvanceFrameAnimation() {}

    D3DXMATRIX& GetLocalMatrix() { return m_Local; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_Local; }
    D3DXMATRIX& GetWorldMatrix() { return m_World; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_World; }
    D3DXVECTOR3 GetWorldPosition() const override { return D3DXVECTOR3(m_World._41, m_World._42, m_World._43); }
    virtual D3DXVECTOR3 GetLocalPosition() const { return D3DXVECTOR3(m_Local._41, m_Local._42, m_Local._43); }
    // Writes the local translation and resumes this object (not its descendants).
    void SetLocalPosition(float x, float y, float z);

    void SetUpdatesSuspended(bool suspended) { m_UpdatesSuspended = suspended; }
    bool AreUpdatesSuspended() const { return m_UpdatesSuspended; }
    // Resumes this object and every descendant, each in its own way (a geometry object also
    // leaves the static-object octree), walking the subtree without recursion.
    void ResumeUpdates();

    void SetBillboard(bool billboard) { m_Billboard = billboard; }
    bool IsBillboard() const { return m_Billboard; }
    void ClearBillboardAboutZ() { m_BillboardAboutZ = false; }
    bool IsBillboardAboutZ() const { return m_BillboardAboutZ; }
    bool IsBillboardInCameraPlane() const { return m_BillboardInCameraPlane; }

    // ---- Modifiers ----

    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    // Safe while modifiers are being applied: the modifier joins after this frame's.
    void AddModifierDeferred(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return int(m_Modifiers.size()); }
    // The modifier of that type name after skipping index earlier ones; null when none.
    ObjectModifier* FindModifier(const std::string& name, int index) const;

    // ---- Key-frame animation ----

    // Plays the key times [start, end] ms (end before start: from start through the last
    // key and on for end ms) at a speed, loopCount times (−1 endlessly), the clock starting
    // at offsetMs. Recursive plays reach the children that follow their parent, and their
    // followers. Objects with fewer than two key frames, or start = end, do not start.
    void PlayAnimation(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount, bool recursive,
                       bool resetAtEnd);
    // The same, blending from the current local matrix over fadeSeconds first.
    void PlayAnimationFaded(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount,
                            bool recursive, bool resetAtEnd, float fadeSeconds);
    // Stops; with reset, shows the first key frame and resumes a suspended object.
    void StopAnimation(bool recursive, bool reset);
    // This object and every descendant.
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return float(m_AnimationClock.GetSpeed()); }
    // This object or any descendant.
    bool IsAnimationPlaying() const;
    bool HasAnimation() const { return m_KeyFrames->size() >= 2; }
    int GetKeyFrameCount() const { return int(m_KeyFrames->size()); }
    // The first key frame, or (0, identity) without key frames.
    CKeyFrame GetFirstKeyFrame() const;
    void AddKeyFrame(uint32_t timeMs, const D3DXMATRIX& matrix);
    void ClearKeyFrames();
    // Puts the key frames in reverse order, each time t becoming (last time − t).
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_Reversed; }
    // Gives this object its own copy of key frames shared with copies of it.
    void DetachKeyFrames();
    // While playing, the animation time in ms; otherwise 0.
    float GetAnimationTime();
    // Position in the played range, 0 to 1.
    float GetAnimationProgress();
    void SetFollowParent(bool follow, bool recursive);
    // Calls callback(value, this, time) whenever the animation time passes eventTime
    // (seconds). An empty callback is refused with a log line.
    void AddAnimationEvent(float eventTime, EventCallback callback, int32_t value);
    void ClearAnimationEvents() { m_Events.clear(); }
    // Calls callback each time a sampling lands in the interval that starts at key keyIndex.
    void AddFrameCallback(int32_t keyIndex, FrameCallback callback);
    // Writes the animation's current pose into the local matrix; Update calls it.
    void SampleAnimation();

    int32_t GetAnimationStartMs() const { return m_AnimationStartMs; }
    int32_t GetAnimationEndMs() const { return m_AnimationEndMs; }
    float GetFrameDuration() const { return m_FrameDurationMs; }
    const std::vector<int32_t>& GetFrameTable() const { return m_FrameTable; }
    const std::vector<float>& GetKeyTimes() const { return *m_KeyTimes; }
    const D3DXMATRIX& GetKeyFrame(int index) const { return (*m_KeyFrames)[index]; }

    // ---- Other ----

    float GetFramePeriod() const { return m_FramePeriod; }
    float DistanceToWorldPosition(float x, float y, float z) const;
    float DistanceToLocalPosition(float x, float y, float z) const;
    virtual bool SetDebugDraw(bool draw)
    {
        m_DebugDraw = draw;
        return true;
    }
    virtual bool GetDebugDraw() const { return m_DebugDraw; }
    // Axes, name label and key-frame path through the installed debug overlay.
    void DrawDebug();

protected:
    // This object's own part of ResumeUpdates.
    virtual void ResumeOwnUpdates() { m_UpdatesSuspended = false; }
    // Copies every field (used by the copy constructors of derived objects).
    Object(const Object& source) = default;
    // Turns a copy into a new object: the new name, no children or modifiers, attached to
    // the parent it copied.
    void FinishCopy(const std::string& name);

private:
    struct CEvent {
        float time;
        EventCallback callback;
        int32_t value;
    };
    struct CFrameCallback {
        int32_t keyIndex;
        FrameCallback callback;
    };
    using KeyFrames = std::vector<D3DXMATRIX>;
    using KeyTimes = std::vector<float>;

    void ReadKeyFrames(const ScenePack::ObjectProperties& properties);
    bool ResampleKeyTimes(const ScenePack::ObjectProperties& properties, int& badMatrices);
    void ParseMetadata(const std::string& text);
    void Play(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount, bool recursive,
              bool resetAtEnd, float fadeSeconds);
    void StartPlaying(float offsetMs, uint32_t startMs, uint32_t endMs, float speed, int loopCount, bool resetAtEnd,
                      float fadeSeconds);
    void FireEvents(float current);
    float AnimationEndSeconds() const { return float(uint32_t(m_AnimationEndMs)) * 0.001f; }
    void ApplyBillboard();
    void TurnInCameraPlane(const Camera& camera);
    void TurnAboutZ(const Camera& camera);
    void TurnToFace(Camera& camera);
    void DrawDebugLabel(IDebugOverlay& overlay, const D3DXVECTOR3& position) const;
    // This object's part of the hierarchy update: debug drawing, then the modifiers.
    void ApplyOwnFrameSteps();

    alignas(16) D3DXMATRIX m_Local;
    alignas(16) D3DXMATRIX m_World;
    alignas(16) D3DXMATRIX m_CrossFadeStart;

    // Playing state of the key-frame animation.
    bool m_Playing = false;
    int32_t m_LoopCount = 0;
    float m_Duration = 0;   // seconds of one run
    float m_StartTime = 0;  // key time a run begins at, seconds
    bool m_ResetAtEnd = false;
    float m_LastClockReading = 0;
    CLocalTimer m_AnimationClock;
    bool m_FollowParent = true;
    bool m_CrossFadeActive = false;
    float m_CrossFadeDuration = 0;

    std::vector<Object*> m_Children;
    bool m_UpdatesSuspended = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_Parent = nullptr;
    std::string m_ParentName;

    // Key-frame data: times in seconds, the frame table maps a resampled frame number to the
    // key at or before it, so one division finds the key interval of any time.
    int32_t m_AnimationStartMs = 0;
    int32_t m_AnimationEndMs = 0;
    std::shared_ptr<KeyFrames> m_KeyFrames;
    std::shared_ptr<KeyTimes> m_KeyTimes;
    float m_FrameDurationMs = 0;
    std::vector<int32_t> m_FrameTable;
    std::vector<CFrameCallback> m_FrameCallbacks;

    bool m_HasChildren = false;
    bool m_Billboard = false;
    bool m_BillboardAboutZ = false;
    bool m_BillboardInCameraPlane = false;
    float m_FramePeriod = 0;
    float m_PreviousEventTime = 0;
    std::vector<CEvent> m_Events;
    bool m_Reversed = false;
    bool m_DebugDraw = false;
    nlohmann::json m_Metadata;
};
