// Debug drawing of objects: axes, the key-frame path and the name label, through an overlay
// that records what it is given.
#include "SceneGraphTestSupport.h"

namespace {

// Overlay double that keeps every line and text call in arrival order so a test can compare them
// one by one. It reports fixed metrics, 8 pixels per character and 12-pixel lines, so label
// placement can be worked out exactly.
class CRecordingOverlay : public IDebugOverlay {
public:
    struct CLine {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    struct CText {
        float x, y;
        std::string text;
        D3DXCOLOR colour;
    };

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override
    {
        lines.push_back({from, to, colour});
    }
    // The final flag is ignored; only position, string and colour are kept.
    void AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool) override
    {
        texts.push_back({x, y, text, colour});
    }
    // At 8 per character the label "Label" is 40 wide, which is where width - 8 * 5 in the edge
    // cases comes from.
    int GetTextWidth(const std::string& text) override { return 8 * int(text.size()); }
    int GetLineHeight() override { return 12; }

    std::vector<CLine> lines;
    std::vector<CText> texts;
};

// A square camera at (0, −20, 0) looking along +Y, applied, with the overlay installed.
class ObjectDebugDraw : public SceneDeviceTest {
protected:
    void SetUp() override
    {
        SceneDeviceTest::SetUp();
        m_Camera.SetAspectRatio(1);
        m_Camera.SetNearPlane(1);
        m_Camera.GetWorldMatrix() = CameraWorld({0, -20, 0}, {0, 0, 0}, {0, 0, 1});
        m_Camera.Apply(Device());
        // The overlay is installed after the camera is applied, and TearDown removes it before the
        // base teardown so nothing is left pointing at m_Overlay once the fixture goes.
        SetDebugOverlay(&m_Overlay);
    }
    void TearDown() override
    {
        SetDebugOverlay(nullptr);
        SceneDeviceTest::TearDown();
    }

    Camera m_Camera{"Eye"};
    CRecordingOverlay m_Overlay;
};

const D3DXCOLOR kWhite(1, 1, 1, 1);
const D3DXCOLOR kOffScreen(1, 0.7f, 0.7f, 1);

} // namespace

// The parent's translation carries everything: three 10-unit axes from (0, 0, 5) in red, green and
// blue, then half-transparent white path lines, first from the object to the first key (here the
// same point) and then from key to key, all offset by the parent's z of 5.
TEST_F(ObjectDebugDraw, AxesAndKeyFramePathInTheParentsFrame)
{
    Object parent("parent");
    Object walker(IndexedKeys("Walker", {0, 100, 200}, 200));
    parent.AttachChild(&walker);
    parent.GetWorldMatrix() = Translation(0, 0, 5);
    walker.SetDebugDraw(true);
    parent.UpdateHierarchy();

    const D3DXVECTOR3 at(0, 0, 5);
    const std::vector<CRecordingOverlay::CLine> expected = {
        {at, {10, 0, 5}, {1, 0, 0, 1}},       {at, {0, 10, 5}, {0, 1, 0, 1}},
        {at, {0, 0, 15}, {0, 0, 1, 1}},       {at, {0, 0, 5}, {1, 1, 1, 0.5f}},
        {{0, 0, 5}, {1, 0, 5}, {1, 1, 1, 0.5f}}, {{1, 0, 5}, {2, 0, 5}, {1, 1, 1, 0.5f}},
    };
    ASSERT_EQ(m_Overlay.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectVectorNear(expected[i].from, m_Overlay.lines[i].from);
        ExpectVectorNear(expected[i].to, m_Overlay.lines[i].to);
        EXPECT_EQ(expected[i].colour, m_Overlay.lines[i].colour);
    }
    ASSERT_EQ(m_Overlay.texts.size(), 1u);
    EXPECT_EQ(m_Overlay.texts[0].text, "Walker");

    // Without an overlay nothing is drawn and nothing fails.
    SetDebugOverlay(nullptr);
    // A second update with no overlay must leave the six recorded lines as they are.
    parent.UpdateHierarchy();
    EXPECT_EQ(m_Overlay.lines.size(), expected.size());
}

// A label in view sits at the screen centre in white. One off the screen is tinted and clamped, to
// x = 0 on the left or to width - 40 on the right, with y kept on the screen. Points at y = -40
// lie behind the camera at y = -20, yet still go to the edge on their own side.
TEST_F(ObjectDebugDraw, LabelsOffTheScreenMoveToItsEdge)
{
    const float width = float(m_TestDevice.Width());
    struct CCase {
        const char* what;
        D3DXVECTOR3 position;
        bool visible;
        float x; // below 0: the projected x
    } cases[] = {
        {"in view", {0, 0, 0}, true, -1},
        {"far right, in front", {1000, 0, 0}, false, width - 8 * 5},
        {"far left, in front", {-1000, 0, 0}, false, 0},
        {"behind, to the right", {5, -40, 0}, false, width - 8 * 5},
        {"behind, to the left", {-5, -40, 0}, false, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        Object label("Label");
        label.GetWorldMatrix() = Translation(c.position.x, c.position.y, c.position.z);
        // Cleared for each case so the single-text check sees only this label.
        m_Overlay.texts.clear();
        label.DrawDebug();
        ASSERT_EQ(m_Overlay.texts.size(), 1u);
        const CRecordingOverlay::CText& text = m_Overlay.texts[0];
        EXPECT_EQ(text.colour, c.visible ? kWhite : kOffScreen);
        if (c.visible) {
            EXPECT_NEAR(text.x, width / 2, 0.5);
            EXPECT_NEAR(text.y, m_TestDevice.Height() / 2.0, 0.5);
        } else {
            EXPECT_FLOAT_EQ(text.x, c.x);
            EXPECT_GE(text.y, 0);
            EXPECT_LE(text.y, float(m_TestDevice.Height()));
        }
    }
}
