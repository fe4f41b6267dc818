#pragma once
// The static-object octree: the geometry objects of a scene that do not move are collected
// once, their updates suspended, and sorted into a tree of boxes (an octree, or a quadtree
// split in x and y only); each frame the tree is tested against the applied camera's frustum
// and every static object is marked culled or not, so its parts draw nothing while culled.
//
// Ownership: each Scene owns one COctreeManager; the manager owns its static-object records
// and its node tree; nodes list records without owning them; the objects are the scene's.
// Nothing here holds a device resource. Main thread only.

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;

// A collected object and its world-space box.
struct StaticObjectRecord {
    GeomObject* object;
    D3DXVECTOR3 maximum;
    D3DXVECTOR3 minimum;
};

// The twelve edges of the box spanned by two corners, as lines of the debug overlay.
void DrawBox(const D3DXCOLOR& colour, const D3DXVECTOR3& a, const D3DXVECTOR3& b);

class OctreeNode {
public:
    enum EType { kOctree = 1, kQuadtree = 2 };

    OctreeNode() = default;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // The root (no parent) takes every record and the union of their boxes; a child takes
    // the records of its parent that lie wholly inside its own box. While depth is not 0 the
    // node gets 8 (octree) or 4 (quadtree) children, built one level shallower.
    void Build(const std::vector<StaticObjectRecord*>& records, int type, const OctreeNode* parent, int depth);
    // Marks the node's records from its frustum test: all shown when the node is wholly
    // inside, all culled when it is outside a plane, else the children decide.
    void Cull();
    // Visible unless every corner lies behind one plane; fully inside when all corners lie
    // strictly in front of all six.
    void TestFrustum();
    void RemoveObject(GeomObject* object);
    // Empty leaves in red, then the children.
    void DebugDraw() const;

    const D3DXVECTOR3& GetMaximum() const { return m_Maximum; }
    const D3DXVECTOR3& GetMinimum() const { return m_Minimum; }
    void SetMaximum(const D3DXVECTOR3& maximum) { m_Maximum = maximum; }
    void SetMinimum(const D3DXVECTOR3& minimum) { m_Minimum = minimum; }
    bool IsVisible() const { return m_Visible; }
    bool IsFullyInside() const { return m_FullyInside; }
    const std::vector<std::unique_ptr<OctreeNode>>& GetChildren() const { return m_Children; }
    const std::vector<StaticObjectRecord*>& GetObjects() const { return m_Objects; }

private:
    void ComputeCorners();
    void SetCulled(bool culled) const;

    std::vector<std::unique_ptr<OctreeNode>> m_Children;
    std::vector<StaticObjectRecord*> m_Objects;
    D3DXVECTOR3 m_Corners[8] = {};
    D3DXVECTOR3 m_Maximum = {0, 0, 0};
    D3DXVECTOR3 m_Minimum = {0, 0, 0};
    bool m_Visible = true;
    bool m_FullyInside = false;
};

// The box of child i of a node: each split axis halved at the centre.
void OctreeChildBox(const OctreeNode& node, int type, int child, D3DXVECTOR3& minimum, D3DXVECTOR3& maximum);

class COctreeManager {
public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Collects the static objects, takes their boxes and builds the tree of that type (1
    // octree, 2 quadtree, else the root only) to that depth.
    void Build(int type, int depth);
    // The same over the records already collected.
    void Rebuild(int type, int depth);
    // Every geometry object of the scene that has meshes, is no billboard, has no skinned
    // part and is not excluded gets a record and its updates suspended; the objects its
    // bones name, and the top-level subtrees still updating, resume (and leave the list).
    void CollectStaticObjects();
    void UpdateBounds(StaticObjectRecord& record);
    void Cull();
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }
    void ClearCulled();
    int CountCulled() const;
    void RemoveStaticObject(GeomObject* object);
    void RemoveStaticObjectOf(Object* object);
    void AddExcludedObject(GeomObject* object) { m_Excluded.push_back(object); }
    void AddExcludedStaticObject(const std::string& name);
    void DebugDraw() const;
    void DrawStatistics() const;
    void LogStaticObjects() const;

    const std::vector<std::unique_ptr<StaticObjectRecord>>& GetStaticObjects() const { return m_StaticObjects; }
    bool HasStaticObjects() const { return !m_StaticObjects.empty(); }
    const OctreeNode& GetRoot() const { return *m_Root; }

private:
    std::vector<StaticObjectRecord*> RecordPointers() const;

    Scene* m_Scene;
    std::vector<std::unique_ptr<StaticObjectRecord>> m_StaticObjects;
    std::vector<GeomObject*> m_Excluded;
    std::unique_ptr<OctreeNode> m_Root;
    bool m_Enabled = true;
};
