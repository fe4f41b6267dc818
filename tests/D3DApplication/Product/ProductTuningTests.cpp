// The product's moving parts in a running scene: the hearts' noise and the camera's turn
// attached at load, which tuning names the product listens to, the noise's strength acting at
// once while its seed only counts at the start, and the camera's speed changed mid-turn.
#include "ProductTestSupport.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kStep = 0.04f;

class ProductTuning : public ProductSetUp {
protected:
    ~ProductTuning() override { GetGlobalTimer()->SetSpeed(kStep); }

    // A fresh product on the fixture pack at scene time 0, frames kStep long.
    void StartScene()
    {
        GetGlobalTimer()->SetTime(0);
        RestartProduct();
        Load(ProductPack());
        // Loading sets the clock's own step.
        GetGlobalTimer()->SetSpeed(kStep);
    }

    // Heart_02's world matrix in each of 50 frames, with the tuning value changed (and the
    // change told to the product) after the first ten. The noise along one axis can rest at 0 for
    // a whole second, so the change is looked for over the whole path.
    std::vector<D3DXMATRIX> Heart02Path(const std::string& changed, float value)
    {
        StartScene();
        std::vector<D3DXMATRIX> path;
        for (int frame = 0; frame < 50; ++frame) {
            if (frame == 10 && !changed.empty()) {
                *m_App->m_Tuning.GetFloat(changed) = value;
                m_App->OnTuningChange(changed, m_App->m_Tuning.GetFloat(changed));
            }
            DrawProductFrame();
            path.push_back(m_App->m_pHeart02->GetWorldMatrix());
        }
        return path;
    }
};

bool SamePath(const std::vector<D3DXMATRIX>& a, const std::vector<D3DXMATRIX>& b)
{
    for (size_t frame = 0; frame < a.size(); ++frame)
        for (int i = 0; i < 16; ++i)
            if (std::abs((&a[frame]._11)[i] - (&b[frame]._11)[i]) > 1e-4f)
                return false;
    return a.size() == b.size();
}

} // namespace

// Without their turn the hearts keep their loaded orientation but still float: the offset of
// each heart from where it was loaded stays within its noise strength and keeps changing.
TEST_F(ProductTuning, HeartsFloatOnTheirNoiseWithoutTheirTurn)
{
    StartScene();
    *m_App->m_Tuning.GetFloat("HeartRotationSpeed") = 0;
    struct CCase {
        Object* heart;
        D3DXMATRIX placement;
        D3DXVECTOR3 strength;
    };
    const CCase cases[] = {
        {m_App->m_pHeart01, kHeart01Placement, {32, 31, 28}},
        {m_App->m_pHeart02, kHeart02Placement, {36, 30, 30}},
    };
    for (const CCase& c : cases)
        ASSERT_EQ(c.heart->GetModifierCount(), 2) << "a noise turn and a noise offset";
    ASSERT_EQ(m_App->m_pRotatingCamera->GetModifierCount(), 1);

    D3DXVECTOR3 furthest[2] = {}, previous[2] = {};
    int moves[2] = {}, wobbles[2] = {};
    for (int frame = 0; frame < 60; ++frame) {
        DrawProductFrame();
        for (int i = 0; i < 2; ++i) {
            const CCase& c = cases[i];
            SCOPED_TRACE(c.heart->GetName());
            EXPECT_EQ(c.heart->GetLocalMatrix(), c.placement);
            const D3DXMATRIX& world = c.heart->GetWorldMatrix();
            const D3DXVECTOR3 offset(world._41 - c.placement._41, world._42 - c.placement._42,
                                     world._43 - c.placement._43);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_LE(std::abs(offset[axis]), c.strength[axis] * 1.1f) << "axis " << axis;
                furthest[i][axis] = std::max(furthest[i][axis], std::abs(offset[axis]));
            }
            moves[i] += frame > 0 && offset != previous[i];
            previous[i] = offset;
            // The wobble turns the heart away from its loaded orientation.
            wobbles[i] += std::abs(world._11 - c.placement._11) + std::abs(world._23 - c.placement._23) > 1e-3f;
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(moves[i], 59) << "heart " << i + 1 << " moves every frame";
        EXPECT_GT(furthest[i].x + furthest[i].y + furthest[i].z, 3.0f) << "heart " << i + 1;
        EXPECT_GT(wobbles[i], 30) << "heart " << i + 1;
    }
}

TEST_F(ProductTuning, OnlyHeartNoiseNamesReadTheNoiseAgain)
{
    StartScene();
    struct CCase {
        const char* name;
        bool reads;
    };
    const CCase cases[] = {
        {"HeartNoise01TranslationStrengthX", true},
        {"HeartNoise02RotationSeedZ", true},
        {"HeartNoiseAnythingAfterTheStem", true},
        {"HeartNoise", true},
        {"HeartNois", false},
        {"heartNoise01TranslationStrengthX", false},
        {"CameraRotationSpeed", false},
        {"ClearColorR", false},
    };
    float strength = 32;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float before = m_App->m_HeartNoiseTranslation01.GetStrength().x;
        *m_App->m_Tuning.GetFloat("HeartNoise01TranslationStrengthX") = ++strength;
        float value = 5;
        m_App->OnTuningChange(c.name, &value);
        EXPECT_EQ(m_App->m_HeartNoiseTranslation01.GetStrength().x, c.reads ? strength : before);
        EXPECT_EQ(value, 5) << "the value is never changed";
    }
    EXPECT_EQ(m_App->m_pHeart01->GetModifierCount(), 2) << "a re-read attaches nothing";
}

TEST_F(ProductTuning, NoiseStrengthActsAtOnceAndTheSeedOnlyAtTheStart)
{
    const std::vector<D3DXMATRIX> untouched = Heart02Path("", 0);
    EXPECT_TRUE(SamePath(Heart02Path("", 0), untouched)) << "runs repeat";
    EXPECT_TRUE(SamePath(Heart02Path("HeartNoise02RotationSeedZ", 99), untouched));
    EXPECT_FALSE(SamePath(Heart02Path("HeartNoise02RotationStrengthZ", 1.5f), untouched));
    EXPECT_FALSE(SamePath(Heart02Path("HeartNoise02TranslationStrengthX", 80), untouched));
}

TEST_F(ProductTuning, CameraSpeedChangesTheTurnFromItsCurrentAngle)
{
    StartScene();
    Camera* camera = m_App->m_pRotatingCamera;
    ASSERT_TRUE(camera);
    DrawProductFrame();
    DrawProductFrame();
    // The turn of the camera's local matrix about Z from one frame to the next.
    const auto turnOfNextFrame = [&] {
        const D3DXMATRIX before = camera->GetLocalMatrix();
        DrawProductFrame();
        const D3DXMATRIX after = camera->GetLocalMatrix();
        return std::atan2(before._11 * after._12 - before._12 * after._11, before._11 * after._11 + before._12 * after._12);
    };
    EXPECT_NEAR(turnOfNextFrame(), 0.07f * kStep, 1e-5f);
    float speed = 2.0f;
    *m_App->m_Tuning.GetFloat("CameraRotationSpeed") = speed;
    const D3DXMATRIX before = camera->GetLocalMatrix();
    m_App->OnTuningChange("CameraRotationSpeed", &speed);
    EXPECT_EQ(camera->GetLocalMatrix(), before) << "no jump";
    EXPECT_NEAR(turnOfNextFrame(), 2.0f * kStep, 1e-5f);
}
