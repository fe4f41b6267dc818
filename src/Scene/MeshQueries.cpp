// Line queries, the triangle octree and triangle sorting of mesh parts.
#include "Engine/Scene/MeshQueries.h"

#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// A determinant this close to zero is treated as a line parallel to the triangle's plane, and the
// test then reports no hit.
constexpr double kDeterminantEpsilon = 1.1920928955078125e-7;
// Octree boxes are drawn in white.
const D3DXCOLOR kOctreeColour(1, 1, 1, 1);

// The twelve edges of the box [a, b] carried by the matrix.
void DrawCube(IDebugOverlay& overlay, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = PointTransformed(D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z), matrix);
    // Each edge joins two corners that differ in one bit and is drawn once, from the corner where
    // that bit is clear: 8 corners times 3 bits over 2 gives 12 edges.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                overlay.AddLine(corners[i], corners[i | bit], kOctreeColour);
}

} // namespace

// Line-triangle test in the Möller–Trumbore form. u and v are barycentric weights of the hit, and
// the distance along the direction is not limited, so a crossing behind start also counts.
bool IntersectLineTriangle(D3DXVECTOR3& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                           const D3DXVECTOR3& start, const D3DXVECTOR3& direction)
{
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    const D3DXVECTOR3 p = CrossProduct(direction, e2);
    // The determinant is summed in double precision before it is compared with the epsilon.
    const double det = double(e1.x) * p.x + double(e1.y) * p.y + double(e1.z) * p.z;
    if (det > -kDeterminantEpsilon && det < kDeterminantEpsilon)
        return false;
    // The inverse is taken once and scales u, v and the distance.
    const float inverse = float(1.0 / det);
    const D3DXVECTOR3 t = start - a;
    const float u = D3DXVec3Dot(&t, &p) * inverse;
    if (u < 0 || u > 1)
        return false;
    const D3DXVECTOR3 q = CrossProduct(t, e1);
    const float v = D3DXVec3Dot(&direction, &q) * inverse;
    if (v < 0 || u + v > 1)
        return false;
    // out is written only on a hit.
    out = start + direction * (D3DXVec3Dot(&e2, &q) * inverse);
    return true;
}

// ---- TriangleOctree ----

TriangleOctree TriangleOctree::Build(float size, const D3DXVECTOR3& centre, const std::vector<CTriangle>& triangles,
                                     const std::vector<D3DXVECTOR3>& positions, int depth)
{
    TriangleOctree node;
    node.m_Centre = centre;
    node.m_Size = size;
    // Maps a position into the node's frame, where the node's cube has side 1 around the origin.
    auto unit = [&](uint32_t index) { return (positions[index] - centre) / size; };
    std::vector<CTriangle> touching;
    for (const CTriangle& triangle : triangles)
        if (TriangleCubeIntersect(unit(triangle.i0), unit(triangle.i1), unit(triangle.i2)))
            touching.push_back(triangle);
    // A node becomes a leaf when one triangle or none touches it, or when depth passes kMaxDepth;
    // any other node has eight children and keeps no triangles.
    if (touching.size() <= 1 || depth > kMaxDepth) {
        node.m_Triangles = std::move(touching);
        return node;
    }
    // Children have half the size and sit a quarter of the size away on each axis, so together
    // they tile the parent. A triangle can land in several of them.
    const float quarter = size / 4;
    for (int octant = 0; octant < 8; ++octant) {
        const D3DXVECTOR3 offset(octant & 1 ? quarter : -quarter, octant & 2 ? quarter : -quarter,
                                 octant & 4 ? quarter : -quarter);
        node.m_Children.push_back(Build(size / 2, centre + offset, touching, positions, depth + 1));
    }
    return node;
}

bool TriangleOctree::Query(const D3DXVECTOR3& start, const D3DXVECTOR3& direction,
                           const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3& out) const
{
    const D3DXVECTOR3 half(m_Size / 2, m_Size / 2, m_Size / 2);
    // The ray must touch the node's cube before its triangles or children are looked at.
    if (!RayIntersectsBox(direction, start, m_Centre - half, m_Centre + half))
        return false;
    // A leaf returns the first triangle in its list that the line crosses.
    if (!m_Triangles.empty()) {
        for (const CTriangle& t : m_Triangles)
            if (IntersectLineTriangle(out, positions[t.i0], positions[t.i1], positions[t.i2], start, direction))
                return true;
        return false;
    }
    // Children are tried in order of the distance from start to their centres, with ties kept in
    // child order, and the search ends at the first child that reports a hit.
    std::vector<size_t> order(m_Children.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<float> distances(m_Children.size());
    for (size_t i = 0; i < m_Children.size(); ++i) {
        const D3DXVECTOR3 offset = m_Children[i].m_Centre - start;
        distances[i] = D3DXVec3Length(&offset);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distances[a] < distances[b]; });
    for (size_t i : order)
        if (m_Children[i].Query(start, direction, positions, out))
            return true;
    return false;
}

void TriangleOctree::Draw(IDebugOverlay& overlay, const D3DXMATRIX& matrix) const
{
    // Only leaves that hold triangles are drawn.
    if (!m_Triangles.empty()) {
        const D3DXVECTOR3 half(m_Size / 2, m_Size / 2, m_Size / 2);
        DrawCube(overlay, m_Centre - half, m_Centre + half, matrix);
    }
    for (const TriangleOctree& child : m_Children)
        child.Draw(overlay, matrix);
}

// ---- Sorting ----

void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst, const uint8_t* vertices,
                             uint32_t vertexCount, uint32_t stride, uint16_t* triangles, uint32_t triangleCount)
{
    // One distance per vertex from point after the world transform, so each vertex is measured
    // once however many triangles share it.
    std::vector<float> distances(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        D3DXVECTOR3 position;
        std::memcpy(&position, vertices + size_t(v) * stride, sizeof(position));
        const D3DXVECTOR3 offset = PointTransformed(position, world) - point;
        distances[v] = D3DXVec3Length(&offset);
    }
    struct CTriangle16 {
        uint16_t index[3];
    };
    static_assert(sizeof(CTriangle16) == 6, "three 16-bit indices");
    // A triangle's key is the mean of its three vertex distances, and an index past vertexCount
    // adds 0.
    auto mean = [&](const CTriangle16& t) {
        float sum = 0;
        for (uint16_t i : t.index)
            sum += i < vertexCount ? distances[i] : 0.0f;
        return sum * 0.33333334f;
    };
    std::vector<CTriangle16> list(triangleCount);
    // The index array is read as triangleCount groups of three 16-bit indices.
    std::memcpy(list.data(), triangles, list.size() * sizeof(CTriangle16));
    std::sort(list.begin(), list.end(), [&](const CTriangle16& a, const CTriangle16& b) {
        // farFirst sorts by falling distance and puts the farthest triangles first; otherwise the
        // nearest come first.
        return farFirst ? mean(a) > mean(b) : mean(a) < mean(b);
    });
    // The sorted order is written back over the caller's indices.
    std::memcpy(triangles, list.data(), list.size() * sizeof(CTriangle16));
}

// ---- Mesh ----

void Mesh::BuildTriangleOctree()
{
    const std::vector<uint8_t>& data = *m_VertexData;
    m_Positions.clear();
    // Positions are read only while a whole vertex fits in the data, so m_Positions can be shorter
    // than m_VertexCount.
    for (uint32_t v = 0; v < m_VertexCount && (size_t(v) + 1) * uint32_t(m_Stride) <= data.size(); ++v)
        m_Positions.push_back(Position(data, v));
    std::vector<TriangleOctree::CTriangle> triangles;
    const std::vector<uint16_t>& indices = *m_Indices;
    // A triangle is kept only when all three indices name a read position, and a trailing partial
    // triple is dropped.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        if (indices[i] < m_Positions.size() && indices[i + 1] < m_Positions.size() &&
            indices[i + 2] < m_Positions.size())
            triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    // half is the largest absolute coordinate of any box corner: corners from x = -3 to 1 and y =
    // 0 to 2 give half = 3. The root cube has side 6 around the origin and so holds the whole box.
    float half = 0;
    for (const D3DXVECTOR3& corner : m_BoxCorners)
        for (int axis = 0; axis < 3; ++axis)
            half = std::max(half, std::fabs(corner[axis]));
    m_Octree = TriangleOctree::Build(2 * half, D3DXVECTOR3(0, 0, 0), triangles, m_Positions, 0);
}

bool Mesh::Intersect(D3DXVECTOR3& out, uint32_t& triangle, const D3DXVECTOR3& start, const D3DXVECTOR3& direction,
                     const D3DXMATRIX& world) const
{
    // The octree path does not set triangle, and it returns the first hit found by the octree
    // search.
    if (!m_Octree.IsEmpty()) {
        // The line goes into the part's space by the inverse placement, its direction too:
        // the transposed matrix would be the inverse only for unscaled rotations.
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXVECTOR3 localStart, localDirection;
        D3DXVec3TransformCoord(&localStart, &start, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &inverse);
        if (!m_Octree.Query(localStart, localDirection, m_Positions, out))
            return false;
        out = PointTransformed(out, world);
        return true;
    }
    if (!m_VertexBuffer || !m_IndexBuffer || m_Stride <= 0)
        return false;
    const uint8_t* vertices = m_VertexBuffer->GetData(false);
    // The vertex count comes from the buffer's size, so an index is checked against what the
    // buffer really holds.
    const uint32_t vertexCount = m_VertexBuffer->GetSize() / uint32_t(m_Stride);
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(m_IndexBuffer->GetData(false));
    // The index count is the smaller of the list and the buffer, cut to whole triangles: 100
    // indices give 99.
    const size_t indexCount = std::min<size_t>(m_Indices->size(), m_IndexBuffer->GetSize() / 2) / 3 * 3;
    auto vertex = [&](uint16_t index) {
        D3DXVECTOR3 position;
        std::memcpy(&position, vertices + size_t(index) * uint32_t(m_Stride), sizeof(position));
        return PointTransformed(position, world);
    };
    float nearest = FLT_MAX;
    bool hit = false;
    // Every triangle is tested, and the hit nearest to start is kept together with its triangle
    // number.
    for (size_t i = 0; i < indexCount; i += 3) {
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount)
            continue;
        D3DXVECTOR3 point;
        if (!IntersectLineTriangle(point, vertex(indices[i]), vertex(indices[i + 1]), vertex(indices[i + 2]), start,
                                   direction))
            continue;
        const D3DXVECTOR3 offset = point - start;
        const float distance = D3DXVec3Length(&offset);
        if (distance < nearest) {
            nearest = distance;
            out = point;
            triangle = uint32_t(i / 3);
            hit = true;
        }
    }
    return hit;
}

bool Mesh::IntersectRecord(const CIntersectRecord& record) const
{
    // Unpacks the record; its out and triangle pointers must be valid.
    return Intersect(*record.out, *record.triangle, record.start, record.direction, record.world);
}

void Mesh::DrawOctree(const D3DXMATRIX& matrix) const
{
    if (IDebugOverlay* overlay = GetDebugOverlay())
        m_Octree.Draw(*overlay, matrix);
}

void Mesh::SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& world, bool farFirst)
{
    if (!m_VertexBuffer || !m_IndexBuffer || m_Stride <= 0)
        return;
    const uint32_t vertexCount = std::min(m_VertexCount, m_VertexBuffer->GetSize() / uint32_t(m_Stride));
    // Triangles are limited to what the index buffer holds, at 6 bytes each.
    const uint32_t triangleCount = std::min(uint32_t(m_TriangleCount), m_IndexBuffer->GetSize() / 6);
    // The index buffer is opened with the write flag, so the sorted order replaces its contents.
    SortTrianglesByDistance(point, world, farFirst, m_VertexBuffer->GetData(false), vertexCount, uint32_t(m_Stride),
                            reinterpret_cast<uint16_t*>(m_IndexBuffer->GetData(true)), triangleCount);
}
