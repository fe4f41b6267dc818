// The object base: building from the scene file, the hierarchy and its world matrices,
// suspended updates, modifiers and copies.
#include "SceneGraphTestSupport.h"

#include <memory>

namespace {

using ObjectHierarchy = SceneGraphTest;
using ObjectFromFile = SceneGraphTest;
using ObjectModifiers = SceneGraphTest;

// Rotations and translations do not commute, so a wrong multiplication order shows.
D3DXMATRIX Placement(float angle, float x, float y, float z) { return RotationZ(angle) * Translation(x, y, z); }

// The root of a tree, as the scene keeps it: updated only through its children.
struct CTree {
    // The root's world matrix is set directly, since no update writes it; a, b and c get local
    // placements only, chained root → a → b → c.
    CTree()
    {
        root.GetWorldMatrix() = Placement(0.3f, 5, 0, 0);
        a.GetLocalMatrix() = Placement(0.5f, 1, 2, 0);
        b.GetLocalMatrix() = Placement(-0.2f, 0, 3, 1);
        c.GetLocalMatrix() = Placement(1.1f, 2, 0, 0);
        root.AttachChild(&a);
        a.AttachChild(&b);
        b.AttachChild(&c);
    }

    Object root{"SceneRoot"}, a{"A"}, b{"B"}, c{"C"};
};

} // namespace

TEST_F(ObjectHierarchy, WorldMatricesComposeThroughThreeLevels)
{
    CTree tree;
    tree.root.UpdateHierarchy();

    // A child's world is its local matrix times its parent's world (row-vector order).
    const D3DXMATRIX aWorld = tree.a.GetLocalMatrix() * tree.root.GetWorldMatrix();
    const D3DXMATRIX bWorld = tree.b.GetLocalMatrix() * aWorld;
    ExpectMatrixNear(aWorld, tree.a.GetWorldMatrix());
    ExpectMatrixNear(bWorld, tree.b.GetWorldMatrix());
    ExpectMatrixNear(tree.c.GetLocalMatrix() * bWorld, tree.c.GetWorldMatrix());
    EXPECT_EQ(tree.root.GetWorldMatrix(), Placement(0.3f, 5, 0, 0)) << "the root is never updated itself";

    // The expected log has the root's name on its own line, and C, three levels down, after a
    // space and three tabs.
    tree.root.LogHierarchy("");
    EXPECT_NE(NewLog().find("SceneRoot\n"), std::string::npos);
    EXPECT_NE(NewLog().find(" \t\t\tC\n"), std::string::npos);
}

TEST_F(ObjectHierarchy, AttachingMovesAChildFromItsOldParent)
{
    CTree tree;
    // Attaching c to root also takes it out of b's children, making it root's second child after
    // a.
    tree.root.AttachChild(&tree.c);

    EXPECT_EQ(tree.b.GetChildCount(), 0);
    EXPECT_EQ(tree.c.GetParent(), &tree.root);
    EXPECT_EQ(tree.c.GetParentName(), "SceneRoot");
    EXPECT_EQ(tree.root.GetChild(1), &tree.c);
    // Indices past the last child or below zero give nullptr.
    EXPECT_EQ(tree.root.GetChild(2), nullptr);
    EXPECT_EQ(tree.root.GetChild(-1), nullptr);

    tree.root.UpdateHierarchy();
    ExpectMatrixNear(tree.c.GetLocalMatrix() * tree.root.GetWorldMatrix(), tree.c.GetWorldMatrix());

    // Detaching leaves the child's own idea of its parent alone and stops its updates.
    tree.root.DetachChild(&tree.c);
    // Detaching a child that is already detached leaves the child count as it was.
    tree.root.DetachChild(&tree.c);
    EXPECT_EQ(tree.root.GetChildCount(), 1);
    EXPECT_EQ(tree.c.GetParent(), &tree.root);
    const D3DXMATRIX before = tree.c.GetWorldMatrix();
    tree.root.GetWorldMatrix() = Translation(100, 0, 0);
    tree.root.UpdateHierarchy();
    // Not updated after detaching, the child keeps its old world matrix when the root moves.
    EXPECT_EQ(tree.c.GetWorldMatrix(), before);
}

TEST_F(ObjectHierarchy, DescendantsAreVisitedLevelByLevelBelowEachChild)
{
    Object root("root"), a("a"), b("b"), a1("a1"), a2("a2"), b1("b1"), a11("a11");
    root.AttachChild(&a);
    root.AttachChild(&b);
    a.AttachChild(&a1);
    a.AttachChild(&a2);
    b.AttachChild(&b1);
    a1.AttachChild(&a11);
    std::string order;
    root.ForEachDescendant([&](Object* object) { order += object->GetName() + " "; });
    // The root's children come first, then the descendants of a, level by level (a1, a2, then
    // a11), then those of b.
    EXPECT_EQ(order, "a b a1 a2 a11 b1 ");
}

TEST_F(ObjectHierarchy, SuspendedObjectKeepsItsWorldMatrixUntilResumed)
{
    CTree tree;
    tree.root.UpdateHierarchy();
    const D3DXMATRIX frozen = tree.b.GetWorldMatrix();
    tree.b.SetUpdatesSuspended(true);
    tree.c.SetUpdatesSuspended(true);

    tree.a.GetLocalMatrix() = Translation(0, 0, 50);
    tree.root.UpdateHierarchy();
    // Suspended, b ignores the change to a's local matrix.
    EXPECT_EQ(tree.b.GetWorldMatrix(), frozen);

    // Setting a position resumes that object only; resuming reaches every descendant.
    tree.b.SetLocalPosition(1, 1, 1);
    // SetLocalPosition resumes b but not its suspended child c.
    EXPECT_FALSE(tree.b.AreUpdatesSuspended());
    EXPECT_TRUE(tree.c.AreUpdatesSuspended());
    tree.b.SetUpdatesSuspended(true);
    // ResumeUpdates on a reaches its descendants b and c, although a itself was never suspended.
    tree.a.ResumeUpdates();
    EXPECT_FALSE(tree.b.AreUpdatesSuspended());
    EXPECT_FALSE(tree.c.AreUpdatesSuspended());
    tree.root.UpdateHierarchy();
    EXPECT_EQ(tree.b.GetLocalPosition(), D3DXVECTOR3(1, 1, 1));
    ExpectMatrixNear(tree.b.GetLocalMatrix() * tree.a.GetWorldMatrix(), tree.b.GetWorldMatrix());
}

TEST_F(ObjectHierarchy, CopyTakesTheParentButNotChildrenAndSharesKeyFrames)
{
    Object parent("parent");
    Object source(IndexedKeys("source", {0, 100, 200}, 200));
    Object child("child");
    parent.AttachChild(&source);
    source.AttachChild(&child);

    // The copy takes the source's parent and joins that parent's children at index 1, but gets
    // none of the source's children.
    Object copy(source, "copy");
    EXPECT_EQ(copy.GetName(), "copy");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(parent.GetChild(1), &copy);
    EXPECT_EQ(copy.GetChildCount(), 0);
    EXPECT_EQ(copy.GetKeyFrameCount(), 3);

    // Shared key frames change together until the copy detaches them.
    source.AddKeyFrame(300, Translation(3, 0, 0));
    // Key frames are shared, so a key added to the source shows in the copy.
    EXPECT_EQ(copy.GetKeyFrameCount(), 4);
    copy.DetachKeyFrames();
    // After DetachKeyFrames the copy keeps its own four keys while the source is cleared.
    source.ClearKeyFrames();
    EXPECT_EQ(source.GetKeyFrameCount(), 0);
    EXPECT_EQ(copy.GetKeyFrameCount(), 4);
}

TEST_F(ObjectFromFile, TakesNameParentAndFirstKeyFrame)
{
    ScenePack::ObjectProperties properties = Properties("Lamp", {{0, Placement(0.4f, 1, 2, 3)}});
    properties.set_parentname("Desk");
    properties.set_metadata(R"({"static": true, "weight": 2})");
    Object object(properties);

    EXPECT_EQ(object.GetName(), "Lamp");
    EXPECT_EQ(object.GetParentName(), "Desk");
    // Only the parent's name is kept; the parent is not linked.
    EXPECT_EQ(object.GetParent(), nullptr);
    EXPECT_EQ(object.GetLocalMatrix(), Placement(0.4f, 1, 2, 3));
    EXPECT_EQ(object.GetKeyFrameCount(), 1);
    // A single key frame is not an animation.
    EXPECT_FALSE(object.HasAnimation());
    EXPECT_FLOAT_EQ(object.GetFramePeriod(), 1.0f / 30);
    EXPECT_EQ(object.GetMetadata()["weight"], 2);
    // Reads true for this name, while the camera-plane billboard stays off.
    EXPECT_TRUE(object.IsBillboardAboutZ());
    EXPECT_FALSE(object.IsBillboard());
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ObjectFromFile, NameDecidesTheCameraPlaneBillboard)
{
    struct CCase {
        const char* name;
        bool cameraPlane;
    } cases[] = {{"bb3", true}, {"bb3_leaf", true}, {"bb_tree", false}, {"bb", false}, {"Bb3", false}};
    for (const CCase& c : cases) {
        Object object(Properties(c.name));
        EXPECT_EQ(object.IsBillboard(), c.cameraPlane) << c.name;
        EXPECT_EQ(object.IsBillboardInCameraPlane(), c.cameraPlane) << c.name;
    }
}

TEST_F(ObjectFromFile, DamagedPartsAreLoggedAndLeftOut)
{
    struct CCase {
        const char* what;
        std::function<void(ScenePack::ObjectProperties&)> damage;
        D3DXMATRIX expectedLocal;
        const char* expectedLog;
    };
    D3DXMATRIX twelveValues = Identity();
    // Identity with its first 12 floats, in row order, set to 1…12; the last row stays (0, 0, 0,
    // 1). A short matrix is expected to fill only the values it holds.
    for (int i = 0; i < 12; ++i)
        (&twelveValues._11)[i] = float(i + 1);
    const CCase cases[] = {
        {"no matrix frames", [](ScenePack::ObjectProperties& p) { p.clear_matrixframe(); }, Identity(), ""},
        {"a frame without its matrix", [](ScenePack::ObjectProperties& p) { p.mutable_matrixframe(0)->clear_matrix(); },
         Identity(), "1 key matrices do not hold 16 values"},
        {"a matrix of 12 values",
         [](ScenePack::ObjectProperties& p) {
             ScenePack::Matrix* m = p.mutable_matrixframe(0)->mutable_matrix();
             m->clear_values();
             for (int i = 0; i < 12; ++i)
                 m->add_values(float(i + 1));
         },
         twelveValues, "1 key matrices do not hold 16 values"},
        {"a matrix of 20 values",
         [](ScenePack::ObjectProperties& p) {
             // With 20 values the first 16 still read as Translation(4, 5, 6), and the frame is
             // kept.
             for (int i = 0; i < 4; ++i)
                 p.mutable_matrixframe(0)->mutable_matrix()->add_values(99);
         },
         Translation(4, 5, 6), "1 key matrices do not hold 16 values"},
        {"metadata that is not JSON", [](ScenePack::ObjectProperties& p) { p.set_metadata("{\"open\": "); },
         Translation(4, 5, 6), "metadata is not valid JSON"},
        {"metadata nested a million deep",
         [](ScenePack::ObjectProperties& p) { p.set_metadata(std::string(1000000, '[') + std::string(1000000, ']')); },
         Translation(4, 5, 6), "metadata nests deeper than 64 levels"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePack::ObjectProperties properties = Properties("Damaged", {{0, Translation(4, 5, 6)}});
        c.damage(properties);
        // Takes the log's length before building, so only this object's messages are compared.
        const size_t logStart = g_Log.GetText().size();
        Object object(properties);
        EXPECT_EQ(object.GetLocalMatrix(), c.expectedLocal);
        // Every case here expects the metadata to come out null.
        EXPECT_TRUE(object.GetMetadata().is_null());
        const std::string log = g_Log.GetText().substr(logStart);
        // An empty expected text means the construction must log nothing at all.
        if (*c.expectedLog) {
            EXPECT_NE(log.find(std::string("Object \"Damaged\": ") + c.expectedLog), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        object.PlayAnimation(0, 0, 100, 1, -1, false, false);
        // With an identity parent, the world matrix after an update must equal the expected local
        // matrix in each case.
        object.Update(Identity());
        EXPECT_EQ(object.GetWorldMatrix(), c.expectedLocal);
        // With no key frames the first key frame's matrix reads as identity.
        EXPECT_EQ(object.GetFirstKeyFrame().matrix, object.GetKeyFrameCount() ? c.expectedLocal : Identity());
    }
}

namespace {

// Records its applications in a shared text; can add a deferred modifier while applied.
class CRecordingModifier : public ObjectModifier {
public:
    CRecordingModifier(std::string name, std::string& record) : m_Name(std::move(name)), m_Record(record) {}
    void Apply(Object* object) override
    {
        m_Record += m_Name + " ";
        if (m_Deferred) {
            // A deferred add made while modifiers run; the pointer is cleared, so it happens only
            // once.
            object->AddModifierDeferred(m_Deferred);
            m_Deferred = nullptr;
        }
    }
    // Drops everything from '#' on, so "Noise#1" and "Noise#2" share the type "Noise"; a name
    // without '#' is kept whole.
    std::string GetTypeName() const override { return m_Name.substr(0, m_Name.find('#')); }
    void DeferOnce(ObjectModifier* modifier) { m_Deferred = modifier; }

private:
    std::string m_Name;
    std::string& m_Record;
    ObjectModifier* m_Deferred = nullptr;
};

// Moves the object's world matrix, as the noise modifiers do.
class CLiftModifier : public ObjectModifier {
public:
    // Raises the world translation's z by 10.
    void Apply(Object* object) override { object->GetWorldMatrix()._43 += 10; }
};

} // namespace

TEST_F(ObjectModifiers, RunInOrderOnTheFreshWorldMatrixBeforeTheChildren)
{
    std::string record;
    CRecordingModifier first("Noise#1", record), second("Spin", record), third("Noise#2", record);
    CRecordingModifier late("Late", record);
    CLiftModifier lift;
    Object parent("parent"), child("child");
    parent.AttachChild(&child);
    // The lift is added first so the recorded modifiers and the child run after it has moved the
    // world matrix.
    parent.AddModifier(&lift);
    parent.AddModifier(&first);
    parent.AddModifier(&second);
    parent.AddModifier(&third);
    first.DeferOnce(&late);

    parent.UpdateHierarchy();
    // The modifier first adds during this update runs only on the next one.
    EXPECT_EQ(record, "Noise#1 Spin Noise#2 ") << "a deferred modifier waits for the next frame";
    EXPECT_FLOAT_EQ(child.GetWorldMatrix()._43, 10) << "children see the modified world matrix";
    record.clear();
    parent.UpdateHierarchy();
    EXPECT_EQ(record, "Noise#1 Spin Noise#2 Late ");

    EXPECT_EQ(parent.FindModifier("Noise", 0), &first);
    EXPECT_EQ(parent.FindModifier("Noise", 1), &third);
    EXPECT_EQ(parent.FindModifier("Noise", 2), nullptr);
    // The lift, which keeps the base GetTypeName, is found under "Undefined".
    EXPECT_EQ(parent.FindModifier("Undefined", 0), &lift);
    parent.RemoveModifier(&second);
    // Four are left after the removal: lift, first, third and late.
    EXPECT_EQ(parent.GetModifierCount(), 4);
    EXPECT_EQ(parent.FindModifier("Spin", 0), nullptr);
}
