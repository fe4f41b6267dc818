#pragma once
// Tangent frames for bump mapping, with vertex splitting: our own generator in place of the
// published kit the engine was designed around, which the platform does not have.
//
// Every triangle gets a tangent and a binormal from its positions and texture coordinates
// (the directions in which s and t grow). The triangles around one position (vertices at the
// same position are treated as one, whatever their other data) are gathered into groups that
// can share a frame: a triangle joins a group when its tangent, its binormal and its face
// normal each lie within the crease angle of the group's. A group's frame is the area-weighted
// sum of its triangles' frames, made perpendicular to the vertex's own normal (normals are
// read, never recomputed). A vertex whose triangles fall into several groups is split: the
// first group keeps the vertex, every further one gets an appended copy, and the triangles
// are renumbered to use it.

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

// One vertex of the generator: what it reads (position, normal, texture coordinates) and what
// it writes (tangent, binormal, and a trailing word: 1.0 on every vertex a triangle uses).
struct CTangentVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float s, t;
    D3DXVECTOR3 tangent;
    D3DXVECTOR3 binormal;
    float used;
};
static_assert(sizeof(CTangentVertex) == 60, "the generator vertex is fifteen words");

struct CTangentSettings {
    // Cosines of the largest angle between two triangles' tangents, binormals and face
    // normals that still lets them share a vertex (0: up to 90 degrees apart).
    float tangentCrease = 0;
    float binormalCrease = 0;
    float normalCrease = 0;
    // Off: no vertex is split; every vertex takes the sum of all its triangles' frames.
    bool splitVertices = true;
};

// Fills tangent, binormal and the trailing word of every vertex a triangle uses (the others
// keep theirs), appends the split copies, renumbers the indices (three per triangle; an index
// not below the vertex count leaves everything unchanged and answers false), and sets
// newToOld: for every vertex of the new list, the vertex of the given list it came from.
bool GenerateTangentFrames(std::vector<CTangentVertex>& vertices, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& newToOld, const CTangentSettings& settings = CTangentSettings());

