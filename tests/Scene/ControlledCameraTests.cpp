// The free-fly camera: its ten saved states and their 1280-byte file (round trip, short,
// long and unwritable files), creation from a source camera or a saved state, and the input
// tick driven through an input of the test's own (keys, wheel, mouse look, orbit, the window
// gate, the digit keys).
#include "ControlledCameraTestSupport.h"

#include <cmath>

namespace {

D3DXMATRIX RotationY(float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, angle);
    return m;
}

} // namespace

TEST_F(ControlledCameraTest, NewCameraHasItsOwnDefaults)
{
    auto camera = LooseCamera();
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    // 1.0471976 is π/3, sixty degrees; the projection below assumes a 4:3 aspect.
    EXPECT_FLOAT_EQ(camera->GetFov(), 1.0471976f);
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 70000.0f);
    EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 40.0f);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0471976f, 4.0f / 3.0f, 2.0f, 70000.0f);
    ExpectMatrixNear(projection, camera->GetProjectionMatrix(), 1e-3f);
    for (const ControlledCameraState& state : camera->GetStates())
        EXPECT_EQ(state.valid, 0);
}

TEST_F(ControlledCameraTest, StatesFileRoundTripsThroughCtrlDigitAndTheNextRun)
{
    {
        CControlledCamera* camera = CControlledCamera::Create(nullptr);
        camera->SetPosition(D3DXVECTOR3(1, 2, 3));
        camera->SetOrientation(RotationY(0.5f));
        camera->SetFov(0.9f);
        m_Input.Press(VK_CONTROL);
        // Ctrl with a digit saves the current state into that slot.
        m_Input.Press('3');
        camera->ProcessInput();
        camera->SetPosition(D3DXVECTOR3(7, 8, 9));
        m_Input.Release('3');
        // Ctrl is still held, so pressing 1 saves the moved position (7, 8, 9) into slot 1.
        m_Input.Press('1');
        camera->ProcessInput();
        m_Input.keys.clear();
        CControlledCamera::SetInstance(nullptr); // "quits": the file is written
    }
    const std::string bytes = ReadBytes(kControlledCameraStatesFile);
    // Ten records fill the 1280 bytes; Record reads slot n at n times the record size.
    ASSERT_EQ(bytes.size(), 1280u);
    const ControlledCameraState three = Record(bytes, 3);
    EXPECT_EQ(three.valid, 1);
    EXPECT_EQ(D3DXVECTOR3(three.position), D3DXVECTOR3(1, 2, 3));
    ExpectMatrixNear(RotationY(0.5f), D3DXMATRIX(three.orientation), 0);
    EXPECT_FLOAT_EQ(three.fov, 0.9f);
    EXPECT_FLOAT_EQ(three.nearDistance, 100.0f) << "a camera without source and states sees 100 to 260000";
    EXPECT_FLOAT_EQ(three.farDistance, 260000.0f);
    // Only Ctrl-saved slots are marked valid; slots 0 and 2 stay empty.
    EXPECT_EQ(Record(bytes, 0).valid, 0);
    EXPECT_EQ(Record(bytes, 2).valid, 0);

    // The next run applies slot 1 at once, with speeds from its own far distance.
    CControlledCamera* camera = CControlledCamera::Create(nullptr);
    EXPECT_TRUE(camera->IsStateRestored());
    EXPECT_EQ(camera->GetPosition(), D3DXVECTOR3(7, 8, 9));
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.9f);
    EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 70000.0f * 0.0025f);
    // Ctrl was cleared with the other keys, so a bare digit restores that slot instead of saving
    // it.
    m_Input.Press('3');
    camera->ProcessInput();
    EXPECT_EQ(camera->GetPosition(), D3DXVECTOR3(1, 2, 3)) << "key 3 restores slot 3";
    ExpectMatrixNear(RotationY(0.5f), camera->GetOrientation(), 0);
}

TEST_F(ControlledCameraTest, ShiftDigitEmptiesTheSlotAndKeepsItsOtherBytes)
{
    auto camera = LooseCamera();
    camera->SetPosition(D3DXVECTOR3(4, 5, 6));
    // SaveState fills slot 2 directly, without going through the keys.
    camera->SaveState(2);
    m_Input.Press(VK_SHIFT);
    m_Input.Press('2');
    camera->ProcessInput();
    const ControlledCameraState& state = camera->GetStates()[2];
    // Shift with a digit clears only the valid flag; the position bytes remain in the record.
    EXPECT_EQ(state.valid, 0);
    EXPECT_EQ(D3DXVECTOR3(state.position), D3DXVECTOR3(4, 5, 6));

    m_Input.keys.clear();
    camera->SetPosition(D3DXVECTOR3(0, 0, 0));
    m_Input.Press('2');
    camera->ProcessInput();
    EXPECT_EQ(camera->GetPosition(), D3DXVECTOR3(0, 0, 0)) << "an empty slot restores nothing";
    // Restoring an empty slot leaves both the position and the restored flag untouched.
    EXPECT_FALSE(camera->IsStateRestored());
}

TEST_F(ControlledCameraTest, ShortLongAndMissingStatesFiles)
{
    auto saved = LooseCamera();
    saved->SetPosition(D3DXVECTOR3(1, 1, 1));
    for (int slot = 0; slot < kControlledCameraStateCount; ++slot)
        saved->SaveState(slot);
    // SaveStates reports success with true; every slot holds the same position (1, 1, 1).
    ASSERT_TRUE(saved->SaveStates("full.bin"));
    const std::string full = ReadBytes("full.bin");
    ASSERT_EQ(full.size(), 1280u);

    struct CCase {
        const char* what;
        std::string bytes;
        bool complete;
        int validSlots;
    } cases[] = {
        {"the whole file", full, true, 10},
        {"one record and a half", full.substr(0, 192), false, 1},
        {"a record cut before its valid byte", full.substr(0, 100), false, 0},
        {"an empty file", "", false, 0},
        {"extra bytes after the records are not read", full + std::string(500, '\x01'), true, 10},
    };
    for (const CCase& c : cases) {
        WriteBytes("states.bin", c.bytes);
        auto camera = LooseCamera();
        EXPECT_EQ(camera->LoadStates("states.bin"), c.complete) << c.what;
        int valid = 0;
        for (const ControlledCameraState& state : camera->GetStates())
            valid += state.valid ? 1 : 0;
        EXPECT_EQ(valid, c.validSlots) << c.what;
    }
    auto camera = LooseCamera();
    // A missing file loads nothing and reports false.
    EXPECT_FALSE(camera->LoadStates("missing.bin"));
    EXPECT_FALSE(camera->SaveStates("no such folder\\states.bin")) << "a failed write is reported";
}

TEST_F(ControlledCameraTest, CreatedFromASourceCameraTakesItsPlaceAndProjection)
{
    Camera source("Camera01");
    source.SetNearPlane(5);
    source.SetFarPlane(5000);
    source.GetWorldMatrix() = Translation(10, 20, 30);
    CControlledCamera* camera = CControlledCamera::Create(&source);
    // Saving is switched off at once, so the fixture's teardown writes no states file.
    camera->SetSaveStates(false);
    // The source's world translation (10, 20, 30) arrives with Y and Z exchanged, as the camera
    // stores positions.
    EXPECT_EQ(camera->GetPosition(), D3DXVECTOR3(10, 30, 20)) << "Y and Z exchanged";
    ExpectMatrixNear(source.GetProjectionMatrix(), camera->GetProjectionMatrix(), 0);
    EXPECT_NEAR(camera->GetNearPlane(), 5.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 5000.0f, 1.0f);
    // A source camera sets the move speed to 0.005 of its far plane: 0.005 × 5000 = 25.
    EXPECT_NEAR(camera->GetMoveSpeed(), 5000.0f * 0.005f, 0.01f);
    // The argument is ignored once a camera exists; Create returns the existing instance.
    EXPECT_EQ(CControlledCamera::Create(nullptr), camera) << "a second creation answers the same camera";

    // The view looks from the place along the scene's +Y (the camera's own +Z).
    camera->UpdateView();
    // The inverse view takes the view-space origin back to the eye, so the eye is at (10, 20, 30)
    // in scene coordinates.
    ExpectVectorNear(D3DXVECTOR3(10, 20, 30), PointTransformed(D3DXVECTOR3(0, 0, 0), MatrixInverse(camera->GetViewMatrix())));
    // A point one unit along scene +Y lands at view-space (0, 0, 1), straight ahead.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 1), PointTransformed(D3DXVECTOR3(10, 21, 30), camera->GetViewMatrix()));
    ExpectVectorNear(D3DXVECTOR3(10, 20, 30), MatrixTranslation(camera->GetWorldMatrix()));
}

TEST_F(ControlledCameraTest, KeysAndWheelMoveByTheSpeed)
{
    struct CCase {
        const char* what;
        std::vector<int> keys;
        bool capsLock;
        LONG wheel;
        D3DXVECTOR3 moved;
    } cases[] = {
        {"forward", {VK_UP}, false, 0, {0, 0, 10}},
        {"back", {VK_DOWN}, false, 0, {0, 0, -10}},
        {"forward wins over back", {VK_UP, VK_DOWN}, false, 0, {0, 0, 10}},
        {"left", {VK_LEFT}, false, 0, {-10, 0, 0}},
        {"right", {VK_RIGHT}, false, 0, {10, 0, 0}},
        {"up and down together", {VK_END, VK_INSERT}, false, 0, {0, 0, 0}},
        {"up", {VK_END}, false, 0, {0, 10, 0}},
        {"down", {VK_INSERT}, false, 0, {0, -10, 0}},
        {"a fifth with Caps Lock on", {VK_UP}, true, 0, {0, 0, 2}},
        {"the wheel wins over the keys", {VK_UP}, false, 4, {0, 0, 2}},
        {"letters are not the default", {'W'}, false, 0, {0, 0, 0}},
    };
    for (const CCase& c : cases) {
        auto camera = LooseCamera();
        // The first three speeds are 10 and the rest 0, so each pressed direction moves 10 units
        // in one tick.
        camera->SetSpeeds(10, 10, 10, 0, 0, 0);
        m_Input.keys.clear();
        for (int key : c.keys)
            m_Input.Press(key);
        if (c.capsLock)
            m_Input.keys[VK_CAPITAL] = kToggled;
        m_Input.totals[2] = 0;
        camera->ProcessInput(); // takes the mouse totals as they stand
        m_Input.totals[2] = c.wheel;
        // Resetting the position after the first tick leaves only the second tick's motion to
        // measure, with the wheel's change seen against the totals from the first.
        camera->SetPosition(D3DXVECTOR3(0, 0, 0));
        camera->ProcessInput();
        SCOPED_TRACE(c.what);
        ExpectVectorNear(c.moved, camera->GetPosition());
    }
}

TEST_F(ControlledCameraTest, LetterKeysReplaceTheArrows)
{
    auto camera = LooseCamera();
    // With letter keys on, W moves forward along Z, D right along X and R up along Y, one unit
    // each at these speeds.
    camera->SetLetterKeys(true);
    camera->SetSpeeds(1, 1, 1, 0, 0, 0);
    m_Input.Press('W');
    m_Input.Press('D');
    m_Input.Press('R');
    m_Input.Press(VK_DOWN); // ignored while letters are on
    camera->ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(1, 1, 1), camera->GetPosition());
}

TEST_F(ControlledCameraTest, MouseLookTurnsAndStopsShortOfThePoles)
{
    auto camera = LooseCamera();
    m_Input.Press(VK_LBUTTON);
    // The yaw expected here makes each mouse unit worth 0.002 rad: 100 × 0.002 = 0.2.
    m_Input.totals[0] = 100; // yaw 0.2 rad
    camera->ProcessInput();
    ExpectMatrixNear(RotationY(0.2f), camera->GetOrientation(), 1e-5f);
    ASSERT_EQ(m_Input.cursorMoves.size(), 1u);
    // The cursor is put back at (50, 50), where it stood when the look began.
    EXPECT_EQ(m_Input.cursorMoves[0].x, 50) << "the cursor is held where the look began";

    // A pitch that would look within 0.01 rad of straight down changes only the yaw.
    auto steep = LooseCamera();
    D3DXMATRIX almostDown;
    // Rotating -(π/2 - 0.02) about X tips local +Z to 0.02 rad from scene +Y.
    D3DXMatrixRotationX(&almostDown, -(D3DX_PI / 2 - 0.02f)); // look 0.02 rad from straight up
    steep->SetOrientation(almostDown);
    m_Input.totals[0] = 0;
    m_Input.totals[1] = 0;
    // The left button is still held; this tick takes the zero totals as its baseline, so the next
    // tick sees only the -10.
    steep->ProcessInput();
    m_Input.totals[1] = -10; // 0.02 rad further up
    steep->ProcessInput();
    D3DXVECTOR3 look;
    D3DXVECTOR3 forward(0, 0, 1);
    D3DXVec3TransformNormal(&look, &forward, &steep->GetOrientation());
    // acos(look.y) is the angle between the look and +Y; it stays 0.02, so the pitch that would
    // have reached the pole was not applied.
    EXPECT_NEAR(std::acos(look.y), 0.02f, 1e-4f) << "the pitch was dropped";

    m_Input.Release(VK_LBUTTON);
    m_Input.cursorMoves.clear();
    camera->ProcessInput();
    // One cursor move on release puts the cursor back where the look left it.
    EXPECT_EQ(m_Input.cursorMoves.size(), 1u) << "the cursor is let go at its place";
}

TEST_F(ControlledCameraTest, MiddleButtonOrbitsTheOriginWithNothingSelected)
{
    auto camera = LooseCamera();
    camera->SetPosition(D3DXVECTOR3(0, 0, -10));
    m_Input.Press(VK_MBUTTON);
    // At 0.002 rad per unit, π/2 needs about 785 units; truncating to LONG leaves a small error,
    // hence the 0.01 tolerance below.
    m_Input.totals[0] = LONG(D3DX_PI / 2 / 0.002f); // a quarter turn of yaw
    camera->ProcessInput();
    // A quarter turn of yaw carries (0, 0, -10) round the origin to (-10, 0, 0).
    ExpectVectorNear(D3DXVECTOR3(-10, 0, 0), camera->GetPosition(), 0.01f);
    D3DXVECTOR3 look;
    D3DXVECTOR3 forward(0, 0, 1);
    D3DXVec3TransformNormal(&look, &forward, &camera->GetOrientation());
    SCOPED_TRACE("still looking at the origin");
    // After the orbit the camera still faces the origin, now along +X.
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), look, 1e-3f);
}

TEST_F(ControlledCameraTest, WindowGateOnlyWhenAWindowIsSet)
{
    struct CCase {
        const char* what;
        bool window;
        POINT cursor;
        bool moves;
    } cases[] = {
        {"no window: no gate", false, {500, 500}, true},
        {"inside the window", true, {50, 50}, true},
        {"on its edge (inclusive)", true, {100, 100}, true},
        {"outside the window", true, {101, 50}, false},
    };
    for (const CCase& c : cases) {
        auto camera = LooseCamera();
        camera->SetSpeeds(1, 1, 1, 0, 0, 0);
        // Any non-null handle turns the gate on; the test input ignores the handle and answers its
        // own rectangle.
        if (c.window)
            camera->SetWindow(reinterpret_cast<HWND>(1));
        m_Input.keys.clear();
        m_Input.Press(VK_UP);
        m_Input.cursor = c.cursor;
        m_Input.totals[0] = 7;
        camera->ProcessInput();
        // The rectangle is {0, 0, 100, 100} and counts its edge as inside, so (100, 100) still
        // moves while (101, 50) does not, and the cursor is flagged as outside.
        EXPECT_EQ(camera->GetPosition().z, c.moves ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(camera->IsCursorOutside(), !c.moves) << c.what;
    }
}

TEST_F(ControlledCameraTest, LockedInputOnlyFollowsTheMouse)
{
    auto camera = LooseCamera();
    camera->SetInputLocked(true);
    m_Input.Press(VK_UP);
    m_Input.Press(VK_LBUTTON);
    m_Input.totals[0] = 300;
    camera->ProcessInput();
    // While locked, neither the arrow key nor the mouse look changes the camera.
    EXPECT_EQ(camera->GetPosition(), D3DXVECTOR3(0, 0, 0));
    ExpectMatrixNear(Identity(), camera->GetOrientation(), 0);
    camera->SetInputLocked(false);
    // The 300 units were taken in as the baseline while locked, so unlocking does not replay them.
    camera->ProcessInput();
    SCOPED_TRACE("the locked motion was taken in, not saved up");
    ExpectMatrixNear(Identity(), camera->GetOrientation(), 0);
}

TEST_F(ControlledCameraTest, KeysTheCameraHandles)
{
    struct CCase {
        int key;
        bool plain, letters;
    } cases[] = {{VK_LBUTTON, true, true}, {VK_RBUTTON, true, true}, {VK_MBUTTON, true, true},
                 {VK_SHIFT, true, true},   {VK_CONTROL, true, true}, {VK_CAPITAL, true, true},
                 {'0', true, true},        {'9', true, true},        {255, true, true},
                 {VK_UP, true, true},      {VK_END, true, true},     {VK_INSERT, true, true},
                 {'W', false, true},       {'R', false, true},       {'F', false, true},
                 {VK_ESCAPE, false, false}, {VK_SPACE, false, false}, {'Q', false, false},
                 {VK_DELETE, false, false}};
    auto camera = LooseCamera();
    for (const CCase& c : cases) {
        camera->SetLetterKeys(false);
        // Mouse buttons, modifiers, digits, 255, the arrows, End and Insert are handled in both
        // modes; W, R and F only with letter keys; Escape, Space, Q and Delete never.
        EXPECT_EQ(camera->IsKeyHandled(c.key), c.plain) << c.key;
        camera->SetLetterKeys(true);
        EXPECT_EQ(camera->IsKeyHandled(c.key), c.letters) << c.key;
    }
}

TEST_F(ControlledCameraTest, SingletonExchangeAndReplacement)
{
    auto* first = new CControlledCamera;
    first->SetSaveStates(false);
    CControlledCamera::SetInstance(first);
    EXPECT_EQ(CControlledCamera::GetInstance(), first);
    auto* second = new CControlledCamera;
    second->SetSaveStates(false);
    // ExchangeInstance hands back the previous camera without destroying it, so the test deletes
    // it itself.
    EXPECT_EQ(CControlledCamera::ExchangeInstance(second), first) << "not destroyed";
    delete first;
    EXPECT_EQ(CControlledCamera::GetInstance(), second);
    CControlledCamera::SetInstance(nullptr);
    EXPECT_EQ(CControlledCamera::GetInstance(), nullptr);
    // Both cameras had saving off, so clearing the instance left no states file behind.
    EXPECT_FALSE(std::filesystem::exists(kControlledCameraStatesFile));
}

TEST(ControlledCameraViews, BuildViewMatrixPutsTheAxesInColumns)
{
    const D3DXVECTOR3 right(0, 1, 0), up(0, 0, 1), look(1, 0, 0), eye(5, 6, 7);
    // Right, up and look fill the first three columns; the translation row is minus the eye's dot
    // product with each, -(6, 7, 5) for eye (5, 6, 7).
    const D3DXMATRIX view = BuildViewMatrix(right, up, look, eye);
    D3DXVECTOR3 seen;
    const D3DXVECTOR3 ahead(6, 6, 7);
    D3DXVec3TransformCoord(&seen, &ahead, &view);
    // A point one unit along look from the eye lands at view-space (0, 0, 1).
    EXPECT_EQ(seen, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(GetMatrixTranslation(view), D3DXVECTOR3(-6, -7, -5));
}
