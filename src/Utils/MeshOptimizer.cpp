#include "Engine/Utils/MeshOptimizer.h"

#include <d3d9.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kModelCacheSize = 32;
constexpr float kLastTriangleScore = 0.75f;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;
// Marks a vertex already placed while the cache is rebuilt.
constexpr int kJustAdded = -2;

bool IndicesInRange(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount)
{
    return std::all_of(indices, indices + size_t(faceCount) * 3, [&](uint16_t v) { return v < vertexCount; });
}

struct CVertexState {
    int cachePosition = -1;
    float score = 0;
    uint32_t firstFace = 0; // into the adjacency list
    uint32_t liveFaces = 0; // faces not yet emitted, the first liveFaces entries from firstFace
};

// Corners of the three most recent triangles all score alike, so a fresh triangle cannot
// win by reusing the one just drawn in another winding; older entries decay with their age.
// Vertices with few live triangles get a bonus, so that lone triangles are not left behind.
class CScoreTable {
public:
    CScoreTable()
    {
        for (int position = 0; position < kModelCacheSize; ++position) {
            const float scale = 1.0f / float(kModelCacheSize - 3);
            m_CacheScore[size_t(position)] =
                position < 3 ? kLastTriangleScore
                             : std::pow(1.0f - float(position - 3) * scale, kCacheDecayPower);
        }
        for (size_t faces = 1; faces < m_ValenceBoost.size(); ++faces)
            m_ValenceBoost[faces] = ValenceBoost(uint32_t(faces));
    }

    float Score(int cachePosition, uint32_t liveFaces) const
    {
        if (liveFaces == 0)
            return -1.0f;
        const float cache = cachePosition >= 0 ? m_CacheScore[size_t(cachePosition)] : 0.0f;
        return cache + (liveFaces < m_ValenceBoost.size() ? m_ValenceBoost[liveFaces] : ValenceBoost(liveFaces));
    }

private:
    static float ValenceBoost(uint32_t faces) { return kValenceBoostScale * std::pow(float(faces), -kValenceBoostPower); }

    std::array<float, kModelCacheSize> m_CacheScore;
    std::array<float, 64> m_ValenceBoost = {};
};

const CScoreTable& Scores()
{
    static const CScoreTable table;
    return table;
}

float VertexScore(const CVertexState& vertex)
{
    return Scores().Score(vertex.cachePosition, vertex.liveFaces);
}

class CFaceOrderer {
public:
    CFaceOrderer(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount)
        : m_Indices(indices), m_FaceCount(faceCount), m_Vertices(vertexCount), m_FaceScore(faceCount),
          m_Emitted(faceCount, false)
    {
        // The faces of every vertex, one entry per corner (a degenerate face is listed twice).
        for (size_t corner = 0; corner < size_t(faceCount) * 3; ++corner)
            ++m_Vertices[indices[corner]].liveFaces;
        uint32_t offset = 0;
        for (CVertexState& vertex : m_Vertices) {
            vertex.firstFace = offset;
            offset += vertex.liveFaces;
            vertex.liveFaces = 0;
        }
        m_Adjacency.resize(offset);
        for (uint32_t face = 0; face < faceCount; ++face)
            for (int k = 0; k < 3; ++k) {
                CVertexState& vertex = m_Vertices[indices[face * 3 + k]];
                m_Adjacency[vertex.firstFace + vertex.liveFaces++] = face;
            }
        for (CVertexState& vertex : m_Vertices)
            vertex.score = VertexScore(vertex);
        for (uint32_t face = 0; face < faceCount; ++face)
            m_FaceScore[face] = CornerScoreSum(face);
    }

    void Order(std::vector<uint32_t>& faceRemap)
    {
        faceRemap.clear();
        faceRemap.reserve(m_FaceCount);
        uint32_t nextUnemitted = 0;
        int64_t best = -1;
        while (faceRemap.size() < m_FaceCount) {
            if (best < 0) {
                // Nothing in the cache touches a live face: start afresh at the next one.
                while (m_Emitted[nextUnemitted])
                    ++nextUnemitted;
                best = nextUnemitted;
            }
            const uint32_t face = uint32_t(best);
            faceRemap.push_back(face);
            Emit(face);
            best = UpdateCacheAfter(face);
        }
    }

private:
    float CornerScoreSum(uint32_t face) const
    {
        const uint16_t* corners = m_Indices + face * 3;
        return m_Vertices[corners[0]].score + m_Vertices[corners[1]].score + m_Vertices[corners[2]].score;
    }

    void Emit(uint32_t face)
    {
        m_Emitted[face] = true;
        for (int k = 0; k < 3; ++k) {
            CVertexState& vertex = m_Vertices[m_Indices[face * 3 + k]];
            uint32_t* begin = &m_Adjacency[vertex.firstFace];
            uint32_t* end = begin + vertex.liveFaces;
            uint32_t* found = std::find(begin, end, face);
            if (found != end) {
                *found = *(end - 1);
                --vertex.liveFaces;
            }
        }
    }

    // Moves the face's corners to the front of the modelled cache, rescores every vertex whose
    // place changed and their live faces, and answers the best live face touching the cache
    // (−1 when none).
    int64_t UpdateCacheAfter(uint32_t face)
    {
        // The face's corners first, then the old entries that are not among them; entries
        // pushed past the end leave the cache.
        const uint16_t* corners = m_Indices + face * 3;
        m_Next.clear();
        for (int k = 0; k < 3; ++k)
            if (m_Vertices[corners[k]].cachePosition != kJustAdded) {
                m_Vertices[corners[k]].cachePosition = kJustAdded;
                m_Next.push_back(corners[k]);
            }
        for (uint16_t v : m_Cache)
            if (m_Vertices[v].cachePosition != kJustAdded)
                m_Next.push_back(v);
        for (size_t i = 0; i < m_Next.size(); ++i)
            m_Vertices[m_Next[i]].cachePosition = i < size_t(kModelCacheSize) ? int(i) : -1;
        for (size_t i = kModelCacheSize; i < m_Next.size(); ++i)
            Rescore(m_Next[i]);
        if (m_Next.size() > size_t(kModelCacheSize))
            m_Next.resize(kModelCacheSize);
        m_Cache.swap(m_Next);

        for (uint16_t v : m_Cache)
            Rescore(v);
        int64_t best = -1;
        float bestScore = -1.0f;
        for (uint16_t v : m_Cache) {
            const CVertexState& vertex = m_Vertices[v];
            for (uint32_t i = 0; i < vertex.liveFaces; ++i) {
                const uint32_t candidate = m_Adjacency[vertex.firstFace + i];
                if (m_FaceScore[candidate] > bestScore) {
                    bestScore = m_FaceScore[candidate];
                    best = candidate;
                }
            }
        }
        return best;
    }

    void Rescore(uint16_t v)
    {
        CVertexState& vertex = m_Vertices[v];
        const float score = VertexScore(vertex);
        const float change = score - vertex.score;
        if (change == 0)
            return;
        vertex.score = score;
        for (uint32_t i = 0; i < vertex.liveFaces; ++i)
            m_FaceScore[m_Adjacency[vertex.firstFace + i]] += change;
    }

    const uint16_t* m_Indices;
    uint32_t m_FaceCount;
    std::vector<CVertexState> m_Vertices;
    std::vector<uint32_t> m_Adjacency;
    std::vector<float> m_FaceScore;
    std::vector<bool> m_Emitted;
    std::vector<uint16_t> m_Cache; // most recent first
    std::vector<uint16_t> m_Next;  // the cache being rebuilt
};

} // namespace

HRESULT OptimizeFaces(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount,
                      std::vector<uint32_t>& faceRemap)
{
    faceRemap.clear();
    if (!IndicesInRange(indices, faceCount, vertexCount))
        return D3DERR_INVALIDCALL;
    CFaceOrderer(indices, faceCount, vertexCount).Order(faceRemap);
    return D3D_OK;
}

HRESULT OptimizeVertices(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount,
                         std::vector<uint32_t>& vertexRemap)
{
    vertexRemap.clear();
    if (!IndicesInRange(indices, faceCount, vertexCount))
        return D3DERR_INVALIDCALL;
    constexpr uint32_t kUnplaced = UINT32_MAX;
    vertexRemap.assign(vertexCount, kUnplaced);
    uint32_t next = 0;
    for (size_t corner = 0; corner < size_t(faceCount) * 3; ++corner)
        if (vertexRemap[indices[corner]] == kUnplaced)
            vertexRemap[indices[corner]] = next++;
    for (uint32_t& place : vertexRemap)
        if (place == kUnplaced)
            place = next++;
    return D3D_OK;
}

float AverageCacheMissRatio(const uint16_t* indices, uint32_t faceCount, uint32_t cacheSize)
{
    if (faceCount == 0)
        return 0;
    std::vector<int32_t> fifo(std::max<uint32_t>(cacheSize, 1), -1);
    size_t head = 0;
    uint64_t misses = 0;
    for (size_t corner = 0; corner < size_t(faceCount) * 3; ++corner) {
        const int32_t v = indices[corner];
        if (std::find(fifo.begin(), fifo.end(), v) != fifo.end())
            continue;
        ++misses;
        fifo[head] = v;
        head = (head + 1) % fifo.size();
    }
    return float(misses) / float(faceCount);
}
