#pragma once
// Vertex-cache ordering of indexed triangle lists: our own face and vertex optimisers, in
// place of the D3DX ones (Wine's face optimiser only reverses the faces, its vertex optimiser
// is missing).
//
// Faces are reordered by a walk that draws all remaining faces around one vertex at a time and
// moves on to a neighbour that a model of a 16-entry first-in-first-out cache still holds
// (Sander, Nehab and Barczak's linear-speed "tipsify"); 16 entries is the cache the miss ratio
// is judged by, and the order suits larger caches as well. Vertices are then numbered in the
// order the reordered list first uses them, so the fetches run forward through memory.

#include <windows.h>

#include <cstdint>
#include <vector>

// The new face order: faceRemap[i] is the old face drawn at position i. D3DERR_INVALIDCALL
// (and faceRemap empty) when an index is not below vertexCount.
HRESULT OptimizeFaces(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount,
                      std::vector<uint32_t>& faceRemap);

// The new vertex order for the given face order: vertexRemap[old] is the new place of vertex
// old; vertices no face uses keep their relative order after all the used ones.
// D3DERR_INVALIDCALL (and vertexRemap empty) when an index is not below vertexCount.
HRESULT OptimizeVertices(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount,
                         std::vector<uint32_t>& vertexRemap);

// Average cache miss ratio: vertices transformed per triangle drawn, with a first-in-first-out
// post-transform cache of cacheSize entries (0.5 is the best a large grid can do, 3 the worst).
// 0 without faces.
float AverageCacheMissRatio(const uint16_t* indices, uint32_t faceCount, uint32_t cacheSize);
