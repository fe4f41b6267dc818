#include "Engine/Scene/Object.h"

#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/FastSqrt.h"
#include "Engine/Utils/JsonMetadata.h"
#include "Engine/Utils/Log.h"

#include <algorithm>

namespace {

// Scene files are exported at 30 frames per second.
constexpr float kFilePeriod = 1.0f / 30.0f;

// Names of camera-plane billboards begin with this.
constexpr char kCameraPlaneBillboardPrefix[] = "bb3";

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

} // namespace

Object::Object(const std::string& name)
    : m_Local(Identity()),
      m_World(Identity()),
      m_CrossFadeStart(Identity()),
      m_AnimationClock(1.0f, 0.0, GetGlobalTimer()),
      m_Name(name),
      m_KeyFrames(std::make_shared<KeyFrames>()),
      m_KeyTimes(std::make_shared<KeyTimes>())
{
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_FramePeriod = kFilePeriod;
    m_ParentName = properties.parentname();
    m_BillboardAboutZ = true;
    if (m_Name.compare(0, 3, kCameraPlaneBillboardPrefix) == 0) {
        m_Billboard = true;
        m_BillboardInCameraPlane = true;
    }
    m_AnimationStartMs = properties.animtimestart();
    m_AnimationEndMs = properties.animtimeend();
    ReadKeyFrames(properties);
    if (properties.has_metadata())
        ParseMetadata(properties.metadata());
}

Object::Object(const Object& source, const std::string& name) : Object(source)
{
    FinishCopy(name);
}

void Object::FinishCopy(const std::string& name)
{
    m_Name = name;
    m_Children.clear();
    m_HasChildren = false;
    m_Modifiers.clear();
    if (m_Parent)
        m_Parent->AttachChild(this);
}

Object::~Object() = default;

Object& Object::operator=(const Object& source) = default;

// Without matrix frames the object stays where the identity puts it and has no key frames.
void Object::ReadKeyFrames(const ScenePack::ObjectProperties& properties)
{
    m_FrameTable.assign(1, 0);
    const int count = properties.matrixframe_size();
    if (count == 0)
        return;
    D3DXMATRIX first;
    int badMatrices = MatrixFromMessage(properties.matrixframe(0).matrix(), first) ? 0 : 1;
    m_KeyFrames->assign(1, first);
    m_KeyTimes->assign(1, 0.0f);
    m_Local = first;
    if (count > 1 && !ResampleKeyTimes(properties, badMatrices)) {
        m_KeyFrames->resize(1);
        m_KeyTimes->resize(1);
        m_FrameTable.assign(1, 0);
        m_FrameDurationMs = 0;
    }
    if (badMatrices)
        LogPrint("Object \"%s\": %d key matrices do not hold 16 values\n", m_Name.c_str(), badMatrices);
}

// The key times (ms) become whole frames of the smallest gap between keys, a gap of 32 to 34
// ms counting as one frame at 30 frames per second. Every frame names the key at or before
// it, and every key's time becomes its frame position times the frame duration. Times that
// do not increase, or more frames than an animation can sensibly have, leave the object
// unanimated.
bool Object::ResampleKeyTimes(const ScenePack::ObjectProperties& properties, int& badMatrices)
{
    constexpr int kThirtyPerSecondGap = 33;
    constexpr float kThirtyPerSecondStep = 33.333332f;
    constexpr float kMaxFrames = 1 << 22;

    const int count = properties.matrixframe_size();
    auto gap = [&](int i) {
        return int64_t(properties.matrixframe(i).time()) - int64_t(properties.matrixframe(i - 1).time());
    };
    int64_t minGap = gap(1);
    for (int i = 2; i < count; ++i)
        minGap = std::min(minGap, gap(i));
    if (minGap <= 0) {
        LogPrint("Object \"%s\": key times do not increase; the object keeps its first key frame\n", m_Name.c_str());
        return false;
    }
    const float step = std::abs(minGap - kThirtyPerSecondGap) <= 1 ? kThirtyPerSecondStep : float(minGap);
    float frames = 1;
    for (int i = 1; i < count; ++i)
        frames = std::trunc(frames + std::round(float(gap(i)) / step));
    if (frames > kMaxFrames) {
        LogPrint("Object \"%s\": key times span %.0f frames; the object keeps its first key frame\n", m_Name.c_str(),
                 frames);
        return false;
    }
    m_FrameTable.assign(size_t(frames), 0);
    if (minGap == kThirtyPerSecondGap)
        m_FrameDurationMs = step;
    else
        m_FrameDurationMs = frames < 2 ? 0 : float(uint32_t(m_AnimationEndMs)) / (frames - 1);

    m_KeyFrames->resize(count);
    m_KeyTimes->resize(count);
    size_t position = 1;
    float time = m_FrameDurationMs;
    auto write = [&](int32_t key) {
        if (position < m_FrameTable.size())
            m_FrameTable[position] = key;
        ++position;
        time += m_FrameDurationMs;
    };
    for (int i = 1; i < count; ++i) {
        const int frameSteps = int(std::round(float(gap(i)) / step));
        for (int k = 1; k < frameSteps; ++k)
            write(i - 1);
        if (!MatrixFromMessage(properties.matrixframe(i).matrix(), (*m_KeyFrames)[i]))
            ++badMatrices;
        (*m_KeyTimes)[i] = float(int(std::round(time))) * 0.001f;
        write(i);
    }
    return true;
}

void Object::ParseMetadata(const std::string& text)
{
    std::string problem;
    m_Metadata = ParseMetadataJson(text, problem);
    if (!problem.empty())
        LogPrint("Object \"%s\": metadata %s, ignored\n", m_Name.c_str(), problem.c_str());
}

// ---- Hierarchy ----

void Object::AttachChild(Object* child)
{
    if (Object* previous = child->m_Parent) {
        auto& siblings = previous->m_Children;
        auto found = std::find(siblings.begin(), siblings.end(), child);
        if (found != siblings.end()) {
            siblings.erase(found);
            previous->m_HasChildren = !siblings.empty();
        }
    }
    m_HasChildren = true;
    child->m_Parent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

void Object::DetachChild(Object* child)
{
    auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found == m_Children.end())
        return;
    m_Children.erase(found);
    m_HasChildren = !m_Children.empty();
}

Object* Object::GetChild(int index) const
{
    return index >= 0 && index < int(m_Children.size()) ? m_Children[index] : nullptr;
}

// Without recursion, as the update: an object's children are visited together, then the
// descendants of each child in turn.
void Object::ForEachDescendant(const std::function<void(Object*)>& f) const
{
    ForEachDescendantPruned([&f](Object* descendant) {
        f(descendant);
        return true;
    });
}

// The stack holds the visited objects whose children are still due, the next one on top: each
// object's kept children go on in reverse, so the first is taken first.
void Object::ForEachDescendantPruned(const std::function<bool(Object*)>& f) const
{
    std::vector<const Object*> due = {this};
    while (!due.empty()) {
        const Object* parent = due.back();
        due.pop_back();
        const size_t firstKept = due.size();
        for (Object* child : parent->m_Children)
            if (f(child))
                due.push_back(child);
        std::reverse(due.begin() + std::ptrdiff_t(firstKept), due.end());
    }
}

void Object::LogHierarchy(const std::string& indent) const
{
    LogPrint("%s%s\n", indent.c_str(), m_Name.c_str());
    for (Object* child : m_Children)
        child->LogHierarchy(indent + "\t");
}

// ---- Per-frame update ----

void Object::Update(const D3DXMATRIX& parentWorld)
{
    if (m_UpdatesSuspended)
        return;
    SampleAnimation();
    m_World = m_Local * parentWorld;
    ApplyBillboard();
}

// Depth first, each object's subtree before its next sibling, on a stack of our own: a scene
// may nest tens of thousands of objects. Indexes instead of iterators: a modifier or a child
// may attach or add while the lists run.
void Object::UpdateHierarchy()
{
    ApplyOwnFrameSteps();
    std::vector<std::pair<Object*, size_t>> pending = {{this, 0}};
    while (!pending.empty()) {
        Object* parent = pending.back().first;
        const size_t next = pending.back().second++;
        if (!parent->m_HasChildren || next >= parent->m_Children.size()) {
            pending.pop_back();
            continue;
        }
        Object* child = parent->m_Children[next];
        child->AdvanceFrameAnimation();
        child->Update(parent->m_World);
        child->ApplyOwnFrameSteps();
        pending.push_back({child, 0});
    }
}

void Object::ApplyOwnFrameSteps()
{
    if (m_DebugDraw)
        DrawDebug();
    for (size_t i = 0; i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    if (!m_PendingModifiers.empty()) {
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
}

void Object::SetLocalPosition(float x, float y, float z)
{
    m_Local._41 = x;
    m_Local._42 = y;
    m_Local._43 = z;
    m_UpdatesSuspended = false;
}

void Object::ResumeUpdates()
{
    ResumeOwnUpdates();
    ForEachDescendant([](Object* descendant) { descendant->ResumeOwnUpdates(); });
}

// ---- Modifiers ----

void Object::RemoveModifier(ObjectModifier* modifier)
{
    auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

ObjectModifier* Object::FindModifier(const std::string& name, int index) const
{
    for (ObjectModifier* modifier : m_Modifiers)
        if (modifier->GetTypeName() == name && index-- == 0)
            return modifier;
    return nullptr;
}

// ---- Other ----

float Object::DistanceToWorldPosition(float x, float y, float z) const
{
    D3DXVECTOR3 offset(m_World._41 - x, m_World._42 - y, m_World._43 - z);
    return FastSqrt(D3DXVec3LengthSq(&offset));
}

float Object::DistanceToLocalPosition(float x, float y, float z) const
{
    D3DXVECTOR3 offset(m_Local._41 - x, m_Local._42 - y, m_Local._43 - z);
    return FastSqrt(D3DXVec3LengthSq(&offset));
}
