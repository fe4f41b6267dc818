/*
 * Tests TriangleCubeIntersect against the cube of half-size 0.5 about the origin, and
 * TriangleIntersectsBox, its form for an axis-aligned box. Hand-made cases cover contact on faces,
 * edges and corners and degenerate triangles; a random test compares against an independent
 * separating-axis reference. Each CCase pairs a description with its triangle and the expected
 * answer.
 */
#include "Engine/Utils/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct CTriangle {
    D3DXVECTOR3 v1, v2, v3;
};

struct CCase {
    const char* what;
    CTriangle triangle;
    bool touches;
};

// Separating-axis distance between a triangle and the cube of half-size 0.5: positive when the
// two are apart (a lower bound of the gap), negative when they overlap (the smallest overlap).
float SeparatingAxisDistance(const CTriangle& t)
{
    // The 13 candidate axes of the separating-axis theorem for a triangle and a box: three face
    // normals, the triangle normal and the nine crosses of cube axes with triangle edges.
    const D3DXVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const D3DXVECTOR3 edges[3] = {t.v2 - t.v1, t.v3 - t.v2, t.v1 - t.v3};
    std::vector<D3DXVECTOR3> candidates(std::begin(axes), std::end(axes));
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &edges[0], &edges[1]);
    candidates.push_back(normal);
    for (const D3DXVECTOR3& axis : axes)
        for (const D3DXVECTOR3& edge : edges) {
            D3DXVECTOR3 cross;
            D3DXVec3Cross(&cross, &axis, &edge);
            candidates.push_back(cross);
        }

    // Starts below any real value so the first usable axis sets it.
    float distance = -1e30f;
    for (const D3DXVECTOR3& axis : candidates) {
        float length = D3DXVec3Length(&axis);
        // A degenerate triangle or an edge parallel to a cube axis gives a zero axis, which
        // separates nothing and would divide by zero below.
        if (length < 1e-6f)
            continue;
        float p1 = D3DXVec3Dot(&axis, &t.v1), p2 = D3DXVec3Dot(&axis, &t.v2), p3 = D3DXVec3Dot(&axis, &t.v3);
        float lo = std::min({p1, p2, p3}), hi = std::max({p1, p2, p3});
        // Half-width of the cube's projection onto the axis: for (1, 1, 0) it is 0.5 × 2 = 1.
        float reach = 0.5f * (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z));
        // Gap between the projected intervals [lo, hi] and [−reach, reach], divided by the axis
        // length to give a distance; the plane x = 0.6 on axis (1, 0, 0) gives 0.6 − 0.5 = 0.1.
        // The largest over all axes is kept, since one positive gap already separates.
        distance = std::max(distance, std::max(lo - reach, -reach - hi) / length);
    }
    return distance;
}

::testing::Message Describe(const CTriangle& t)
{
    return ::testing::Message() << "(" << t.v1.x << ", " << t.v1.y << ", " << t.v1.z << ") (" << t.v2.x << ", "
                                << t.v2.y << ", " << t.v2.z << ") (" << t.v3.x << ", " << t.v3.y << ", " << t.v3.z
                                << ")";
}

} // namespace

TEST(TriangleCube, KnownTriangles)
{
    // Several cases sit exactly at contact: the plane x + y + z = 1.4 cuts off the corner (0.5,
    // 0.5, 0.5), whose sum is 1.5, while 1.6 misses it.
    const CCase cases[] = {
        {"vertex inside", {{0.1f, 0.2f, 0.3f}, {5, 5, 5}, {5, 6, 5}}, true},
        {"vertex exactly on the face x = 0.5", {{0.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}}, true},
        {"large triangle around the cube centre", {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}, true},
        {"in the plane x = 0.6", {{0.6f, -5, -5}, {0.6f, 5, -5}, {0.6f, 0, 5}}, false},
        {"in the plane x = 0.5", {{0.5f, -5, -5}, {0.5f, 5, -5}, {0.5f, 0, 5}}, true},
        {"edge along a cube edge", {{0.5f, 0.5f, -5}, {0.5f, 0.5f, 5}, {3, 3, 0}}, true},
        {"edge beside a cube edge", {{0.51f, 0.51f, -5}, {0.51f, 0.51f, 5}, {3, 3, 0}}, false},
        {"edge through the cube", {{-5, 0.2f, 0}, {5, 0.2f, 0}, {0, 5, 3}}, true},
        {"cuts off a corner", {{1.4f, 0, 0}, {0, 1.4f, 0}, {0, 0, 1.4f}}, true},
        {"misses a corner", {{1.6f, 0, 0}, {0, 1.6f, 0}, {0, 0, 1.6f}}, false},
        {"cuts off the opposite corner", {{-1.4f, 0, 0}, {0, -1.4f, 0}, {0, 0, -1.4f}}, true},
        {"far away", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, false},
        {"all vertices at one outside point", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, false},
        {"all vertices at one inside point", {{0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}}, true},
        {"collapsed to a segment through the cube", {{-2, 0.1f, 0.1f}, {2, 0.1f, 0.1f}, {2, 0.1f, 0.1f}}, true},
        {"collapsed to a segment beside the cube", {{-2, 0.7f, 0}, {2, 0.7f, 0}, {2, 0.7f, 0}}, false},
        {"collinear vertices through the cube", {{-2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, true},
    };
    for (const CCase& c : cases) {
        const CTriangle& t = c.triangle;
        EXPECT_EQ(TriangleCubeIntersect(t.v1, t.v2, t.v3), c.touches) << c.what;
        // Rotating the vertices must not change the answer.
        EXPECT_EQ(TriangleCubeIntersect(t.v3, t.v1, t.v2), c.touches) << c.what << " (vertices rotated)";
    }
}

TEST(TriangleCube, AgreesWithSeparatingAxesAwayFromContact)
{
    // A fixed seed keeps the 20000 triangles the same on every run.
    std::mt19937 random(20261213);
    // Coordinates within 1.5 of the centre give many triangles on both sides of contact.
    std::uniform_real_distribution<float> coordinate(-1.5f, 1.5f);
    int touching = 0, apart = 0;
    for (int i = 0; i < 20000; ++i) {
        CTriangle t;
        for (D3DXVECTOR3* v : {&t.v1, &t.v2, &t.v3})
            *v = D3DXVECTOR3(coordinate(random), coordinate(random), coordinate(random));
        float distance = SeparatingAxisDistance(t);
        // Near-contact triangles are skipped, where float rounding could let either answer come
        // out.
        if (std::fabs(distance) < 1e-3f)
            continue;
        bool expected = distance < 0;
        (expected ? touching : apart)++;
        // ASSERT stops at the first mismatch and prints its triangle instead of thousands of
        // failures.
        ASSERT_EQ(TriangleCubeIntersect(t.v1, t.v2, t.v3), expected) << Describe(t) << " distance " << distance;
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    EXPECT_GT(touching, 1000);
    EXPECT_GT(apart, 1000);
}

TEST(TriangleBox, VerticesMappedIntoTheBoxCube)
{
    const D3DXVECTOR3 boxMin(10, 0, -4), boxMax(12, 1, 4);
    // The box spans x 10 to 12, y 0 to 1, z −4 to 4; the last case would touch the unit cube at
    // the origin but lies outside this box, so it shows the box's own bounds are used.
    const CCase cases[] = {
        {"vertex inside", {{11, 0.5f, 0}, {20, 0.5f, 0}, {20, 5, 0}}, true},
        {"vertex on the face x = 12", {{12, 0.5f, 0}, {20, 0.5f, 0}, {20, 5, 0}}, true},
        {"beyond the face x = 12", {{12.1f, 0.5f, 0}, {20, 0.5f, 0}, {20, 5, 0}}, false},
        {"spanning the box", {{0, 0.5f, -10}, {30, 0.5f, -10}, {15, 0.5f, 10}}, true},
        {"where the unit cube would be", {{-0.2f, -0.2f, 0}, {0.2f, -0.2f, 0}, {0, 0.2f, 0}}, false},
    };
    for (const CCase& c : cases) {
        const CTriangle& t = c.triangle;
        EXPECT_EQ(TriangleIntersectsBox(t.v1, t.v2, t.v3, boxMin, boxMax), c.touches) << c.what;
    }
}
