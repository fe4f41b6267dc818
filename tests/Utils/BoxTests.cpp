/*
 * Checks the geometry helpers against hand-worked cases: the ray and sphere tests against an
 * axis-aligned box, the sphere test against a box placed by a world matrix, the conversion of a
 * direction to yaw and pitch, angle advancing that wraps within one turn, and the decoding of
 * vertex format flags into offsets. Each test is a table of cases run through one call, with a
 * description streamed into its failure message. Boxes are given as minimum and maximum corners
 * and include their surface, so touching cases are expected to hit.
 */
#include "Engine/Utils/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Pi rounded to float; most angles below are compared with a tolerance.
constexpr float kPi = 3.1415927f;
const D3DXVECTOR3 kUnitMin(-1, -1, -1), kUnitMax(1, 1, 1);

::testing::Message Describe(const D3DXVECTOR3& v)
{
    // Formats a vector for failure messages.
    return ::testing::Message() << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

} // namespace

TEST(RayBox, SlabTestCases)
{
    struct CCase {
        const char* what;
        D3DXVECTOR3 start, direction, boxMin, boxMax;
        bool hit;
    };
    // Direction comes before start in RayIntersectsBox. A ray starting inside or on the box hits
    // whatever its direction, a box behind the start misses, and grazing a face, edge or corner
    // counts. A y component of -9e-6 is taken as zero, so that ray counts as parallel and misses,
    // although it would sink 3.6e-5 by x = -1, below the top face; -2e-5 is kept and hits. A zero
    // direction hits only from inside.
    const CCase cases[] = {
        {"from the centre along x", {0, 0, 0}, {1, 0, 0}, kUnitMin, kUnitMax, true},
        {"from inside, oblique", {0.5f, -0.5f, 0.2f}, {0.3f, -0.7f, 0.2f}, kUnitMin, kUnitMax, true},
        {"on a face, pointing away", {1, 0, 0}, {1, 0, 0}, kUnitMin, kUnitMax, true},
        {"box behind the start", {5, 0, 0}, {1, 0, 0}, kUnitMin, kUnitMax, false},
        {"pointing away from the box", {-5, 0, 0}, {-1, 0, 0}, kUnitMin, kUnitMax, false},
        {"oblique, box behind", {3, 3, 3}, {1, 1, 1}, kUnitMin, kUnitMax, false},
        {"straight through", {-5, 0.5f, 0}, {1, 0, 0}, kUnitMin, kUnitMax, true},
        {"along the top face", {-5, 1, 0}, {1, 0, 0}, kUnitMin, kUnitMax, true},
        {"just above the top face", {-5, 1.0001f, 0}, {1, 0, 0}, kUnitMin, kUnitMax, false},
        {"along an edge", {-5, 1, 1}, {1, 0, 0}, kUnitMin, kUnitMax, true},
        {"touching one corner only", {0, 2, 1}, {1, -1, 0}, kUnitMin, kUnitMax, true},
        {"passing beside a corner", {0, 2.01f, 1}, {1, -1, 0}, kUnitMin, kUnitMax, false},
        {"through two corners", {-2, -2, -2}, {1, 1, 1}, kUnitMin, kUnitMax, true},
        {"tiny slope counts as parallel", {-5, 1.00001f, 0}, {1, -0.000009f, 0}, kUnitMin, kUnitMax, false},
        {"larger slope reaches the box", {-5, 1.00001f, 0}, {1, -0.00002f, 0}, kUnitMin, kUnitMax, true},
        {"zero direction inside", {0.2f, 0.2f, 0.2f}, {0, 0, 0}, kUnitMin, kUnitMax, true},
        {"zero direction outside", {0, 0, 2}, {0, 0, 0}, kUnitMin, kUnitMax, false},
        {"unnormalised direction", {-50, 0, 0}, {1000, 0, 0}, kUnitMin, kUnitMax, true},
        {"flat box crossed", {0, 5, 0}, {0, -1, 0}, {-1, 0, -1}, {1, 0, 1}, true},
        {"flat box, parallel in its plane", {-5, 0, 0}, {1, 0, 0}, {-1, 0, -1}, {1, 0, 1}, true},
        {"point box hit", {-3, 4, 0}, {3, -4, 0}, {0, 0, 0}, {0, 0, 0}, true},
        {"offset box missed", {0, 0, 0}, {0, 1, 0}, {2, 2, 2}, {3, 3, 3}, false},
        {"offset box hit", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, true},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(RayIntersectsBox(c.direction, c.start, c.boxMin, c.boxMax), c.hit) << c.what;
}

TEST(SphereBox, DistanceToTheClosedBox)
{
    struct CCase {
        const char* what;
        D3DXVECTOR3 centre;
        float radius;
        D3DXVECTOR3 boxMin, boxMax;
        bool hit;
    };
    // Hits compare the radius with the distance from the centre to the nearest point of the closed
    // box: from (4, 5, 0) the nearest is the edge point (1, 1, 0), 5 away; from (-3, -3, -2) the
    // corner, 3 away; from the origin the offset box's corner (2, 2, 2), about 3.46 away, between
    // 3.4 and 3.5.
    const CCase cases[] = {
        {"centre inside, zero radius", {0.5f, 0, -0.5f}, 0, kUnitMin, kUnitMax, true},
        {"centre on a corner, zero radius", {1, 1, 1}, 0, kUnitMin, kUnitMax, true},
        {"surface just reaches a face", {3, 0, 0}, 2, kUnitMin, kUnitMax, true},
        {"surface just short of a face", {3, 0, 0}, 1.999f, kUnitMin, kUnitMax, false},
        {"surface just reaches an edge", {4, 5, 0}, 5, kUnitMin, kUnitMax, true},
        {"surface just short of an edge", {4, 5, 0}, 4.999f, kUnitMin, kUnitMax, false},
        {"below every minimum", {-3, -3, -2}, 3, kUnitMin, kUnitMax, true},
        {"below every minimum, too small", {-3, -3, -2}, 2.9f, kUnitMin, kUnitMax, false},
        {"point box", {0, 3, 4}, 5, {0, 0, 0}, {0, 0, 0}, true},
        {"offset box", {0, 0, 0}, 3.4f, {2, 2, 2}, {3, 3, 3}, false},
        {"offset box reached", {0, 0, 0}, 3.5f, {2, 2, 2}, {3, 3, 3}, true},
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(SphereIntersectsBox(c.boxMin, c.boxMax, c.radius, c.centre), c.hit) << c.what;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // An identity world must give the same answer as the untransformed test.
        EXPECT_EQ(SphereIntersectsTransformedBox(c.boxMin, c.boxMax, c.radius, identity, c.centre), c.hit)
            << c.what << " (identity world)";
    }
}

TEST(SphereTransformedBox, BoxInObjectSpace)
{
    D3DXMATRIX translate, scale, rotate, turnedAndMoved;
    D3DXMatrixTranslation(&translate, 10, 0, 0);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationZ(&rotate, kPi / 2);
    // D3DX matrices act on row vectors, so this turns first and then moves.
    turnedAndMoved = rotate * translate;
    // The box [0,1]x[0,4]x[0,1] turned a quarter about z lies over x in [6, 10], y in [0, 1].
    const D3DXVECTOR3 longMin(0, 0, 0), longMax(1, 4, 1);

    struct CCase {
        const char* what;
        const D3DXMATRIX& world;
        D3DXVECTOR3 boxMin, boxMax, centre;
        float radius;
        bool hit;
    };
    // Translated by 10, the unit box spans x 9 to 11, so a centre at 13 is 2 away; scaled by 2, it
    // spans -2 to 2, so a centre at 5 is 3 away; the turned box's face at x = 6 is 1 from x = 5,
    // and from (8, 2) its top at y = 1 is also 1 away.
    const CCase cases[] = {
        {"translated, reaching", translate, kUnitMin, kUnitMax, {13, 0, 0}, 2.01f, true},
        {"translated, short", translate, kUnitMin, kUnitMax, {13, 0, 0}, 1.9f, false},
        {"translation ignored would miss", translate, kUnitMin, kUnitMax, {0, 0, 0}, 1, false},
        {"scaled up, reaching", scale, kUnitMin, kUnitMax, {5, 0, 0}, 3.01f, true},
        {"scaled up, short", scale, kUnitMin, kUnitMax, {5, 0, 0}, 2.9f, false},
        {"turned and moved, reaching", turnedAndMoved, longMin, longMax, {5, 0.5f, 0.5f}, 1.01f, true},
        {"turned and moved, short", turnedAndMoved, longMin, longMax, {5, 0.5f, 0.5f}, 0.9f, false},
        {"turned and moved, far side", turnedAndMoved, longMin, longMax, {8, 2, 0.5f}, 0.9f, false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SphereIntersectsTransformedBox(c.boxMin, c.boxMax, c.radius, c.world, c.centre), c.hit) << c.what;
}

TEST(SphereTransformedBox, WorldWithoutUsableInverseKeepsTheObject)
{
    D3DXMATRIX flattened, zero, notANumber, tiny;
    D3DXMatrixScaling(&flattened, 1, 1, 0);
    ZeroMemory(&zero, sizeof(zero));
    D3DXMatrixIdentity(&notANumber);
    notANumber._11 = std::numeric_limits<float>::quiet_NaN();
    D3DXMatrixScaling(&tiny, 1e-30f, 1e-30f, 1e-30f);

    // Flattened, zero, NaN and vanishingly small matrices must all report a hit for a sphere far
    // from the box, since none of them gives a usable inverse.
    const D3DXVECTOR3 farAway(1000, 1000, 1000);
    for (const D3DXMATRIX* world : {&flattened, &zero, &notANumber, &tiny})
        EXPECT_TRUE(SphereIntersectsTransformedBox(kUnitMin, kUnitMax, 1, *world, farAway))
            << "matrix with _11 = " << world->_11 << ", _33 = " << world->_33;
}

TEST(DirectionAngles, KnownDirections)
{
    struct CCase {
        D3DXVECTOR3 direction;
        float yaw, pitch;
    };
    const float half = std::sqrt(0.5f);
    // Yaw is the angle of the xy part from the x axis, in the range -pi/2 to 3pi/2, so (-half,
    // -half) gives 5pi/4 rather than -3pi/4. Pitch is minus the arcsine of z, so +z gives -pi/2. A
    // zero vector gives 0 for both, and a z of 2 gives pitch 0.
    const CCase cases[] = {
        {{1, 0, 0}, 0, 0},
        {{-1, 0, 0}, kPi, 0},
        {{0, 1, 0}, kPi / 2, 0},
        {{0, -1, 0}, -kPi / 2, 0},
        {{0, 0, 1}, 0, -kPi / 2},
        {{0, 0, -1}, 0, kPi / 2},
        {{0, 0, 0}, 0, 0},
        {{half, half, 0}, kPi / 4, 0},
        {{-half, -half, 0}, 5 * kPi / 4, 0},
        {{half, -half, 0}, -kPi / 4, 0},
        {{-half, half, 0}, 3 * kPi / 4, 0},
        {{0.5f, 0, -half}, 0, kPi / 4},
        // The pitch is taken from z as given; the yaw from the xy part whatever its length.
        {{-5, 0, 0.5f}, kPi, -kPi / 6},
        {{0, 0, 2}, 0, 0},
    };
    for (const CCase& c : cases) {
        float yaw = -99, pitch = -99;
        DirectionToAngles(c.direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 2e-6f) << Describe(c.direction);
        EXPECT_NEAR(pitch, c.pitch, 2e-6f) << Describe(c.direction);

        // Either output pointer may be null, and each output must come out the same alone as
        // together.
        float onlyYaw = -99, onlyPitch = -99;
        DirectionToAngles(c.direction, &onlyYaw, nullptr);
        DirectionToAngles(c.direction, nullptr, &onlyPitch);
        EXPECT_EQ(onlyYaw, yaw);
        EXPECT_EQ(onlyPitch, pitch);
    }
    float yaw = 0;
    DirectionToAngles({-1, 0, 0}, &yaw, nullptr);
    // Straight back must give exactly the float pi, not merely a nearby value.
    EXPECT_EQ(yaw, 3.1415927f);
}

TEST(DirectionAngles, InverseOfTheRotationConvention)
{
    // Yaw covers the whole range DirectionToAngles returns, starting just inside it; pitch stays
    // within 1.5 of zero, away from straight up and down, where yaw is undefined.
    for (float yaw = -kPi / 2 + 0.05f; yaw < 3 * kPi / 2; yaw += 0.1f) {
        for (float pitch = -1.5f; pitch <= 1.5f; pitch += 0.1f) {
            D3DXMATRIX aboutY, aboutZ, rotation;
            D3DXMatrixRotationY(&aboutY, pitch);
            D3DXMatrixRotationZ(&aboutZ, yaw);
            // Pitch about y is applied first, then yaw about z, turning the x axis into (cos p cos
            // y, cos p sin y, -sin p), which is checked before converting back.
            rotation = aboutY * aboutZ;
            D3DXVECTOR3 direction;
            const D3DXVECTOR3 unitX(1, 0, 0);
            D3DXVec3TransformNormal(&direction, &unitX, &rotation);
            EXPECT_NEAR(direction.x, std::cos(pitch) * std::cos(yaw), 1e-5f);
            EXPECT_NEAR(direction.y, std::cos(pitch) * std::sin(yaw), 1e-5f);
            EXPECT_NEAR(direction.z, -std::sin(pitch), 1e-5f);

            float gotYaw, gotPitch;
            DirectionToAngles(direction, &gotYaw, &gotPitch);
            EXPECT_NEAR(gotYaw, yaw, 2e-4f) << Describe(direction);
            EXPECT_NEAR(gotPitch, pitch, 2e-4f) << Describe(direction);
        }
    }
}

TEST(AdvanceAngle, StaysWithinOneTurn)
{
    struct CCase {
        float angle, step, expected;
    };
    // Every result lies in [0, 2pi): a step of -1e-9 from 0 rounds to 2pi in float and must come
    // back as 0, and seven whole turns end where they began.
    const CCase cases[] = {
        {1.0f, 0.5f, 1.5f},
        {2 * kPi - 0.005f, 0.02f, 0.015f},  // across the full turn
        {0.01f, -0.02f, 2 * kPi - 0.01f},   // backwards across zero
        {0.0f, 2 * kPi, 0.0f},
        {0.5f, 7 * 2 * kPi, 0.5f},          // several turns in one step
        {0.0f, -1e-9f, 0.0f},               // rounds up to the full turn: taken as 0
    };
    for (const CCase& c : cases) {
        const float got = AdvanceAngle(c.angle, c.step);
        EXPECT_NEAR(got, c.expected, 2e-5f) << c.angle << " + " << c.step;
        EXPECT_GE(got, 0.0f);
        EXPECT_LT(got, 2 * kPi);
    }
}

// A slow turn (0.07 rad/s at 60 frames a second) keeps its step however long it has run.
TEST(AdvanceAngle, SmallStepsSurviveDaysOfTurning)
{
    const float step = 0.07f / 60;
    // Starts from the angle after seven days at 0.07 rad/s, 42336 rad, reduced to one turn in a
    // single call.
    float angle = AdvanceAngle(0.0f, 0.07f * 86400 * 7);
    for (int frame = 0; frame < 100; ++frame) {
        const float next = AdvanceAngle(angle, step);
        // Measures each step taken, adding a turn when next wrapped past zero; it must stay within
        // 1e-6 of 0.07/60, which holds only while the stored angle stays within one turn.
        const float advanced = next >= angle ? next - angle : next + 2 * kPi - angle;
        EXPECT_NEAR(advanced, step, 1e-6f) << "frame " << frame;
        angle = next;
    }
}

TEST(CFvfLayout, DecodedOffsets)
{
    struct CCase {
        DWORD fvf;
        CFvfLayout layout;
    };
    // Fields are normal present and offset, diffuse present and offset, texture set count and
    // offset. Position takes 12 bytes, a normal 12, diffuse and specular 4 each; an absent part
    // keeps the offset where it would start, specular alone moves the texture offset from 12 to
    // 16, and 0xF00 expects 15 texture sets.
    const CCase cases[] = {
        {D3DFVF_XYZ, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, {1, 12, 1, 24, 1, 28}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {1, 12, 0, 24, 1, 24}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, {0, 12, 1, 12, 1, 16}},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX1, {0, 12, 0, 12, 1, 16}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, {0, 12, 1, 12, 2, 20}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3, {1, 12, 1, 24, 3, 32}},
        {D3DFVF_XYZ | 0xF00, {0, 12, 0, 12, 15, 12}},
    };
    for (const CCase& c : cases) {
        CFvfLayout got = DecodeFvfLayout(c.fvf);
        // The layouts are compared byte for byte, and every field is printed on failure.
        EXPECT_EQ(std::memcmp(&got, &c.layout, sizeof(CFvfLayout)), 0)
            << std::hex << "fvf 0x" << c.fvf << std::dec << ": got " << int(got.hasNormal) << ","
            << int(got.normalOffset) << "," << int(got.hasDiffuse) << "," << int(got.diffuseOffset) << ","
            << int(got.texCoordSets) << "," << int(got.texCoordOffset);
        // With texture sets of two floats after the offset, the vertex ends where D3DX says.
        if (got.texCoordSets > 0) {
            EXPECT_EQ(got.texCoordOffset + 8u * got.texCoordSets, D3DXGetFVFVertexSize(c.fvf))
                << std::hex << "fvf 0x" << c.fvf;
        }
    }
}
