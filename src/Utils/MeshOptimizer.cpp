#include "Engine/Utils/MeshOptimizer.h"

#include <d3d9.h>

#include <algorithm>

namespace {

// The post-transform cache the order is made for: 16 entries, first in, first out, the cache
// the miss ratio is judged by. An order made for it keeps its gain on larger caches.
constexpr uint32_t kModelCacheSize = 16;
constexpr int64_t kNoVertex = -1;

bool IndicesInRange(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount)
{
    return std::all_of(indices, indices + size_t(faceCount) * 3, [&](uint16_t v) { return v < vertexCount; });
}

// The walk of Sander, Nehab and Barczak ("tipsify"): draw every remaining face around one
// vertex (a fan), then move to the corner of those faces that will still be in a modelled
// first-in-first-out cache when all its remaining faces are drawn, the oldest such corner
// first so that it is used before it leaves. When no corner qualifies the walk goes back to
// the most recently drawn vertex with faces left, and only then to the next one in input
// order: it stays in one region of the mesh instead of jumping.
class CFaceOrderer {
public:
    CFaceOrderer(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount)
        : m_Indices(indices), m_FaceCount(faceCount), m_LiveFaces(vertexCount, 0),
          m_FirstFace(size_t(vertexCount) + 1, 0), m_Adjacency(size_t(faceCount) * 3),
          m_CacheTime(vertexCount, 0), m_Drawn(faceCount, false)
    {
        // The faces of every vertex, one entry per corner (a degenerate face is listed twice).
        for (size_t corner = 0; corner < m_Adjacency.size(); ++corner)
            ++m_LiveFaces[indices[corner]];
        for (uint32_t v = 0; v < vertexCount; ++v)
            m_FirstFace[v + 1] = m_FirstFace[v] + m_LiveFaces[v];
        std::vector<uint32_t> filled(m_FirstFace.begin(), m_FirstFace.end() - 1);
        for (size_t corner = 0; corner < m_Adjacency.size(); ++corner)
            m_Adjacency[filled[indices[corner]]++] = uint32_t(corner / 3);
        // Every corner is pushed once: one allocation instead of a growing series.
        m_DeadEndStack.reserve(m_Adjacency.size());
    }

    void Order(std::vector<uint32_t>& faceRemap)
    {
        faceRemap.clear();
        faceRemap.reserve(m_FaceCount);
        for (int64_t fan = NextInInputOrder(); fan != kNoVertex; fan = NextFan())
            DrawFan(uint32_t(fan), faceRemap);
    }

private:
    // Draws the remaining faces around the vertex; their corners become the candidates for
    // the next fan and go on the stack of places to come back to.
    void DrawFan(uint32_t centre, std::vector<uint32_t>& faceRemap)
    {
        m_Candidates.clear();
        for (uint32_t i = m_FirstFace[centre]; i < m_FirstFace[centre + 1]; ++i) {
            const uint32_t face = m_Adjacency[i];
            if (m_Drawn[face])
                continue;
            m_Drawn[face] = true;
            faceRemap.push_back(face);
            for (size_t corner = size_t(face) * 3; corner < size_t(face) * 3 + 3; ++corner)
                Use(m_Indices[corner]);
        }
    }

    void Use(uint16_t v)
    {
        --m_LiveFaces[v];
        m_Candidates.push_back(v);
        m_DeadEndStack.push_back(v);
        if (!InCache(v))
            m_CacheTime[v] = m_Clock++;
    }

    // The clock counts cache insertions, so a vertex is in the cache while fewer than
    // kModelCacheSize vertices came in after it.
    uint32_t Age(uint16_t v) const { return m_Clock - m_CacheTime[v]; }
    bool InCache(uint16_t v) const { return m_CacheTime[v] != 0 && Age(v) <= kModelCacheSize; }

    int64_t NextFan()
    {
        const int64_t candidate = BestCandidate();
        if (candidate != kNoVertex)
            return candidate;
        const int64_t recent = MostRecentWithFacesLeft();
        return recent != kNoVertex ? recent : NextInInputOrder();
    }

    // A fan around v adds at most two new vertices a face, pushing v's own entry that much
    // further: v qualifies when it would still be in the cache after that, and the oldest
    // qualifying vertex wins. A candidate that does not qualify is still better than none.
    int64_t BestCandidate() const
    {
        int64_t best = kNoVertex;
        int64_t bestPriority = -1;
        for (uint16_t v : m_Candidates) {
            if (m_LiveFaces[v] == 0)
                continue;
            const bool staysCached = Age(v) + 2 * m_LiveFaces[v] <= kModelCacheSize;
            const int64_t priority = staysCached ? int64_t(Age(v)) : 0;
            if (priority > bestPriority) {
                bestPriority = priority;
                best = v;
            }
        }
        return best;
    }

    int64_t MostRecentWithFacesLeft()
    {
        while (!m_DeadEndStack.empty()) {
            const uint16_t v = m_DeadEndStack.back();
            m_DeadEndStack.pop_back();
            if (m_LiveFaces[v] > 0)
                return v;
        }
        return kNoVertex;
    }

    int64_t NextInInputOrder()
    {
        while (m_InputCursor < m_LiveFaces.size() && m_LiveFaces[m_InputCursor] == 0)
            ++m_InputCursor;
        return m_InputCursor < m_LiveFaces.size() ? int64_t(m_InputCursor) : kNoVertex;
    }

    const uint16_t* m_Indices;
    uint32_t m_FaceCount;
    std::vector<uint32_t> m_LiveFaces;  // faces not yet drawn, per vertex (per corner)
    std::vector<uint32_t> m_FirstFace;  // into m_Adjacency, per vertex and one past the last
    std::vector<uint32_t> m_Adjacency;  // the faces of each vertex
    std::vector<uint32_t> m_CacheTime;  // the clock when the vertex last entered the cache; 0 never
    std::vector<bool> m_Drawn;
    std::vector<uint16_t> m_Candidates; // corners of the last fan
    std::vector<uint16_t> m_DeadEndStack;
    uint32_t m_Clock = 1;
    size_t m_InputCursor = 0;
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
