/*
 * Culls static scene geometry with an octree or quadtree of world-space bounding boxes.
 * COctreeManager::Build collects geometry objects that have meshes, are not billboards, have no
 * bones and are not excluded. It suspends their updates, stores their bounds once and builds the
 * tree from those bounds. Each OctreeNode keeps every record whose box lies wholly inside its own
 * box, so a record is listed at every level down to the deepest node that contains it. Each Cull
 * clears all culled flags, then walks the tree against the current frustum planes and sets or
 * clears the flag per node. AddExcludedStaticObject must come before Build to have any effect.
 */
#include "Engine/Scene/Octree.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cfloat>

namespace {

const D3DXCOLOR kWhite(1, 1, 1, 1);
const D3DXCOLOR kRed(1, 0, 0, 1);
// Six frustum planes times eight box corners: the total when every corner is in front of every
// plane.
constexpr int kAllCornersInside = 6 * 8;

// True only when the record's box lies wholly inside the outer box, with touching faces allowed. A
// record that straddles a split stays only in the parent.
bool Contains(const D3DXVECTOR3& outerMin, const D3DXVECTOR3& outerMax, const StaticObjectRecord& record)
{
    for (int axis = 0; axis < 3; ++axis)
        if (outerMax[axis] < record.maximum[axis] || record.minimum[axis] < outerMin[axis])
            return false;
    return true;
}

} // namespace

// Bit 0, 1 or 2 of a corner index picks the maximum on x, y or z. Each corner is joined to every
// corner whose index has one more bit set, which draws all 12 edges once: corner 0 links to 1, 2
// and 4.
void DrawBox(const D3DXCOLOR& colour, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    IDebugOverlay* overlay = GetDebugOverlay();
    if (!overlay)
        return;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                overlay->AddLine(corners[i], corners[i | bit], colour);
}

// ---- OctreeNode ----

// Child order: x lower half for even children; y upper half for children 0, 1 (and 4, 5);
// z upper half for children 0 to 3 of an octree.
void OctreeChildBox(const OctreeNode& node, int type, int child, D3DXVECTOR3& minimum, D3DXVECTOR3& maximum)
{
    const D3DXVECTOR3& low = node.GetMinimum();
    const D3DXVECTOR3& high = node.GetMaximum();
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    minimum = low;
    maximum = high;
    // Child 5 (binary 101) takes the upper x half, the upper y half because bit 1 is clear, and
    // the lower z half. A quadtree splits only x and y, so z keeps the full range.
    const bool upper[3] = {(child & 1) != 0, (child & 2) == 0, (child & 4) == 0};
    const int splitAxes = type == OctreeNode::kOctree ? 3 : 2;
    for (int axis = 0; axis < splitAxes; ++axis) {
        if (upper[axis])
            minimum[axis] = centre[axis];
        else
            maximum[axis] = centre[axis];
    }
}

// The root takes every record and grows its box to fit them; with no records its box stays
// inverted. A child takes only the parent's records that fit its box. Depth 0 makes a leaf, and an
// unknown type makes no children.
void OctreeNode::Build(const std::vector<StaticObjectRecord*>& records, int type, const OctreeNode* parent, int depth)
{
    if (parent) {
        for (StaticObjectRecord* record : parent->m_Objects)
            if (Contains(m_Minimum, m_Maximum, *record))
                m_Objects.push_back(record);
    } else {
        m_Objects = records;
        m_Maximum = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        m_Minimum = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        for (const StaticObjectRecord* record : records) {
            D3DXVec3Maximize(&m_Maximum, &m_Maximum, &record->maximum);
            D3DXVec3Minimize(&m_Minimum, &m_Minimum, &record->minimum);
        }
    }
    ComputeCorners();
    if (depth == 0)
        return;
    // Clearing first keeps a rebuilt node from holding old children next to the new ones.
    m_Children.clear();
    const int count = type == kOctree ? 8 : type == kQuadtree ? 4 : 0;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<OctreeNode>();
        OctreeChildBox(*this, type, i, child->m_Minimum, child->m_Maximum);
        child->Build(m_Objects, type, this, depth - 1);
        m_Children.push_back(std::move(child));
    }
}

void OctreeNode::ComputeCorners()
{
    const D3DXVECTOR3& a = m_Minimum;
    const D3DXVECTOR3& b = m_Maximum;
    for (int i = 0; i < 8; ++i)
        m_Corners[i] = D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
}

// A node is invisible when no corner is on the positive side of some plane. It is fully inside
// only when all 48 corner tests are positive, so a box crossing any plane is visible but not fully
// inside.
void OctreeNode::TestFrustum()
{
    m_Visible = true;
    m_FullyInside = false;
    int inFront = 0;
    for (const D3DXPLANE& plane : g_CurrentFrustumPlanes.planes) {
        int count = 0;
        for (const D3DXVECTOR3& corner : m_Corners)
            if (PlaneDistance(plane, corner) > 0)
                ++count;
        if (count == 0) {
            m_Visible = false;
            return;
        }
        inFront += count;
    }
    m_FullyInside = inFront == kAllCornersInside;
}

void OctreeNode::SetCulled(bool culled) const
{
    for (StaticObjectRecord* record : m_Objects)
        record->object->SetOctreeCulled(culled);
}

// An empty node stops the walk, since its children hold subsets of its records. A partly visible
// leaf changes nothing, so its records keep the unculled state the manager set before the walk.
void OctreeNode::Cull()
{
    if (m_Objects.empty())
        return;
    TestFrustum();
    if (m_FullyInside)
        SetCulled(false);
    else if (!m_Visible)
        SetCulled(true);
    else
        for (const std::unique_ptr<OctreeNode>& child : m_Children)
            child->Cull();
}

// Recurses into every child, because a record can be listed at several levels.
void OctreeNode::RemoveObject(GeomObject* object)
{
    const auto found = std::find_if(m_Objects.begin(), m_Objects.end(),
                                    [object](const StaticObjectRecord* record) { return record->object == object; });
    if (found != m_Objects.end())
        m_Objects.erase(found);
    for (const std::unique_ptr<OctreeNode>& child : m_Children)
        child->RemoveObject(object);
}

// Only leaves without records are drawn, in red.
void OctreeNode::DebugDraw() const
{
    if (m_Children.empty() && m_Objects.empty())
        DrawBox(kRed, m_Minimum, m_Maximum);
    for (const std::unique_ptr<OctreeNode>& child : m_Children)
        child->DebugDraw();
}

// ---- COctreeManager ----

COctreeManager::COctreeManager(Scene* scene) : m_Scene(scene), m_Root(std::make_unique<OctreeNode>()) {}

COctreeManager::~COctreeManager() = default;

// The pointers stay owned by m_StaticObjects and remain valid only while their records are kept
// there.
std::vector<StaticObjectRecord*> COctreeManager::RecordPointers() const
{
    std::vector<StaticObjectRecord*> records;
    for (const std::unique_ptr<StaticObjectRecord>& record : m_StaticObjects)
        records.push_back(record.get());
    return records;
}

// The bounds are computed here only, so Rebuild reuses them and a moved object keeps its old box
// until the next Build.
void COctreeManager::Build(int type, int depth)
{
    CollectStaticObjects();
    for (const std::unique_ptr<StaticObjectRecord>& record : m_StaticObjects)
        UpdateBounds(*record);
    Rebuild(type, depth);
}

void COctreeManager::Rebuild(int type, int depth)
{
    // Replacing the root drops the whole previous tree.
    m_Root = std::make_unique<OctreeNode>();
    m_Root->Build(RecordPointers(), type, nullptr, depth);
}

// Every geometry object gets the manager pointer, including the ones skipped as non-static.
void COctreeManager::CollectStaticObjects()
{
    std::vector<Object*> boneObjects;
    for (const auto& [name, object] : m_Scene->GetObjects()) {
        if (object->GetType() != kObjectTypeGeometry)
            continue;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        geometry->SetOctreeManager(this);
        if (geometry->GetMeshCount() == 0 || geometry->IsBillboard())
            continue;
        bool hasBones = false;
        for (unsigned i = 0; i < geometry->GetMeshCount(); ++i) {
            const Mesh& mesh = *geometry->GetMesh(i);
            for (uint32_t b = 0; b < mesh.GetBoneCount(); ++b) {
                hasBones = true;
                GeomObject* bone = m_Scene->FindGeomObject(mesh.GetBone(b).name);
                if (bone && std::find(boneObjects.begin(), boneObjects.end(), bone) == boneObjects.end())
                    boneObjects.push_back(bone);
            }
        }
        if (hasBones || std::find(m_Excluded.begin(), m_Excluded.end(), geometry) != m_Excluded.end())
            continue;
        // A static object's updates are suspended, which keeps its matrices, and so its stored
        // bounds, from changing.
        geometry->SetUpdatesSuspended(true);
        m_StaticObjects.push_back(std::make_unique<StaticObjectRecord>(
            StaticObjectRecord{geometry, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)}));
    }
    // Objects used as bones get their updates resumed after the loop, including any that were just
    // collected and suspended as static; they stay in the static list.
    for (Object* bone : boneObjects)
        bone->ResumeUpdates();
    Object* root = m_Scene->GetRoot();
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (!root->GetChild(i)->AreUpdatesSuspended())
            root->GetChild(i)->ResumeUpdates();
}

// An object without meshes gets a zero-size box at the origin.
void COctreeManager::UpdateBounds(StaticObjectRecord& record)
{
    if (record.object->GetMeshCount() == 0) {
        LogPrint("Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                 record.object->GetName().c_str());
        record.maximum = record.minimum = D3DXVECTOR3(0, 0, 0);
        return;
    }
    record.maximum = record.object->GetWorldMax(false);
    record.minimum = record.object->GetWorldMin(false);
}

void COctreeManager::Cull()
{
    if (m_StaticObjects.empty() || !m_Enabled)
        return;
    // Clearing every flag first means objects whose nodes the walk does not decide end up
    // unculled.
    ClearCulled();
    m_Root->Cull();
}

void COctreeManager::SetEnabled(bool enabled)
{
    // Turning culling off clears the flags, so no object is left hidden by a stale result.
    if (m_Enabled && !enabled)
        ClearCulled();
    m_Enabled = enabled;
}

void COctreeManager::ClearCulled()
{
    for (const std::unique_ptr<StaticObjectRecord>& record : m_StaticObjects)
        record->object->SetOctreeCulled(false);
}

int COctreeManager::CountCulled() const
{
    return int(std::count_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                             [](const std::unique_ptr<StaticObjectRecord>& r) { return r->object->IsOctreeCulled(); }));
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    const auto found =
        std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                     [object](const std::unique_ptr<StaticObjectRecord>& record) { return record->object == object; });
    if (found == m_StaticObjects.end())
        return;
    // The tree is searched before the record is erased, because the tree's nodes hold raw pointers
    // into the record that the erase destroys.
    m_Root->RemoveObject(object);
    m_StaticObjects.erase(found);
    // The object is unmarked, since no later Cull will touch it again.
    object->SetOctreeCulled(false);
}

void COctreeManager::RemoveStaticObjectOf(Object* object)
{
    if (object && object->GetType() == kObjectTypeGeometry)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // Only objects that exist at call time are excluded; an unknown name is logged and otherwise
    // ignored.
    if (GeomObject* object = m_Scene->FindGeomObject(name))
        m_Excluded.push_back(object);
    else
        LogPrint("Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n", name.c_str());
}

void COctreeManager::DebugDraw() const
{
    DrawStatistics();
    m_Root->DebugDraw();
    // Each static object's stored bounds are drawn in white, so boxes left behind by moved objects
    // are visible.
    for (const std::unique_ptr<StaticObjectRecord>& record : m_StaticObjects)
        DrawBox(kWhite, record->minimum, record->maximum);
}

void COctreeManager::DrawStatistics() const
{
    IDebugOverlay* overlay = GetDebugOverlay();
    if (!overlay)
        return;
    overlay->AddText(200, 100, FormatString("Total object count: %zu", m_StaticObjects.size()), kWhite, false);
    overlay->AddText(200, 120, FormatString("Cctree occluded count: %d", CountCulled()), kWhite, false);
}

void COctreeManager::LogStaticObjects() const
{
    LogPrint("==================================================\n");
    LogPrint("= Scene static objects (%d)\n", int(m_StaticObjects.size()));
    int number = 1;
    for (const std::unique_ptr<StaticObjectRecord>& record : m_StaticObjects)
        LogPrint("(% 4i) Static object: \"%s\"\n", number++, record->object->GetName().c_str());
    LogPrint("==================================================\n");
}
