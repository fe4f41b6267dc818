// The debug overlay: what each shape adds, the growth of its batches, the bounds of its
// console and graphs, timed messages on the testing clock, the frame's clear, and a picture
// of lines, a filled arrow, a label and console text drawn on the real device.
#include "SceneTestSupport.h"

#include "Engine/Utils/FormatString.h"

#include "Engine/Scene/DebugInfo.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Colours shared by the cases; kRed packs to 0xFFFF0000, the value the circle check below expects
// of every vertex.
const D3DXCOLOR kRed(1, 0, 0, 1);
const D3DXCOLOR kGreen(0, 1, 0, 1);
const D3DXCOLOR kWhite(1, 1, 1, 1);

// An overlay over the device, with the program's font in the current folder.
class DebugOverlayTest : public SceneFixture {
protected:
    // Enters the test's own folder and writes the font embedded in the test program there as
    // NewFont.fnt before the overlay is built, so the overlay is only ever constructed with that
    // file present; a missing resource stops the test before any overlay exists.
    void SetUp() override
    {
        SceneFixture::SetUp();
        m_Inside = std::make_unique<CCurrentFolder>(m_Work.Path());
        // Type 10 is RT_RCDATA, raw bytes stored as they are.
        HRSRC resource = FindResourceA(nullptr, "NEWFONT.FNT", MAKEINTRESOURCEA(10));
        ASSERT_NE(resource, nullptr);
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
        m_Work.Write("NewFont.fnt", std::string(bytes, SizeofResource(nullptr, resource)));
        m_Overlay = std::make_unique<CDebugInfo>();
    }
    void TearDown() override
    {
        // Releases in reverse order of creation: the overlay while the folder and the fixture's
        // device still exist, then the folder, then the device.
        m_Overlay.reset();
        m_Inside.reset();
        SceneFixture::TearDown();
    }

    // Each line takes two indices, so half the index count is the number of lines in the batch.
    size_t LineCount() const { return m_Overlay->GetLines().GetIndices().size() / 2; }

    // The process id in the name keeps two runs at once from sharing a folder.
    CTestFolder m_Work{"Overlay-" + std::to_string(GetCurrentProcessId())};
    std::unique_ptr<CCurrentFolder> m_Inside;
    std::unique_ptr<CDebugInfo> m_Overlay;
};

} // namespace

TEST_F(DebugOverlayTest, ShapesAddTheirLines)
{
    const D3DXVECTOR3 o(1, 2, 3);
    D3DXVECTOR3 corners[8];
    std::fill(std::begin(corners), std::end(corners), o);
    // Each case starts from an empty overlay. A 2 × 2 grid takes 3 + 3 lines and a 3 × 1 grid 4 +
    // 2, one more than the cells each way, while no cells one way gives no lines at all. Eight
    // equal corners still make 12 lines, so a degenerate box is not dropped. The two cap flags of
    // the cylinder add 160 lines.
    struct CCase {
        const char* what;
        std::function<void(CDebugInfo&)> add;
        size_t lines;
    } cases[] = {
        {"a line", [&](CDebugInfo& d) { d.AddLine(o, o * 2, kRed); }, 1},
        {"a box", [&](CDebugInfo& d) { d.AddBox(o, 1, 2, 3, kRed); }, 12},
        {"box corners", [&](CDebugInfo& d) { d.AddBoxCorners(corners, kRed); }, 12},
        {"a turned box", [&](CDebugInfo& d) { d.AddOrientedBox(o, {1, 2, 3}, RotationZ(0.4f), kRed); }, 12},
        {"a grid of no cells", [&](CDebugInfo& d) { d.AddGrid(o, 4, 4, 0, 3, kRed); }, 0},
        {"a grid of 2 × 2 cells", [&](CDebugInfo& d) { d.AddGrid(o, 4, 4, 2, 2, kRed); }, 6},
        {"a grid of 3 × 1 cells", [&](CDebugInfo& d) { d.AddGrid(o, 4, 4, 3, 1, kRed); }, 6},
        {"a circle", [&](CDebugInfo& d) { d.AddCircle(o, 2, {0, 0, 1}, kRed); }, 40},
        {"a sphere", [&](CDebugInfo& d) { d.AddSphere(o, 2, kRed); }, 120},
        {"an octahedron", [&](CDebugInfo& d) { d.AddOctahedron(o, 2, kRed); }, 12},
        {"a cone", [&](CDebugInfo& d) { d.AddCone(o, {0, 0, 1}, 1, 3, kRed); }, 40},
        {"a bare cylinder", [&](CDebugInfo& d) { d.AddCylinder(o, {0, 0, 1}, 1, 3, false, false, kRed, 0); }, 240},
        {"a cylinder with spokes", [&](CDebugInfo& d) { d.AddCylinder(o, {0, 0, 1}, 1, 3, true, true, kRed, 0); },
         400},
    };
    for (const CCase& c : cases) {
        m_Overlay->Clear();
        c.add(*m_Overlay);
        EXPECT_EQ(LineCount(), c.lines) << c.what;
        // Every line owns two vertices of its own, none shared between lines.
        EXPECT_EQ(m_Overlay->GetLines().GetVertices().size(), 2 * c.lines) << c.what;
    }
    // A circle lies at its radius around its centre, perpendicular to its normal.
    m_Overlay->Clear();
    // A normal along +X puts the circle in the plane x = 1, at distance 2 from (1, 2, 3) in y and
    // z.
    m_Overlay->AddCircle(o, 2, D3DXVECTOR3(1, 0, 0), kRed);
    for (const CLineVertex& v : m_Overlay->GetLines().GetVertices()) {
        EXPECT_NEAR(v.x, o.x, 1e-5f);
        EXPECT_NEAR(std::hypot(v.y - o.y, v.z - o.z), 2.0f, 1e-4f);
        EXPECT_EQ(v.colour, 0xFFFF0000u);
    }
    m_Overlay->Clear();
    // An arrow is filled, not outlined: 18 indices make six triangles, and the line batch stays
    // empty.
    m_Overlay->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 5), 0, kGreen);
    EXPECT_EQ(m_Overlay->GetTriangles().GetIndices().size(), 6u * 3) << "two crossed quads and two head triangles";
    EXPECT_EQ(LineCount(), 0u);
}

TEST_F(DebugOverlayTest, ColoursArePackedClampedAndRounded)
{
    // Worked packing: alpha 0.2 × 255 = 51 = 0x33, red 2 clamps to 0xFF, green -1 clamps to 0,
    // blue 0.5 × 255 = 127.5 rounds up to 0x80.
    m_Overlay->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXCOLOR(2, -1, 0.5f, 0.2f));
    EXPECT_EQ(m_Overlay->GetLines().GetVertices()[0].colour, 0x33FF0080u);
}

TEST_F(DebugOverlayTest, BatchesGrowByAFifthAndStayLargeEnough)
{
    // Five lines are ten vertices. Capacity only changes at Render, which grows a batch that is
    // too small to the count plus a fifth: 10 + 2 = 12.
    for (int i = 0; i < 5; ++i)
        m_Overlay->AddLine(D3DXVECTOR3(0, 0, float(i)), D3DXVECTOR3(1, 0, float(i)), kRed);
    Real()->BeginScene();
    m_Overlay->Render();
    EXPECT_EQ(m_Overlay->GetLines().GetVertexCapacity(), 12) << "10 vertices";
    // Twelve vertices fit the capacity of 12 exactly, so nothing grows.
    m_Overlay->AddLine(D3DXVECTOR3(0, 0, 9), D3DXVECTOR3(1, 0, 9), kRed);
    m_Overlay->Render();
    EXPECT_EQ(m_Overlay->GetLines().GetVertexCapacity(), 12) << "12 still fit";
    // Fourteen vertices: 14 + 14 / 5 = 14 + 2 = 16 with whole-number division, and the index batch
    // grows the same way.
    m_Overlay->AddLine(D3DXVECTOR3(0, 0, 9), D3DXVECTOR3(1, 0, 9), kRed);
    m_Overlay->Render();
    EXPECT_EQ(m_Overlay->GetLines().GetVertexCapacity(), 16) << "14 vertices";
    EXPECT_EQ(m_Overlay->GetLines().GetIndexCapacity(), 16);
    Real()->EndScene();
}

TEST_F(DebugOverlayTest, EmptyBatchesDrawNothing)
{
    // Counts are reset so only the draws made by Render on an overlay with nothing added are
    // counted.
    m_Device.ResetCounts();
    Real()->BeginScene();
    m_Overlay->Render();
    Real()->EndScene();
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kDrawIndexedPrimitive), 0u);
}

TEST_F(DebugOverlayTest, ConsoleAndGraphsAreBounded)
{
    for (size_t i = 0; i < CDebugInfo::kMaxConsoleLines + 10; ++i)
        m_Overlay->Printf("line %u", unsigned(i));
    ASSERT_EQ(m_Overlay->GetConsoleLines().size(), CDebugInfo::kMaxConsoleLines);
    EXPECT_EQ(m_Overlay->GetConsoleLines().front(), "line 10") << "the oldest lines go first";
    EXPECT_EQ(m_Overlay->GetConsoleLines().back(), FormatString("line %u", unsigned(CDebugInfo::kMaxConsoleLines + 9)));

    // Three values past the limit drop the first three, 0, 1 and 2.
    for (size_t i = 0; i < CDebugInfo::kMaxGraphValues + 3; ++i)
        m_Overlay->AddGraphValue("fps", float(i));
    ASSERT_NE(m_Overlay->FindGraph("fps"), nullptr);
    EXPECT_EQ(m_Overlay->FindGraph("fps")->size(), CDebugInfo::kMaxGraphValues);
    EXPECT_EQ(m_Overlay->FindGraph("fps")->front(), 3.0f);

    // A console line is cut at the format limit, and a percent sign in it is only text.
    m_Overlay->Printf("%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(m_Overlay->GetConsoleLines().back().size(), size_t(CDebugInfo::kFormatLimit));
    // The text goes in as the argument to %s, never as the format, so its own percent signs come
    // out as they stand.
    m_Overlay->Printf("%s", "100%s %n");
    EXPECT_EQ(m_Overlay->GetConsoleLines().back(), "100%s %n");

    // The frame's clear empties the console; graphs stay.
    m_Overlay->Clear();
    EXPECT_FALSE(m_Overlay->HasConsoleLines());
    EXPECT_NE(m_Overlay->FindGraph("fps"), nullptr);
}

TEST_F(DebugOverlayTest, GraphDrawsOneBarPerValueFromTheRightEdge)
{
    for (float value : {1.0f, 2.0f, 3.0f})
        m_Overlay->AddGraphValue("load", value);
    // The expected bars follow from this call. The middle row is 20 + 1 + 14 = 35. The newest
    // value sits at x = 58 and each older one a pixel to its left. Each bar rises value × 2
    // pixels, so 3, 2 and 1 reach rows 29, 31 and 33.
    m_Overlay->DrawGraph(10, 20, 50, 30, "load", 2.0f, kGreen, kWhite);
    const std::vector<CScreenLineVertex>& v = m_Overlay->GetScreenLines().GetVertices();
    ASSERT_EQ(v.size(), 2u * (3 + 4)) << "three bars and a frame of four lines";
    const float mid = 20 + 1 + 14;
    struct CBar {
        float x, top;
    } bars[] = {{58, mid - 6}, {57, mid - 4}, {56, mid - 2}}; // newest first
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[2 * i].x, bars[i].x);
        EXPECT_EQ(v[2 * i].y, mid);
        EXPECT_EQ(v[2 * i + 1].y, bars[i].top);
        EXPECT_EQ(v[2 * i].rhw, 1.0f);
    }
    // The graph's name is queued as text after the bars.
    EXPECT_EQ(m_Overlay->GetText().GetEntries().back().text, "load");
}

TEST_F(DebugOverlayTest, TimedMessagesShowForTheirTimeThenGo)
{
    // Each Update advances the clock half a second. The 2-second message therefore has 1.5, 1 and
    // 0.5 s left after the first three frames and runs out on the fourth.
    m_Overlay->SetConsoleLayout(10, 10, 12);
    m_Overlay->AddTimedMessage(2.0f, "saved %d", 3);
    GetGlobalTimer()->SetSpeed(0.5f); // each frame half a second
    std::vector<int> shown;
    Real()->BeginScene();
    for (int frame = 0; frame < 6; ++frame) {
        GetGlobalTimer()->Update();
        m_Overlay->Render();
        const auto& entries = m_Overlay->GetText().GetEntries();
        shown.push_back(int(std::count_if(entries.begin(), entries.end(),
                                          [](const CachedText::CEntry& e) { return e.text == "saved 3"; })));
        // The clear between frames empties the text batch, so each count is only what that frame's
        // Render queued.
        m_Overlay->Clear();
    }
    Real()->EndScene();
    // The global clock is left at 0.01 for what runs after this test.
    GetGlobalTimer()->SetSpeed(0.01f);
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 0, 0, 0})) << "1.5 s left, 1 s, 0.5 s, then gone";
    EXPECT_EQ(m_Overlay->GetTimedMessageCount(), 0u);
}

TEST_F(DebugOverlayTest, PictureOfLinesArrowLabelAndConsole)
{
    Camera camera("Eye");
    camera.SetAspectRatio(1);
    camera.SetNearPlane(1);
    camera.SetFarPlane(100);
    // Eye at (0, -10, 0) looking at the origin with +Z up. With the 90° view noted below, a point
    // (x, 0, z) lands at column 128 + 12.8x and row 128 - 12.8z.
    camera.GetWorldMatrix() = CameraWorld({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    camera.Apply(&m_Device);

    m_Overlay->SetConsoleLayout(8, 8, m_Overlay->GetFontHeight());
    m_Overlay->AddLine(D3DXVECTOR3(-4, 0, -2), D3DXVECTOR3(4, 0, -2), kRed); // across the lower half
    // The shaft runs from z = 1 to z = 3 at x = 2: column 153.6, rows 115.2 up to 89.6, so row 102
    // is near its middle.
    m_Overlay->AddArrow(D3DXVECTOR3(2, 0, 1), D3DXVECTOR3(2, 0, 3), 0, kGreen);
    m_Overlay->AddLabel(D3DXVECTOR3(-3, 0, 2), "Label\nTwo", kWhite, 1.0f);
    // y = -20 is ten units behind the eye, so this label must not appear.
    m_Overlay->AddLabel(D3DXVECTOR3(0, -20, 0), "Behind", kWhite, 1.0f);
    m_Overlay->Printf("console %d", 1);
    // A screen line is given in pixels, so it lands on row 250 whatever the camera.
    m_Overlay->AddScreenLine(D3DXVECTOR2(0, 250), D3DXVECTOR2(255, 250), kGreen);

    Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    Real()->BeginScene();
    // EndFrame draws everything queued and then clears it, which the last two checks confirm.
    m_Overlay->EndFrame();
    Real()->EndScene();
    const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
    {
        // Beside the test's folder, for looking at.
        CComHolder<IDirect3DSurface9> back;
        if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive())))
            D3DXSaveSurfaceToFileA("../overlay.bmp", D3DXIFF_BMP, back.Get(), nullptr, nullptr);
    }

    auto anyInColumn = [&](unsigned x, unsigned y0, unsigned y1, uint32_t colour) {
        for (unsigned y = y0; y <= y1; ++y)
            if (Pixel(pixels, x, y) == colour)
                return true;
        return false;
    };
    // The line 2 units below the centre at distance 10 with a 90° view: 2/10 of the half
    // height below the middle (row 153.6).
    EXPECT_TRUE(anyInColumn(128, 152, 155, 0xFF0000u));
    EXPECT_EQ(Pixel(pixels, 220, 200), 0x202020u) << "nothing drawn there";
    EXPECT_EQ(Pixel(pixels, 153, 102), 0x00FF00u) << "the arrow's shaft, 0.1 units either side of x = 2";
    EXPECT_EQ(Pixel(pixels, 100, 250), 0x00FF00u) << "the screen line";

    // The label's two lines begin at its projected point, one console line apart; the one
    // behind the camera is not drawn.
    auto whiteIn = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += (Pixel(pixels, unsigned(x), unsigned(y)) & 0xFF) > 0xC0 ? 1 : 0;
        return count;
    };
    // From the label's point (-3, 0, 2): 128 - 3 × 12.8 = 89.6 and 128 - 2 × 12.8 = 102.4, taken
    // as 90 and 102.
    const int labelX = 128 - 38, labelY = 128 - 26, line = m_Overlay->GetFontHeight();
    EXPECT_GT(whiteIn(labelX, labelY, labelX + 60, labelY + line), 10) << "first label line";
    EXPECT_GT(whiteIn(labelX, labelY + line, labelX + 60, labelY + 2 * line), 10) << "second label line";
    EXPECT_GT(whiteIn(8, 8, 120, 8 + line), 10) << "console text";
    // (4, 4) lies above and left of the console text at (8, 8), inside the black backdrop drawn
    // behind it.
    EXPECT_EQ(Pixel(pixels, 4, 4), 0x000000u) << "the console's black background";
    EXPECT_EQ(m_Overlay->GetLabelCount(), 0u) << "cleared for the next frame";
    EXPECT_EQ(m_Overlay->GetLines().GetVertices().size(), 0u);
}

TEST_F(DebugOverlayTest, TheSingletonInstallsItselfAsTheOverlay)
{
    // Two calls return the same overlay, and it is the one GetDebugOverlay hands to drawing code.
    CDebugInfo* overlay = CDebugInfo::Instance();
    EXPECT_EQ(CDebugInfo::Instance(), overlay);
    EXPECT_EQ(GetDebugOverlay(), static_cast<IDebugOverlay*>(overlay));
    // Clearing the instance also clears the installed overlay.
    CDebugInfo::SetInstance(nullptr);
    EXPECT_EQ(GetDebugOverlay(), nullptr) << "a deleted overlay is no longer drawn into";
    // The test's own overlay installed itself first; it is not the one in use now.
    EXPECT_NE(GetDebugOverlay(), static_cast<IDebugOverlay*>(m_Overlay.get()));
}
