/*
 * Computes a tangent and a binormal for each vertex of an indexed triangle list. Every face gets
 * unit texture directions and a unit normal, weighted by its area. The corners meeting at a
 * vertex, or at a position when splitting is on, are grouped; a corner whose face strays past a
 * crease threshold from every group's running sum starts a new group. A vertex used by several
 * groups is copied once per extra group, the indices are rewritten, and newToOld maps each output
 * vertex to its source. Each vertex a corner uses then gets its frame from its group's sums, made
 * perpendicular to its own normal.
 */
#include "Engine/Utils/TangentGenerator.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>

namespace {

// Lengths at or below this count as zero.
constexpr float kTiny = 1e-12f;

struct CFaceFrame {
    D3DXVECTOR3 tangent;  // unit, or zero where the texture coordinates give none
    D3DXVECTOR3 binormal; // likewise
    D3DXVECTOR3 normal;   // unit, or zero for a face without area
    // Half the length of the edge cross product, i.e. the triangle's area; it weights the face in
    // group sums.
    float area;
};

D3DXVECTOR3 UnitOrZero(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kTiny ? v / length : D3DXVECTOR3(0, 0, 0);
}

CFaceFrame FaceFrame(const CTangentVertex& a, const CTangentVertex& b, const CTangentVertex& c)
{
    // Example: a=(0,0,0) at s,t 0,0, b=(1,0,0) at 1,0 and c=(0,1,0) at 0,1 give ds1=1, dt1=0,
    // ds2=0, dt2=1 and det=1. The tangent is then (1,0,0) and the binormal is (0,1,0).
    const D3DXVECTOR3 e1 = b.position - a.position;
    const D3DXVECTOR3 e2 = c.position - a.position;
    const float ds1 = b.s - a.s, dt1 = b.t - a.t;
    const float ds2 = c.s - a.s, dt2 = c.t - a.t;
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &e1, &e2);
    CFaceFrame frame;
    frame.area = 0.5f * D3DXVec3Length(&cross);
    frame.normal = UnitOrZero(cross);
    const float det = ds1 * dt2 - ds2 * dt1;
    // A zero determinant means the three texture coordinates are coincident or collinear, so they
    // define no direction.
    if (det == 0) {
        frame.tangent = frame.binormal = D3DXVECTOR3(0, 0, 0);
        return frame;
    }
    // The directions in which s and t grow across the face.
    frame.tangent = UnitOrZero((e1 * dt2 - e2 * dt1) / det);
    frame.binormal = UnitOrZero((e2 * ds1 - e1 * ds2) / det);
    return frame;
}

// Whether a face direction may join a group's summed direction: a zero on either side
// always may.
bool WithinCrease(const D3DXVECTOR3& face, const D3DXVECTOR3& groupSum, float crease)
{
    const float length = D3DXVec3Length(&groupSum);
    if (length <= kTiny || D3DXVec3LengthSq(&face) == 0)
        return true;
    // The face direction is unit length, so this is the cosine of the angle to the group's
    // direction. A crease of 0.5 accepts up to 60 degrees, and -1 accepts anything.
    return D3DXVec3Dot(&face, &groupSum) / length >= crease;
}

struct CGroup {
    D3DXVECTOR3 tangent = {0, 0, 0};
    D3DXVECTOR3 binormal = {0, 0, 0};
    D3DXVECTOR3 normal = {0, 0, 0};
    void Add(const CFaceFrame& face)
    {
        tangent += face.tangent * face.area;
        binormal += face.binormal * face.area;
        normal += face.normal * face.area;
    }
};

// Vertices at bit-identical positions share a class; the answer is one class per vertex.
std::vector<uint32_t> PositionClasses(const std::vector<CTangentVertex>& vertices)
{
    using Key = std::array<uint32_t, 3>;
    // The key is the raw bits of the three position floats, so 0.0 and -0.0 fall into different
    // classes.
    auto keyOf = [&](uint32_t v) {
        Key key;
        std::memcpy(key.data(), &vertices[v].position, sizeof key);
        return key;
    };
    std::vector<uint32_t> order(vertices.size());
    for (uint32_t v = 0; v < order.size(); ++v)
        order[v] = v;
    // After sorting, each run of equal keys gets the same class number. The numbers are dense and
    // start at 0.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keyOf(a) < keyOf(b); });
    std::vector<uint32_t> classes(vertices.size());
    uint32_t current = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keyOf(order[i]) != keyOf(order[i - 1]))
            ++current;
        classes[order[i]] = current;
    }
    return classes;
}

// The frame of a vertex from its group's sums, perpendicular to the vertex normal.
void SetFrame(CTangentVertex& vertex, const CGroup& group)
{
    const D3DXVECTOR3& n = vertex.normal;
    // This removes the normal's part of the summed tangent, which is exact when the vertex normal
    // is unit length.
    D3DXVECTOR3 tangent = UnitOrZero(group.tangent - n * D3DXVec3Dot(&n, &group.tangent));
    if (D3DXVec3LengthSq(&tangent) == 0) {
        // No texture direction here: any direction across the normal will do.
        const D3DXVECTOR3 axis = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
        tangent = UnitOrZero(axis - n * D3DXVec3Dot(&n, &axis));
    }
    D3DXVECTOR3 binormal = UnitOrZero(group.binormal - n * D3DXVec3Dot(&n, &group.binormal));
    if (D3DXVec3LengthSq(&binormal) == 0)
        D3DXVec3Cross(&binormal, &n, &tangent);
    vertex.tangent = tangent;
    vertex.binormal = binormal;
    // Marks the vertex as having received a frame; vertices no corner uses are never passed here.
    vertex.used = 1.0f;
}

} // namespace

bool GenerateTangentFrames(std::vector<CTangentVertex>& vertices, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& newToOld, const CTangentSettings& settings)
{
    const size_t vertexCount = vertices.size();
    // Trailing indices that don't complete a triangle are ignored and left untouched; for example,
    // 8 indices give 6 corners.
    const size_t cornerCount = indices.size() / 3 * 3;
    // Any out-of-range index fails the call before anything is changed.
    if (std::any_of(indices.begin(), indices.begin() + cornerCount, [&](uint32_t v) { return v >= vertexCount; }))
        return false;

    std::vector<CFaceFrame> faces(cornerCount / 3);
    for (size_t f = 0; f < faces.size(); ++f)
        faces[f] = FaceFrame(vertices[indices[3 * f]], vertices[indices[3 * f + 1]], vertices[indices[3 * f + 2]]);

    // The corners around each class (a position, or a vertex when nothing is split), in
    // corner order.
    std::vector<uint32_t> classOf(vertexCount);
    if (settings.splitVertices) {
        classOf = PositionClasses(vertices);
    } else {
        for (uint32_t v = 0; v < vertexCount; ++v)
            classOf[v] = v;
    }
    const uint32_t classCount = vertexCount ? *std::max_element(classOf.begin(), classOf.end()) + 1 : 0;
    // This is a counting sort of the corners by class. Example: corner classes 1,0,1 give counts
    // 0,1,2, and the prefix sums 0,1,3 make class 0 occupy slot 0 and class 1 slots 1 and 2.
    std::vector<uint32_t> classStart(classCount + 1, 0);
    for (size_t c = 0; c < cornerCount; ++c)
        ++classStart[classOf[indices[c]] + 1];
    for (uint32_t k = 0; k < classCount; ++k)
        classStart[k + 1] += classStart[k];
    std::vector<uint32_t> classCorners(cornerCount);
    {
        // A copy of the start offsets serves as per-class write cursors, so corners stay in
        // increasing order within each class.
        std::vector<uint32_t> fill(classStart.begin(), classStart.end() - 1);
        for (size_t c = 0; c < cornerCount; ++c)
            classCorners[fill[classOf[indices[c]]]++] = uint32_t(c);
    }

    // Each corner joins the first group of its class it fits, or starts one.
    std::vector<CGroup> groups;
    std::vector<uint32_t> cornerGroup(cornerCount);
    for (uint32_t k = 0; k < classCount; ++k) {
        const size_t firstGroup = groups.size();
        for (uint32_t i = classStart[k]; i < classStart[k + 1]; ++i) {
            const uint32_t corner = classCorners[i];
            const CFaceFrame& face = faces[corner / 3];
            size_t g = firstGroup;
            // Without splitVertices the loop never runs, so every corner of a class joins one
            // group. With it, each corner is tested against running sums, so the order of corners
            // decides where groups form.
            while (g < groups.size() && settings.splitVertices &&
                   !(WithinCrease(face.tangent, groups[g].tangent, settings.tangentCrease) &&
                     WithinCrease(face.binormal, groups[g].binormal, settings.binormalCrease) &&
                     WithinCrease(face.normal, groups[g].normal, settings.normalCrease)))
                ++g;
            if (g == groups.size())
                groups.emplace_back();
            groups[g].Add(face);
            cornerGroup[corner] = uint32_t(g);
        }
    }

    // One vertex per (vertex, group) pair: the first pair keeps the vertex, later ones are
    // appended copies.
    constexpr uint32_t kNoGroup = UINT32_MAX;
    // keptGroup holds the group of the first corner seen at each vertex, which keeps the original
    // slot; copies lists each further group with its new vertex index.
    std::vector<uint32_t> keptGroup(vertexCount, kNoGroup);
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> copies(vertexCount); // (group, new vertex)
    newToOld.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        newToOld[v] = v;
    // groupOfNew gives the group for each output vertex, or kNoGroup for an original vertex that
    // no corner uses.
    std::vector<uint32_t> groupOfNew(vertexCount, kNoGroup);
    for (size_t c = 0; c < cornerCount; ++c) {
        const uint32_t v = indices[c];
        const uint32_t g = cornerGroup[c];
        if (keptGroup[v] == kNoGroup)
            keptGroup[v] = groupOfNew[v] = g;
        if (keptGroup[v] == g)
            continue;
        auto& list = copies[v];
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == g; });
        if (found == list.end()) {
            list.emplace_back(g, uint32_t(newToOld.size()));
            found = list.end() - 1;
            newToOld.push_back(v);
            groupOfNew.push_back(g);
        }
        indices[c] = found->second;
    }

    // Copies are appended in newToOld order, so output vertex n is a copy of vertex newToOld[n].
    vertices.reserve(newToOld.size());
    for (size_t n = vertexCount; n < newToOld.size(); ++n)
        vertices.push_back(vertices[newToOld[n]]);
    // Vertices that no corner uses keep their old tangent, binormal and used values.
    for (size_t n = 0; n < vertices.size(); ++n)
        if (groupOfNew[n] != kNoGroup)
            SetFrame(vertices[n], groups[groupOfNew[n]]);
    return true;
}
