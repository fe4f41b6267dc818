// The orbiting free-fly camera, driven through the same test input as the free-fly one: the eye
// stays on its sphere and its up direction points away from the centre however the keys and
// the cursor turn it, the pitch limits hold, and a saved state gives back the centre, look
// axis and roll (and is read from the states file at start).
#include "ControlledCameraTestSupport.h"

#include "Engine/Scene/RoundControlledCamera.h"
#include "Engine/Scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace {

const D3DXVECTOR3 kCentre(3, -2, 5);
constexpr float kRadius = 10;

class RoundControlledCameraTest : public ControlledCameraTest {
protected:
    ~RoundControlledCameraTest() override { CRoundControlledCamera::DestroyInstance(); }

    // A states file whose slot 1 puts the eye kRadius above the centre looking along +y, then
    // a camera that starts from it and writes nothing when it goes.
    std::unique_ptr<CRoundControlledCamera> CameraAroundCentre(const D3DXVECTOR3& centre = kCentre)
    {
        ControlledCameraState states[kControlledCameraStateCount] = {};
        ControlledCameraState& first = states[1];
        const D3DXVECTOR3 eye = centre + D3DXVECTOR3(0, 0, kRadius);
        std::memcpy(first.position, &eye, sizeof first.position);
        std::memcpy(first.sphereCentre, &centre, sizeof first.sphereCentre);
        const D3DXVECTOR3 look(0, 1, 0);
        std::memcpy(first.lookAxis, &look, sizeof first.lookAxis);
        first.nearDistance = 0.5f;
        first.farDistance = 500;
        first.fov = 1.0f;
        first.valid = 1;
        WriteBytes(kRoundControlledCameraStatesFile,
                   std::string(reinterpret_cast<const char*>(states), sizeof states));
        auto camera = std::make_unique<CRoundControlledCamera>(true);
        camera->SetSaveStates(false);
        return camera;
    }

    // One tick with the cursor moved by (dx, dy); the cursor follows the camera's own moves.
    void Tick(CRoundControlledCamera& camera, long dx, long dy)
    {
        if (!m_Input.cursorMoves.empty())
            m_Input.cursor = m_Input.cursorMoves.back();
        m_Input.cursorMoves.clear();
        m_Input.cursor.x += dx;
        m_Input.cursor.y += dy;
        camera.ProcessInput();
    }

    static float Pitch(const CRoundControlledCamera& camera)
    {
        const D3DXVECTOR3 outward = Normalised(camera.GetWorldPosition() - camera.GetCentre());
        return std::acos(std::clamp(-D3DXVec3Dot(&outward, &camera.GetLookAxis()), -1.0f, 1.0f));
    }
};

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

} // namespace

TEST_F(RoundControlledCameraTest, SavedStateOneSetsTheCameraUpAtStart)
{
    const auto camera = CameraAroundCentre();
    EXPECT_EQ(camera->GetCentre(), kCentre);
    EXPECT_EQ(camera->GetWorldPosition(), kCentre + D3DXVECTOR3(0, 0, kRadius));
    EXPECT_EQ(camera->GetLookAxis(), D3DXVECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 500);
    EXPECT_FLOAT_EQ(camera->GetFov(), 1.0f);
    EXPECT_TRUE(camera->IsStateRestored());

    // Without the file (or without reading it): above the origin.
    CRoundControlledCamera plain(false);
    EXPECT_EQ(plain.GetWorldPosition(), D3DXVECTOR3(0, 0, 20000));
    EXPECT_EQ(plain.GetCentre(), D3DXVECTOR3(0, 0, 0));
    EXPECT_FALSE(plain.IsStateRestored());
}

// A thousand ticks of cursor drags, turning keys (one or two at a time) and the roll keys
// back and forth: the distance to the centre stays, and up is the direction away from the
// centre made square to the look (turned by the roll), so the centre lies below the view.
TEST_F(RoundControlledCameraTest, TheEyeStaysOnItsSphereWithUpAwayFromTheCentre)
{
    const auto camera = CameraAroundCentre();
    camera->SetDistance(kRadius);
    const int turningKeys[][2] = {{VK_LEFT, 0}, {VK_UP, 0}, {VK_RIGHT, VK_DOWN}, {VK_UP, VK_LEFT}, {0, 0}};
    m_Input.Press(VK_LBUTTON);
    Tick(*camera, 0, 0); // the drag begins where the cursor stands
    float largestRoll = 0;
    for (int tick = 0; tick < 1000; ++tick) {
        SCOPED_TRACE(tick);
        for (int key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_DELETE, VK_NEXT})
            m_Input.Release(key);
        for (int key : turningKeys[tick / 7 % 5])
            if (key)
                m_Input.Press(key);
        m_Input.Press(tick % 40 < 20 ? VK_DELETE : VK_NEXT);
        Tick(*camera, (tick % 11) * 9 - 45, (tick % 13) * 20 - 120);
        largestRoll = std::max(largestRoll, std::fabs(camera->GetRoll()));

        const D3DXVECTOR3 eye = camera->GetWorldPosition();
        ASSERT_NEAR(Distance(eye, kCentre), kRadius, 1e-4f);
        const D3DXVECTOR3 look = camera->GetLookAxis();
        ASSERT_NEAR(D3DXVec3Length(&look), 1, 1e-4f);
        D3DXMATRIX roll;
        D3DXMatrixRotationAxis(&roll, &look, camera->GetRoll());
        const D3DXVECTOR3 rolledOut = PointTransformed(Normalised(eye - kCentre), roll);
        const D3DXVECTOR3 expectedUp = Normalised(rolledOut - look * D3DXVec3Dot(&look, &rolledOut));
        ASSERT_LT(Distance(camera->GetUpVector(), expectedUp), 1e-4f);
    }
    EXPECT_NEAR(largestRoll, 0.2f, 1e-3f) << "the roll keys were read";
    EXPECT_FALSE(m_Input.cursorShown) << "hidden while dragging";

    // The view: the eye at its origin, the centre below it.
    camera->UpdateView();
    const D3DXVECTOR3 eyeInView = PointTransformed(camera->GetWorldPosition(), camera->GetViewMatrix());
    EXPECT_LT(D3DXVec3Length(&eyeInView), 1e-3f);
    const D3DXMATRIX& world = camera->GetWorldMatrix();
    EXPECT_EQ(MatrixTranslation(world), camera->GetWorldPosition());

    // Released, the cursor goes back where the drag began and shows again.
    m_Input.keys.clear();
    Tick(*camera, 0, 0);
    EXPECT_TRUE(m_Input.cursorShown);
    ASSERT_FALSE(m_Input.cursorMoves.empty());
    EXPECT_EQ(m_Input.cursorMoves.back().x, 50);
    EXPECT_EQ(m_Input.cursorMoves.back().y, 50);

    // The altitude keys move along the direction from the centre.
    m_Input.Press(VK_END);
    Tick(*camera, 0, 0);
    EXPECT_NEAR(Distance(camera->GetWorldPosition(), kCentre), kRadius + 100, 1e-3f);
}

// A drag that carries the cursor out of its square turns the look by the movement it made,
// exactly as the same movement inside the square does; the cursor goes back to the middle of
// the square on that axis, and holding it still there turns nothing.
TEST_F(RoundControlledCameraTest, ACursorLeavingItsSquareTurnsByItsMovementOnly)
{
    struct CCase {
        const char* what;
        long fromX, toX;
        long cursorLeftAtX;
    } cases[] = {
        {"inside the square", 100, 120, 120},
        {"across its edge", 390, 410, 200},
    };
    std::vector<D3DXVECTOR3> looks;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto camera = CameraAroundCentre();
        m_Input.cursorMoves.clear();
        m_Input.cursor = {c.fromX, 200};
        m_Input.Press(VK_LBUTTON);
        camera->ProcessInput(); // the drag begins where the cursor stands
        Tick(*camera, c.toX - c.fromX, 0);
        const POINT left = m_Input.cursorMoves.empty() ? m_Input.cursor : m_Input.cursorMoves.back();
        EXPECT_EQ(left.x, c.cursorLeftAtX);
        looks.push_back(camera->GetLookAxis());
        Tick(*camera, 0, 0);
        EXPECT_EQ(camera->GetLookAxis(), looks.back()) << "held still";
        m_Input.keys.clear();
    }
    EXPECT_NE(looks[0], D3DXVECTOR3(0, 1, 0)) << "the drag turned the look";
    EXPECT_EQ(looks[1], looks[0]);
}

TEST_F(RoundControlledCameraTest, PitchLimitsHoldTheLookBetweenThem)
{
    struct CCase {
        const char* what;
        bool limits;
    } cases[] = {{"limits on", true}, {"limits off", false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto camera = CameraAroundCentre();
        camera->SetOptions(true, true, true, c.limits);
        camera->SetPitchLimits(0.6f, 1.8f);
        EXPECT_NEAR(Pitch(*camera), 1.2f, 1e-4f) << "aimed between the limits";
        EXPECT_NEAR(camera->GetLookAxis().y, std::sin(1.2f), 1e-4f) << "keeping its heading";
        m_Input.Press(VK_LBUTTON);
        float lowest = 10, highest = -10;
        // Down past the upper limit, up past the lower one, and back.
        for (int tick = 0; tick < 900; ++tick) {
            Tick(*camera, 3, tick < 300 || tick >= 600 ? 150 : -150);
            lowest = std::min(lowest, Pitch(*camera));
            highest = std::max(highest, Pitch(*camera));
        }
        if (c.limits) {
            EXPECT_GE(lowest, 0.6f - 1e-4f);
            EXPECT_LE(highest, 1.8f + 1e-4f);
        } else {
            EXPECT_TRUE(lowest < 0.6f && highest > 1.8f) << lowest << " to " << highest;
        }
        m_Input.keys.clear();
    }
}

// The eye goes where it is told and the look is aimed between the pitch limits, keeping the
// heading of the look it was given; a look along the radius has no heading, and then any
// direction along the sphere serves. The centre lies off the origin and the eye more than one
// unit from it, so the outward direction must be the eye's from the centre, made unit.
TEST_F(RoundControlledCameraTest, SetEyeAndLookAimsBetweenThePitchLimits)
{
    const D3DXVECTOR3 centre(10, 0, 0), eye(20, 0, 0);
    const float pitch = (0.5235988f + 2.0943952f) / 2; // between the default limits
    struct CCase {
        const char* what;
        D3DXVECTOR3 look;
        bool heading; // whether the look along the sphere is kept
    } cases[] = {
        {"up and along y", D3DXVECTOR3(0.5f, 2, 0), true},
        {"down and along z", D3DXVECTOR3(-3, 0, -1), true},
        {"outward along the radius", D3DXVECTOR3(1, 0, 0), false},
        {"inward along the radius", D3DXVECTOR3(-1, 0, 0), false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto camera = CameraAroundCentre(centre);
        camera->SetEyeAndLook(eye, c.look);
        EXPECT_EQ(camera->GetWorldPosition(), eye);
        EXPECT_EQ(camera->GetCentre(), centre);
        const D3DXVECTOR3 look = camera->GetLookAxis();
        ASSERT_TRUE(std::isfinite(look.x) && std::isfinite(look.y) && std::isfinite(look.z));
        EXPECT_NEAR(D3DXVec3Length(&look), 1, 1e-5f);
        EXPECT_NEAR(Pitch(*camera), pitch, 1e-5f);
        if (c.heading) {
            const D3DXVECTOR3 along = Normalised(D3DXVECTOR3(0, c.look.y, c.look.z));
            EXPECT_LT(Distance(look, D3DXVECTOR3(-std::cos(pitch), 0, 0) + along * std::sin(pitch)), 1e-5f);
        }
    }
}

TEST_F(RoundControlledCameraTest, SavedStatesGiveBackCentreLookAxisAndRoll)
{
    const auto camera = CameraAroundCentre();
    for (int i = 0; i < 5; ++i) {
        m_Input.Press(i < 3 ? VK_NEXT : VK_LEFT);
        Tick(*camera, 0, 0);
        m_Input.keys.clear();
    }
    const D3DXVECTOR3 eye = camera->GetWorldPosition(), look = camera->GetLookAxis();
    const float roll = camera->GetRoll();
    ASSERT_NE(roll, 0);

    m_Input.Press(VK_CONTROL);
    m_Input.Press('4');
    Tick(*camera, 0, 0);
    m_Input.keys.clear();
    ASSERT_TRUE(camera->SaveStates("saved.bin"));
    const ControlledCameraState record = Record(ReadBytes("saved.bin"), 4);
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(D3DXVECTOR3(record.position), eye);
    EXPECT_EQ(D3DXVECTOR3(record.sphereCentre), kCentre);
    EXPECT_EQ(D3DXVECTOR3(record.lookAxis), look);
    EXPECT_EQ(record.roll, roll);
    EXPECT_EQ(record.nearDistance, 0.5f);

    // Moved and rolled away, then digit 4 alone.
    for (int key : {VK_UP, VK_DELETE, VK_END}) {
        m_Input.Press(key);
        Tick(*camera, 0, 0);
        m_Input.keys.clear();
    }
    ASSERT_NE(camera->GetWorldPosition(), eye);
    m_Input.Press('4');
    Tick(*camera, 0, 0);
    m_Input.keys.clear();
    EXPECT_EQ(camera->GetWorldPosition(), eye);
    EXPECT_EQ(camera->GetCentre(), kCentre);
    EXPECT_EQ(camera->GetLookAxis(), look);
    EXPECT_EQ(camera->GetRoll(), roll);

    // Shift+4 empties the slot; an empty slot gives nothing back.
    m_Input.Press(VK_SHIFT);
    m_Input.Press('4');
    Tick(*camera, 0, 0);
    m_Input.keys.clear();
    EXPECT_EQ(camera->GetStates()[4].valid, 0);
}

TEST_F(RoundControlledCameraTest, OneOrbitingCameraApartFromTheFreeFlyOne)
{
    CRoundControlledCamera* camera = CRoundControlledCamera::Create(false);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CRoundControlledCamera::Create(true), camera);
    EXPECT_EQ(CRoundControlledCamera::GetInstance(), camera);
    EXPECT_EQ(CControlledCamera::GetInstance(), nullptr);

    struct CCase {
        int key;
        bool arrows, letters;
    } cases[] = {
        {VK_LBUTTON, true, true}, {VK_CONTROL, true, true}, {VK_CAPITAL, true, true}, {'7', true, true},
        {255, true, true},        {'W', false, true},       {VK_UP, true, false},     {VK_NEXT, true, false},
        {VK_DELETE, true, false}, {VK_INSERT, true, false}, {VK_RBUTTON, false, false}, {VK_SHIFT, false, false},
    };
    for (const CCase& c : cases) {
        camera->SetLetterKeys(false);
        EXPECT_EQ(camera->IsKeyHandled(c.key), c.arrows) << c.key;
        camera->SetLetterKeys(true);
        EXPECT_EQ(camera->IsKeyHandled(c.key), c.letters) << c.key;
    }
}
