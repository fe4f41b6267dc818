// Object modifiers on the testing clock: the Z spin, the noise source (time-only noise, axis
// enabling, ranges, fades, the phase), the noise turn and offset with their resume rule, and
// the small helpers.
#include "SceneGraphTestSupport.h"

#include "Engine/Scene/ObjectModifiers.h"
#include "Engine/Utils/Noise.h"

#include <cmath>
#include <cstdlib>

namespace {

class Modifiers : public SceneGraphTest {
protected:
    // Puts the clock speed back to kDefaultStep when each test ends, so a test that changed it
    // with Frame does not leave its step length to the next test.
    ~Modifiers() override { GetGlobalTimer()->SetSpeed(kDefaultStep); }

    // One frame of the testing clock, delta seconds long.
    static void Frame(float delta)
    {
        // The speed must be set before Update, because that step's length is taken from it;
        // without Update the clock would not move and modifiers would see the previous frame's
        // time.
        GetGlobalTimer()->SetSpeed(delta);
        GetGlobalTimer()->Update();
    }

    // The step length the destructor restores after tests that change the speed.
    static constexpr float kDefaultStep = 0.01f;
};

// The angle of a matrix's turn about Z.
float TurnAboutZ(const D3DXMATRIX& m) { return std::atan2(m._12, m._11); }

} // namespace

TEST_F(Modifiers, RotationZSpinsTheCapturedMatrixByFrameDeltaTimesSpeed)
{
    Object object("Spinner");
    object.GetLocalMatrix() = Translation(3, 4, 5);
    // Seeds std::rand so that the run repeats if the start angle checked below comes from it.
    std::srand(7);
    CRotationModifierZ spin;

    // Speed 0: the first application still turns the captured matrix by the start angle.
    Frame(0.5f);
    // The first application captures the local matrix as it is now, the pure translation (3, 4,
    // 5), and turns it by the start angle even though the speed is still 0.
    spin.Apply(&object);
    const float start = TurnAboutZ(object.GetLocalMatrix());
    EXPECT_NE(start, 0.0f);
    // Row-vector order: translate first, then rotate about the origin.
    ExpectMatrixNear(Translation(3, 4, 5) * RotationZ(start), object.GetLocalMatrix());

    // Each frame turns the matrix captured first (no compounding) by delta × speed more.
    spin.SetSpeed(D3DX_PI / 2);
    // Speed π/2 times a 0.5 s frame gives π/4 per frame, so frame 3 expects start + 3π/4 applied
    // to the captured translation, not to the matrix the previous frame left.
    for (int frame = 1; frame <= 3; ++frame) {
        Frame(0.5f);
        spin.Apply(&object);
        ExpectMatrixNear(Translation(3, 4, 5) * RotationZ(start + float(frame) * D3DX_PI / 4),
                         object.GetLocalMatrix());
    }
}

// After a week of turning, a slow turn still advances by its small step every frame.
TEST_F(Modifiers, RotationZKeepsItsStepAfterDaysOfTurning)
{
    Object object("Spinner");
    CRotationModifierZ spin;
    // One 1 s frame at this speed turns the object by a week of turning at 0.07 rad/s, about 42336
    // rad; floats that large are about 0.004 apart, more than the 0.00117 rad step checked next.
    spin.SetSpeed(0.07f * 86400 * 7);
    Frame(1.0f);
    spin.Apply(&object);
    spin.SetSpeed(0.07f);
    for (int frame = 0; frame < 20; ++frame) {
        const float before = TurnAboutZ(object.GetLocalMatrix());
        Frame(1.0f / 60);
        spin.Apply(&object);
        // std::remainder folds the difference into [−π, π], so a jump of the atan2 angle across ±π
        // is not read as a whole turn.
        const float turned = std::remainder(TurnAboutZ(object.GetLocalMatrix()) - before, 2 * D3DX_PI);
        EXPECT_NEAR(turned, 0.07f / 60, 2e-5f) << "frame " << frame;
    }
}

TEST_F(Modifiers, RotationZResumesAFrozenObject)
{
    Object parent("Parent"), child("Child");
    parent.AttachChild(&child);
    parent.SetUpdatesSuspended(true);
    child.SetUpdatesSuspended(true);
    CRotationModifierZ spin;
    // Applying the spin to a suspended object must clear the suspension on it and on every object
    // below it.
    spin.Apply(&parent);
    EXPECT_FALSE(parent.AreUpdatesSuspended());
    EXPECT_FALSE(child.AreUpdatesSuspended()) << "the subtree resumes with it";
}

TEST_F(Modifiers, NoiseOverTimeAloneSamplesOneDimensionalNoisePerAxis)
{
    CNoiseCoord noise;
    noise.SetFrequency(2.0f);
    noise.SetStrength(3.0f);
    noise.SetPhase(0.25f);
    for (float t : {0.0f, 0.3f, 1.7f, 4.05f}) {
        SetClock(t);
        const float* n = noise.GetValue();
        // Frequency times clock time plus phase, e.g. t = 1.7 gives 2 × 1.7 + 0.25 = 3.65.
        const float time = 2.0f * t + 0.25f;
        // Each axis puts the time in its own coordinate slot, with zeros in the other two, and
        // scales by strength 3: x in the third slot, y in the second, z in the first.
        EXPECT_NEAR(n[0], ImprovedNoise3(0, 0, time) * 3, 1e-5) << t;
        EXPECT_NEAR(n[1], ImprovedNoise3(0, time, 0) * 3, 1e-5) << t;
        EXPECT_NEAR(n[2], ImprovedNoise3(time, 0, 0) * 3, 1e-5) << t;
    }
}

TEST_F(Modifiers, NoiseSamplesItsPositionScaledPerAxis)
{
    CNoiseCoord noise;
    noise.SetFrequency(1.0f, 0.5f, 0.25f);
    noise.SetStrength(D3DXVECTOR3(1, 2, 4));
    noise.SetScale(D3DXVECTOR3(0.5f, 0.25f, 2.0f));
    noise.SetPosition(D3DXVECTOR3(1.5f, 3.0f, 0.7f));
    SetClock(1.3f);
    const float* n = noise.GetValue();
    // Position times scale per axis: 1.5 × 0.5 = 0.75, 3.0 × 0.25 = 0.75, 0.7 × 2 = 1.4.
    const float sx = 0.75f, sy = 0.75f, sz = 1.4f;
    // Each axis's time term is 1.3 times its own frequency (1.3, 0.65, 0.325), placed in that
    // axis's slot; the other two scaled coordinates fill the remaining slots in order.
    EXPECT_NEAR(n[0], ImprovedNoise3(sy, sz, 1.3f), 1e-5);
    EXPECT_NEAR(n[1], ImprovedNoise3(sx, 0.65f, sz) * 2, 1e-5);
    EXPECT_NEAR(n[2], ImprovedNoise3(0.325f, sx, sy) * 4, 1e-5);
}

TEST_F(Modifiers, AxesAreEnabledByStrengthAndStayEnabled)
{
    CNoiseCoord noise;
    noise.SetFrequency(1.0f);
    SetClock(0.37f);
    // Zero strength enables no axis, so every value reads 0.
    noise.SetStrength(0.0f);
    const float* n = noise.GetValue();
    EXPECT_EQ(D3DXVECTOR3(n[0], n[1], n[2]), D3DXVECTOR3(0, 0, 0)) << "no axis enabled";

    // Only z passes the strength threshold here; below, the x and y axes read the mapped constant
    // as well, which the messages credit to the range.
    noise.SetStrength(D3DXVECTOR3(0, 5e-7f, 2e-6f));
    // As a range, an enabled axis maps the noise, a disabled one reports the unmapped 0.5.
    noise.SetRange(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1));
    n = noise.GetValue();
    EXPECT_FLOAT_EQ(n[0], 1.0f) << "enabled by the range";
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_FLOAT_EQ(n[2], 1.0f);

    // A new object, so no axis has yet been enabled by a range.
    CNoiseCoord fresh;
    fresh.SetStrength(D3DXVECTOR3(0, 5e-7f, 2e-6f));
    // Zeroing the strength afterwards does not disable z, which was enabled by the earlier 2e-6.
    fresh.SetStrength(0.0f);
    // The zero range maps the one enabled axis, z, to 0, while x and y stay unmapped at 0.5.
    fresh.SetRange(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    n = fresh.GetValue();
    EXPECT_FLOAT_EQ(n[0], 0.5f) << "never enabled";
    EXPECT_FLOAT_EQ(n[1], 0.5f) << "5e-7 is below the threshold";
    EXPECT_FLOAT_EQ(n[2], 0.0f) << "enabled once by 2e-6, it stays enabled";
}

TEST_F(Modifiers, FadeMovesTheFactorLinearlyAndHolds)
{
    CNoiseCoord noise;
    noise.SetRange(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1)); // a constant 1 on every axis
    // Starts at factor 1 and moves linearly to 0.5 over 2 s: 1 − 0.5 × t / 2, e.g. t = 1.9 gives
    // 0.525; from t = 2 on it holds 0.5.
    noise.SetFade(0.5f, 2.0f);
    struct CCase {
        float time, factor;
    } cases[] = {{0, 1}, {0.5f, 0.875f}, {1, 0.75f}, {1.9f, 0.525f}, {2, 0.5f}, {5, 0.5f}};
    for (const CCase& c : cases) {
        SetClock(c.time);
        EXPECT_NEAR(noise.GetValue()[0], c.factor, 1e-5) << c.time;
    }
    // Set with the clock at 5 s and a zero duration, the factor jumps to 2 at once.
    noise.SetFade(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(noise.GetValue()[1], 2.0f) << "no duration: at once";
}

TEST_F(Modifiers, PhaseIsTakenAtTheFirstEvaluationOnly)
{
    CNoiseCoord noise;
    noise.SetFrequency(1.0f);
    noise.SetStrength(1.0f);
    noise.SetPhase(0.5f);
    SetClock(0.1f);
    // The phase is read here: 1 × 0.1 + 0.5 = 0.6.
    EXPECT_NEAR(noise.GetValue()[0], ImprovedNoise3(0, 0, 0.6f), 1e-6);
    noise.SetPhase(10.0f);
    // The phase of 10 set after the first evaluation leaves the sample at time 0.6.
    EXPECT_NEAR(noise.GetValue()[0], ImprovedNoise3(0, 0, 0.6f), 1e-6);
}

TEST_F(Modifiers, NoiseRotationTurnsInTheObjectsFrameAboveTheEpsilon)
{
    struct CCase {
        const char* what;
        float factor;
        bool turns;
    } cases[] = {{"1e-8 rad is no turn", 1e-8f, false}, {"1e-6 rad turns", 1e-6f, true}, {"1 rad", 1.0f, true}};
    for (const CCase& c : cases) {
        Object object("Turned");
        const D3DXMATRIX world = RotationZ(0.3f) * Translation(10, 0, 0);
        object.GetWorldMatrix() = world;
        CNoiseRotation rotation;
        // x enabled at 1, y and z disabled (0.5 each), all times the factor.
        rotation.SetRange(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 0));
        rotation.SetFade(c.factor, 0);
        rotation.Apply(&object);
        if (!c.turns) {
            // A zero tolerance demands the matrix be left exactly unchanged below the epsilon.
            ExpectMatrixNear(world, object.GetWorldMatrix(), 0);
            continue;
        }
        D3DXMATRIX rx, ry, rz;
        D3DXMatrixRotationX(&rx, c.factor);
        D3DXMatrixRotationY(&ry, 0.5f * c.factor);
        D3DXMatrixRotationZ(&rz, 0.5f * c.factor);
        // The turn is prepended to the world matrix in Y, X, Z order, so it happens in the
        // object's own frame.
        ExpectMatrixNear(ry * rx * rz * world, object.GetWorldMatrix(), 1e-6f);
        SCOPED_TRACE(c.what);
        // A turn prepended this way leaves the world translation row, (10, 0, 0), unmoved.
        ExpectVectorNear(D3DXVECTOR3(10, 0, 0), MatrixTranslation(object.GetWorldMatrix()));
    }
    EXPECT_EQ(CNoiseRotation().GetTypeName(), "NoiseRotation");
}

TEST_F(Modifiers, NoiseTranslationOffsetsInWorldSpaceAndResumes)
{
    Object object("Moved");
    object.GetWorldMatrix() = RotationZ(D3DX_PI / 2) * Translation(1, 2, 3);
    object.SetUpdatesSuspended(true);
    CNoiseTranslation translation;
    translation.SetRange(D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(4, 5, 6));
    translation.Apply(&object);
    // (1, 2, 3) + (4, 5, 6): the offset is added in world space, not turned by the object's 90°
    // rotation about Z.
    ExpectVectorNear(D3DXVECTOR3(5, 7, 9), MatrixTranslation(object.GetWorldMatrix()));
    EXPECT_NEAR(TurnAboutZ(object.GetWorldMatrix()), D3DX_PI / 2, 1e-6);
    EXPECT_FALSE(object.AreUpdatesSuspended());
    EXPECT_EQ(translation.GetTypeName(), "NoiseTranslation");
}

TEST_F(Modifiers, NoiseScaleScalesInTheObjectsFrame)
{
    Object object("Scaled");
    object.GetWorldMatrix() = Translation(1, 2, 3);
    CNoiseCoord noise;
    noise.SetRange(D3DXVECTOR3(2, 3, 4), D3DXVECTOR3(2, 3, 4));
    // Prepending the scale leaves the translation (1, 2, 3) unscaled.
    ApplyNoiseScale(noise, &object);
    D3DXMATRIX expected;
    D3DXMatrixScaling(&expected, 2, 3, 4);
    ExpectMatrixNear(expected * Translation(1, 2, 3), object.GetWorldMatrix());
}

TEST_F(Modifiers, HelpersOfTheModifiers)
{
    // Equal bounds return that bound.
    EXPECT_EQ(RandomFloat(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 100; ++i) {
        const float r = RandomFloat(-1, 3);
        EXPECT_GE(r, -1.0f);
        EXPECT_LE(r, 3.0f);
    }
    struct CCase {
        float x, sign;
    } signs[] = {{-2, -1}, {-1e-30f, -1}, {0, 1}, {-0.0f, 1}, {5, 1}};
    for (const CCase& c : signs)
        EXPECT_EQ(Sign(c.x), c.sign) << c.x;

    const D3DXVECTOR3 point(0.3f, 1.1f, -0.6f);
    // The point scaled by 2 is (0.6, 2.2, −1.2), and the last slot of every axis holds 1.0 (2 ×
    // 0.5); each axis samples the other two scaled coordinates and scales by strengths 1, 2 and 3.
    const D3DXVECTOR3 moved = NoiseDisplacePoint(point, 2.0f, {0.5f, 2.0f, {1, 2, 3}});
    ExpectVectorNear(point + D3DXVECTOR3(ImprovedNoise3(2.2f, -1.2f, 1.0f), ImprovedNoise3(0.6f, -1.2f, 1.0f) * 2,
                                         ImprovedNoise3(0.6f, 2.2f, 1.0f) * 3),
                     moved, 1e-5f);
}
