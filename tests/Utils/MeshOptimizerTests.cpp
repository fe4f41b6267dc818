// The vertex-cache optimisers: the same triangles in the same winding after both steps, every
// index valid, a remap that is a permutation, and a miss ratio never worse than the input's.
#include "Engine/Utils/MeshOptimizer.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using Triangle = std::array<uint32_t, 3>;

// A grid of columns × rows vertices, its quads in row order (the order modelling tools write).
std::vector<uint16_t> Grid(uint32_t columns, uint32_t rows)
{
    std::vector<uint16_t> indices;
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            // For the quad at row r and column c, a is its top-left vertex, b is right of it, d is
            // below it, and e is diagonal; in Grid(120, 40) at r 1, c 0 they are 120, 121, 240 and
            // 241.
            const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + 1), d = uint16_t(a + columns),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    return indices;
}

std::vector<uint16_t> ShuffledFaces(std::vector<uint16_t> indices, unsigned seed)
{
    std::vector<Triangle> faces;
    for (size_t i = 0; i < indices.size(); i += 3)
        faces.push_back({indices[i], indices[i + 1], indices[i + 2]});
    // A fixed seed keeps the shuffle the same on each run; whole triangles move, so every corner
    // order is kept.
    std::shuffle(faces.begin(), faces.end(), std::mt19937(seed));
    indices.clear();
    for (const Triangle& f : faces)
        indices.insert(indices.end(), {uint16_t(f[0]), uint16_t(f[1]), uint16_t(f[2])});
    return indices;
}

// Each triangle rotated to start at its smallest corner (keeping the winding), all sorted.
std::vector<Triangle> Canonical(const std::vector<Triangle>& triangles)
{
    std::vector<Triangle> result;
    for (Triangle t : triangles) {
        // Rotation keeps the cyclic order: {5, 2, 9} becomes {2, 9, 5}, and the reversed winding
        // {2, 5, 9} stays distinct.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        result.push_back(t);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<Triangle> Triangles(const std::vector<uint16_t>& indices)
{
    std::vector<Triangle> triangles;
    // A trailing part of a triangle is left out.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    return triangles;
}

std::vector<uint16_t> Shifted(std::vector<uint16_t> indices, uint16_t by)
{
    // The addition wraps modulo 65536: shifting by 65536 - 30 puts Grid(10, 3)'s 30 vertices at
    // 65506 to 65535.
    for (uint16_t& i : indices)
        i = uint16_t(i + by);
    return indices;
}

// A closed fan of spokes triangles around vertex 0, like the pole of a sphere.
std::vector<uint16_t> Fan(uint16_t spokes)
{
    std::vector<uint16_t> indices;
    for (uint16_t s = 1; s <= spokes; ++s)
        indices.insert(indices.end(), {0, s, uint16_t(s % spokes + 1)});
    return indices;
}

struct CCase {
    const char* what;
    std::vector<uint16_t> indices;
    uint32_t vertexCount;
};

} // namespace

TEST(MeshOptimizer, ReordersWithoutChangingTheMesh)
{
    // Grid(256, 130) has 255 × 129 × 2 = 65790 faces, more than 65535; in the degenerate case
    // vertices 4, 6, 7 and 8 are never used.
    const CCase cases[] = {
        {"grid in row order", Grid(120, 40), 120 * 40},
        {"grid with shuffled faces", ShuffledFaces(Grid(60, 60), 7), 60 * 60},
        {"one triangle", {2, 0, 1}, 3},
        {"degenerate triangles and unused vertices", {0, 0, 1, 1, 2, 3, 3, 3, 3, 5, 2, 1}, 9},
        {"two separate strips", [] {
             std::vector<uint16_t> a = Grid(10, 3), b = Shifted(Grid(10, 3), 30);
             a.insert(a.end(), b.begin(), b.end());
             return ShuffledFaces(a, 3);
         }(),
         60},
        {"vertices at the top of the 16-bit range", ShuffledFaces(Shifted(Grid(10, 3), 65536 - 30), 5), 65536},
        {"more faces than 16 bits count", ShuffledFaces(Grid(256, 130), 13), 256 * 130},
        {"a pole of 192 triangles", ShuffledFaces(Fan(192), 17), 193},
        {"every corner one vertex", {0, 0, 0, 0, 0, 0}, 1},
        {"no faces", {}, 4},
    };
    for (const CCase& c : cases) {
        const uint32_t faces = uint32_t(c.indices.size() / 3);
        std::vector<uint32_t> faceRemap;
        ASSERT_EQ(OptimizeFaces(c.indices.data(), faces, c.vertexCount, faceRemap), D3D_OK) << c.what;
        // Sorting the remap and comparing it with 0 to faces - 1 shows that each face appears
        // exactly once.
        std::vector<uint32_t> sorted = faceRemap;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < faces; ++i)
            ASSERT_EQ(sorted[i], i) << c.what << ": the face order is a permutation";
        ASSERT_EQ(faceRemap.size(), faces) << c.what;

        std::vector<uint16_t> reordered;
        // faceRemap[k] is the input face placed at position k.
        for (uint32_t f : faceRemap)
            reordered.insert(reordered.end(), c.indices.begin() + 3 * f, c.indices.begin() + 3 * f + 3);
        EXPECT_EQ(Canonical(Triangles(reordered)), Canonical(Triangles(c.indices))) << c.what;

        std::vector<uint32_t> vertexRemap;
        ASSERT_EQ(OptimizeVertices(reordered.data(), faces, c.vertexCount, vertexRemap), D3D_OK) << c.what;
        ASSERT_EQ(vertexRemap.size(), c.vertexCount) << c.what;
        std::vector<bool> taken(c.vertexCount, false);
        // Each place is in range and taken once, so the vertex remap is a permutation.
        for (uint32_t place : vertexRemap) {
            ASSERT_LT(place, c.vertexCount) << c.what;
            EXPECT_FALSE(taken[place]) << c.what << ": two vertices given place " << place;
            taken[place] = true;
        }
        // Renumbered through the remap, and mapped back, the triangles are the input's.
        std::vector<uint32_t> oldOf(c.vertexCount);
        // oldOf inverts the remap, taking a new number back to the old vertex.
        for (uint32_t v = 0; v < c.vertexCount; ++v)
            oldOf[vertexRemap[v]] = v;
        std::vector<Triangle> back;
        for (size_t i = 0; i < reordered.size(); i += 3) {
            Triangle renumbered = {vertexRemap[reordered[i]], vertexRemap[reordered[i + 1]], vertexRemap[reordered[i + 2]]};
            for (uint32_t& v : renumbered)
                v = oldOf[v];
            back.push_back(renumbered);
        }
        EXPECT_EQ(Canonical(back), Canonical(Triangles(c.indices))) << c.what;
        // Vertices are numbered by first use.
        uint32_t next = 0;
        for (uint16_t v : reordered)
            if (vertexRemap[v] >= next) {
                EXPECT_EQ(vertexRemap[v], next) << c.what;
                next = vertexRemap[v] + 1;
            }

        // 1e-6 absorbs float rounding in the two ratios.
        for (uint32_t cache : {12u, 16u, 32u})
            EXPECT_LE(AverageCacheMissRatio(reordered.data(), faces, cache),
                      AverageCacheMissRatio(c.indices.data(), faces, cache) + 1e-6f)
                << c.what << ", cache " << cache;
    }
}

TEST(MeshOptimizer, GridsComeCloseToTheBestMissRatio)
{
    // Row order misses every vertex of a long row again one row later; the best a grid can do
    // is one new vertex per two triangles.
    for (const std::vector<uint16_t>& indices : {Grid(120, 40), ShuffledFaces(Grid(120, 40), 11)}) {
        const uint32_t faces = uint32_t(indices.size() / 3);
        std::vector<uint32_t> faceRemap;
        ASSERT_EQ(OptimizeFaces(indices.data(), faces, 120 * 40, faceRemap), D3D_OK);
        std::vector<uint16_t> reordered;
        for (uint32_t f : faceRemap)
            reordered.insert(reordered.end(), indices.begin() + 3 * f, indices.begin() + 3 * f + 3);
        // Row order goes above 0.95; the best possible ratio for a grid is 0.5.
        EXPECT_GT(AverageCacheMissRatio(indices.data(), faces, 16), 0.95f);
        EXPECT_LT(AverageCacheMissRatio(reordered.data(), faces, 16), 0.75f);
        EXPECT_LT(AverageCacheMissRatio(reordered.data(), faces, 32), 0.68f);
    }
}

TEST(MeshOptimizer, MissRatioCountsWhatAFirstInFirstOutCacheMisses)
{
    const std::vector<uint16_t> pair = {0, 1, 2, 2, 1, 3};
    // Four vertices over two triangles, all first loads: 4 / 2 = 2.0.
    EXPECT_FLOAT_EQ(AverageCacheMissRatio(pair.data(), 2, 16), 2.0f);
    // With three entries, 3 pushes out 0, which then pushes out 1: both are transformed again.
    const std::vector<uint16_t> fan = {0, 1, 2, 2, 1, 3, 0, 1, 3};
    // Cache 3 misses 0, 1, 2, 3, then 0 and 1 again: 6 / 3 = 2.0; cache 4 misses only the first
    // four: 4 / 3.
    EXPECT_FLOAT_EQ(AverageCacheMissRatio(fan.data(), 3, 3), 2.0f);
    EXPECT_FLOAT_EQ(AverageCacheMissRatio(fan.data(), 3, 4), 4.0f / 3);
    // Zero faces gives 0.0.
    EXPECT_EQ(AverageCacheMissRatio(fan.data(), 0, 16), 0.0f);
}

TEST(MeshOptimizer, RefusesIndicesPastTheVertices)
{
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    std::vector<uint32_t> remap = {9};
    // Index 3 is not below the vertex count 3; the remap is preloaded with 9 to show that it is
    // emptied on refusal.
    EXPECT_EQ(OptimizeFaces(indices.data(), 2, 3, remap), D3DERR_INVALIDCALL);
    EXPECT_TRUE(remap.empty());
    remap = {9};
    EXPECT_EQ(OptimizeVertices(indices.data(), 2, 3, remap), D3DERR_INVALIDCALL);
    EXPECT_TRUE(remap.empty());
}
