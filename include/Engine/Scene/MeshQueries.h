#pragma once
// Queries on a mesh part's triangles: where a line meets a triangle, an octree of a part's
// triangles that narrows that search, and the re-sorting of a part's triangles by distance
// for drawing transparent geometry back to front. Everything works on CPU copies in the
// part's own space; a world matrix is passed in where world space is meant.

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

class IDebugOverlay;

// Where the line start + t × direction meets the triangle (a, b, c), for any t (points behind
// the start count too); the Möller–Trumbore test. Triangles seen edge-on (|det| below the
// float epsilon) are never hit.
bool IntersectLineTriangle(D3DXVECTOR3& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                           const D3DXVECTOR3& start, const D3DXVECTOR3& direction);

// A cube of a part's space with the triangles that touch it: leaves hold triangles, inner
// nodes eight children (one per octant). A triangle is kept in every leaf it touches.
class TriangleOctree {
public:
    struct CTriangle {
        uint32_t i0, i1, i2;
    };
    // Nodes deeper than this keep their triangles however many they are.
    static constexpr int kMaxDepth = 5;

    // The node of the cube (edge size, centre) over the triangles of the list that touch it,
    // split further while it holds more than one triangle and depth ≤ kMaxDepth.
    static TriangleOctree Build(float size, const D3DXVECTOR3& centre, const std::vector<CTriangle>& triangles,
                                const std::vector<D3DXVECTOR3>& positions, int depth);

    // A point where the ray (start, direction; only the part of the line at or after the
    // start enters a cube) meets a triangle: the first triangle of the first leaf that has
    // one, visiting nearer children first. Not necessarily the nearest hit.
    bool Query(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, const std::vector<D3DXVECTOR3>& positions,
               D3DXVECTOR3& out) const;

    bool IsEmpty() const { return m_Triangles.empty() && m_Children.empty(); }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    float GetSize() const { return m_Size; }
    const std::vector<CTriangle>& GetTriangles() const { return m_Triangles; }
    const std::vector<TriangleOctree>& GetChildren() const { return m_Children; }

    // The edges of every node that holds triangles, carried by the matrix, in white.
    void Draw(IDebugOverlay& overlay, const D3DXMATRIX& matrix) const;

private:
    std::vector<CTriangle> m_Triangles;
    std::vector<TriangleOctree> m_Children;
    D3DXVECTOR3 m_Centre = {0, 0, 0};
    float m_Size = 0;
};

// Re-orders the triangles (three 16-bit indices each) by the mean distance of their vertices,
// carried by the world matrix, to the point: farthest first or nearest first. An index past
// the vertices counts as distance 0.
void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst, const uint8_t* vertices,
                             uint32_t vertexCount, uint32_t stride, uint16_t* triangles, uint32_t triangleCount);
